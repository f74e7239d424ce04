// The whole chain on loopback: a client, a port of a running engine, the real pool gateway of oru-service, and
// its IP echo (plain and HTTPS) or a byte echo.
#include "engine.h"
#include "fakegateway.h"
#include "proxyclient.h"
#include "runningengine.h"
#include "standinservice.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <memory>
#include <thread>

using namespace ProxyTest;

class TestEngineChain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void httpAbsoluteFormToTheEcho();
    void connectWithTlsToTheServiceEcho();
    void socksWithDomainAndAddress_data();
    void socksWithDomainAndAddress();
    void bulkTransferBothWays();
    void sticky3PortRunHasThreeExits();
    void poolRefusalsReachTheClient_data();
    void poolRefusalsReachTheClient();

private:
    int addConfig(int ipType, int minutes, int multiply, const QString &city = QString());
    QJsonObject echoThrough(int port);
    // Ports reach the gateway of the service started for this test.
    EngineSettings chainSettings() const
    {
        EngineSettings settings;
        settings.gatewayPort = service.gatewayPort();
        return settings;
    }

    QTemporaryDir home;
    StandInService service;
    std::unique_ptr<FakeGateway> byteEcho;
    RunningEngine engine;
};

void TestEngineChain::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    TestEnvironment::isolateStandardPaths();
    StandInService::Account broke = StandInService::demoAccount();
    broke.userName = "broke";
    broke.email = "broke@oru.local";
    broke.balance = 0;
    QVERIFY2(
        service.start({StandInService::demoAccount(), broke}), qPrintable(service.errorString() + service.output()));
    QVERIFY(service.gatewayPort() > 0 && service.echoPort() > 0);
    // Only its byte echo is used; its own gateway sits on an address of its own.
    byteEcho = std::make_unique<FakeGateway>("127.0.9." + std::to_string(1 + QRandomGenerator::global()->bounded(250)));
    QVERIFY(byteEcho->start());
}

void TestEngineChain::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/oru-engine").removeRecursively();
}

void TestEngineChain::cleanup()
{
    engine.stop();
}

int TestEngineChain::addConfig(int ipType, int minutes, int multiply, const QString &city)
{
    const QString host = StandInService::poolHost();
    const QJsonObject record{{"name", "chain"}, {"zone", "oru"}, {"country", city.isEmpty() ? "" : "US"},
        {"state", city.isEmpty() ? "" : "California"}, {"city", city}, {"session_time", minutes}, {"ip_type", ipType},
        {"multiply", multiply}, {"proxy_url", host + ":7777"}, {"proxy_server_region", host}};
    return engine.addProxy(record);
}

QJsonObject TestEngineChain::echoThrough(int port)
{
    Client client(port);
    client.send(QString("GET http://127.0.0.1:%1/ip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                    .arg(service.echoPort())
                    .toUtf8());
    return bodyOf(client.readResponse());
}

void TestEngineChain::httpAbsoluteFormToTheEcho()
{
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    const int port = addConfig(2, 10, 1);
    QVERIFY(port > 0);
    const QJsonObject echo = echoThrough(port);
    QVERIFY2(echo["ip"].toString().startsWith("127."), qPrintable(QJsonDocument(echo).toJson()));
    QVERIFY(echo["ip"].toString() != "127.0.0.1");
    // The echo knows the exit by the session that the engine put in the user name.
    QJsonObject stats;
    for (const QJsonValue &entry : engine.api("/getPortStats")["data"].toObject()["ports"].toArray())
        stats = entry.toObject();
    QCOMPARE(echo["session"].toString(), stats["session"].toString());
    QCOMPARE(echoThrough(port)["ip"], echo["ip"]); // sticky
}

void TestEngineChain::connectWithTlsToTheServiceEcho()
{
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    const int port = addConfig(1, 0, 1);
    Client client(port);
    client.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").arg(service.port()).toUtf8());
    QVERIFY(client.readUntil("\r\n\r\n").startsWith("HTTP/1.1 200"));
    QSslSocket tls;
    QVERIFY(tls.setSocketDescriptor(::dup(client.fd)));
    tls.setSslConfiguration(StandInService::trustingConfiguration());
    tls.setPeerVerifyName("127.0.0.1");
    tls.startClientEncryption();
    QVERIFY2(tls.waitForEncrypted(20000), qPrintable(tls.errorString()));
    tls.write("GET /ip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray response;
    while (tls.waitForReadyRead(20000))
        response += tls.readAll();
    response += tls.readAll();
    QVERIFY2(response.startsWith("HTTP/1.1 200"), response.constData());
    const QString ip = bodyOf(response)["ip"].toString();
    QVERIFY2(ip.startsWith("127.") && ip != "127.0.0.1", response.constData());
}

void TestEngineChain::socksWithDomainAndAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("domain") << domain("localhost");
    QTest::newRow("IPv4") << QByteArray("\x01\x7f\x00\x00\x01", 5);
}

void TestEngineChain::socksWithDomainAndAddress()
{
    QFETCH(QByteArray, address);
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    const int port = addConfig(1, 0, 1);
    Client client(port);
    QCOMPARE(socksConnect(client, address, service.echoPort()).left(2), QByteArray("\x05\x00", 2));
    client.send("GET /ip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const QString ip = bodyOf(client.readResponse())["ip"].toString();
    QVERIFY2(ip.startsWith("127.") && ip != "127.0.0.1", qPrintable(ip));
}

void TestEngineChain::bulkTransferBothWays()
{
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    const int port = addConfig(1, 0, 1);
    Client client(port);
    client.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n\r\n").arg(byteEcho->echoPort()).toUtf8());
    QVERIFY(client.readUntil("\r\n\r\n").startsWith("HTTP/1.1 200"));
    constexpr int kChunk = 1 << 20;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), kChunk / 4);
    QCryptographicHash sent(QCryptographicHash::Sha256);
    std::thread writer([&] {
        for (int i = 0; i < 64; ++i) {
            chunk[0] = char(i);
            sent.addData(chunk);
            if (!client.send(chunk))
                break;
        }
        client.shutdownWrite();
    });
    QCryptographicHash received(QCryptographicHash::Sha256);
    qint64 total = 0;
    for (QByteArray part = client.readExactly(kChunk); !part.isEmpty(); part = client.readExactly(kChunk)) {
        received.addData(part);
        total += part.size();
    }
    writer.join();
    QCOMPARE(total, qint64(64) * kChunk);
    QCOMPARE(received.result(), sent.result());
}

void TestEngineChain::sticky3PortRunHasThreeExits()
{
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    const int port = addConfig(2, 10, 3);
    QSet<QString> exits;
    for (int p = port; p < port + 3; ++p)
        exits.insert(echoThrough(p)["ip"].toString());
    QCOMPARE(exits.size(), 3);
    QCOMPARE(echoThrough(port + 1)["ip"].toString(), echoThrough(port + 1)["ip"].toString());
}

void TestEngineChain::poolRefusalsReachTheClient_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("socksCode");
    QTest::addColumn<QString>("target"); // empty: the echo
    QTest::newRow("wrong password") << "demo"
                                    << "wrong"
                                    << ""
                                    << "account refused" << 2 << "";
    QTest::newRow("balance used up") << "broke"
                                     << "Oru-demo-2500"
                                     << ""
                                     << "balance used up" << 2 << "";
    QTest::newRow("unknown city") << "demo"
                                  << "Oru-demo-2500"
                                  << "Atlantis"
                                  << "Unknown city" << 2 << "";
    QTest::newRow("target refused") << "demo"
                                    << "Oru-demo-2500"
                                    << ""
                                    << "target refused" << 5 << "closed port";
    // A label longer than 63 characters: no resolver looks it up, so no packet leaves this machine.
    QTest::newRow("target name that does not resolve") << "demo"
                                                       << "Oru-demo-2500"
                                                       << ""
                                                       << "target unreachable" << 4 << QString(64, 'n') + ".test";
}

void TestEngineChain::poolRefusalsReachTheClient()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, city);
    QFETCH(QString, cause);
    QFETCH(int, socksCode);
    QFETCH(QString, target);
    QVERIFY(engine.start(user, password.toStdString(), chainSettings()));
    const int port = addConfig(1, 0, 1, city);
    const bool closedPort = target == "closed port";
    const QString host = target.isEmpty() || closedPort ? QStringLiteral("localhost") : target;
    const int targetPort = closedPort ? freePort() : service.echoPort();
    Client http(port);
    http.send(QString("GET http://%1:%2/ip HTTP/1.1\r\nHost: x\r\n\r\n").arg(host).arg(targetPort).toUtf8());
    const QByteArray response = http.readResponse();
    QVERIFY2(response.startsWith("HTTP/1.1 502") && response.contains(cause.toUtf8()), response.constData());
    Client tunnel(port);
    tunnel.send(QString("CONNECT %1:%2 HTTP/1.1\r\n\r\n").arg(host).arg(targetPort).toUtf8());
    const QByteArray refused = tunnel.readResponse();
    QVERIFY2(refused.startsWith("HTTP/1.1 502") && refused.contains(cause.toUtf8()), refused.constData());
    Client socks(port);
    QCOMPARE(int(socksConnect(socks, domain(host.toLatin1()), targetPort).at(1)), socksCode);
}

QTEST_GUILESS_MAIN(TestEngineChain)
#include "tst_enginechain.moc"
