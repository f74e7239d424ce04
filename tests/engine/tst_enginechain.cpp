// The whole chain on loopback: a client, a port of a running engine, the real pool gateway of oru-service, and
// its IP echo (plain and HTTPS) or a byte echo.
#include "engine.h"
#include "fakegateway.h"
#include "proxyclient.h"
#include "runningengine.h"
#include "scriptedorigin.h"
#include "standinservice.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QDateTime>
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
    void stickyPortMovedToAnotherCityExitsThere();
    void poolRefusalsReachTheClient_data();
    void poolRefusalsReachTheClient();
    void testPortReportsTheExitAndANewOneAfterSwitch();
    void testPortTellsPoolRefusalsAsClientsHearThem_data();
    void testPortTellsPoolRefusalsAsClientsHearThem();
    void testPortRefusesWhatItCannotTest_data();
    void testPortRefusesWhatItCannotTest();
    void testPortReadsTheEchoAsAClientWould_data();
    void testPortReadsTheEchoAsAClientWould();
    void testOfABusyPortReachesNoOtherProgram();
    void ownerSignsInWhileAnotherAddressGuesses();

private:
    // Returns what engine.addProxy gives back, which the tests use as the first port of the new
    // configuration's run and check for being above zero.
    int addConfig(int ipType, int minutes, int multiply, const QString &city = QString());
    QJsonObject echoThrough(int port);
    // The echo's port comes from the running service, so the URL is only valid after initTestCase
    // has started it.
    QString echoUrl() const { return QString("http://127.0.0.1:%1/ip").arg(service.echoPort()); }
    // "/testPort" of a configuration (and one of its ports, when given) against the service's echo.
    QJsonObject testPort(int index, int port = 0)
    {
        QByteArray target = "/testPort?index=" + QByteArray::number(index);
        // Port 0 leaves the port out, and the engine then reports on the configuration's first
        // port, as the test of the exit checks against addConfig's return.
        if (port)
            target += "&port=" + QByteArray::number(port);
        return engine.get(target + "&url=" + QUrl::toPercentEncoding(echoUrl()));
    }
    QJsonObject portStats(int port)
    {
        // A linear scan of the port figures; when the port is not listed the empty object is
        // returned, so later reads give 0 or an empty string rather than failing.
        for (const QJsonValue &entry : engine.api("/getPortStats")["data"].toObject()["ports"].toArray()) {
            if (entry["port"].toInt() == port)
                return entry.toObject();
        }
        return {};
    }
    // Ports reach the gateway of the service started for this test.
    EngineSettings chainSettings() const
    {
        // Only the gateway port differs from the defaults, so every port the engine opens talks to
        // this run's service.
        EngineSettings settings;
        settings.gatewayPort = service.gatewayPort();
        return settings;
    }

    // Made HOME in initTestCase; it lives as long as the test object, so everything written under
    // it is removed only at the end of the run.
    QTemporaryDir home;
    StandInService service;
    // Built in initTestCase because its host address is chosen at run time.
    std::unique_ptr<FakeGateway> byteEcho;
    // One engine object serves every test; each test starts it and cleanup stops it.
    RunningEngine engine;
};

void TestEngineChain::initTestCase()
{
    // The directory must exist before HOME points at it.
    QVERIFY(home.isValid());
    // HOME is set before anything asks for a writable location, so the engine's data and the
    // service's files land inside the temporary directory.
    qputenv("HOME", home.path().toUtf8());
    TestEnvironment::isolateStandardPaths();
    // A copy of the demo account with a zero balance, used by the "balance used up" rows.
    StandInService::Account broke = StandInService::demoAccount();
    broke.userName = "broke";
    broke.email = "broke@oru.local";
    broke.balance = 0;
    // A third account with its own password, signed in by the test in which another address
    // guesses at it.
    StandInService::Account owner = StandInService::demoAccount();
    owner.userName = "owner";
    owner.email = "owner@oru.local";
    owner.password = "Owner-pass-1";
    // On failure the message carries both the service's error and what it printed, since the
    // service runs apart from this process.
    QVERIFY2(service.start({StandInService::demoAccount(), broke, owner}),
        qPrintable(service.errorString() + service.output()));
    // Every test builds URLs and engine settings from these two ports, so both must be known.
    QVERIFY(service.gatewayPort() > 0 && service.echoPort() > 0);
    // Only its byte echo is used; its own gateway sits on an address of its own.
    byteEcho = std::make_unique<FakeGateway>("127.0.9." + std::to_string(1 + QRandomGenerator::global()->bounded(250)));
    QVERIFY(byteEcho->start());
}

void TestEngineChain::init()
{
    // Stored configurations are removed before each test, so the first configuration added is
    // always index 1, which the tests name in "/changeProxy", "/changeSession" and "/testPort".
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/oru-engine").removeRecursively();
}

void TestEngineChain::cleanup()
{
    // Runs even after a failed check, so the next test never meets ports still held by this one.
    engine.stop();
}

int TestEngineChain::addConfig(int ipType, int minutes, int multiply, const QString &city)
{
    // Country and state are filled only when a city is given; the pool address is the service's
    // pool host on port 7777, and multiply is the number of ports in the run.
    const QString host = StandInService::poolHost();
    const QJsonObject record{{"name", "chain"}, {"zone", "oru"}, {"country", city.isEmpty() ? "" : "US"},
        {"state", city.isEmpty() ? "" : "California"}, {"city", city}, {"session_time", minutes}, {"ip_type", ipType},
        {"multiply", multiply}, {"proxy_url", host + ":7777"}, {"proxy_server_region", host}};
    return engine.addProxy(record);
}

QJsonObject TestEngineChain::echoThrough(int port)
{
    // Each call opens a new connection; "Connection: close" lets readResponse end at the close,
    // and the JSON body of the echo is returned.
    Client client(port);
    client.send(QString("GET http://127.0.0.1:%1/ip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                    .arg(service.echoPort())
                    .toUtf8());
    return bodyOf(client.readResponse());
}

void TestEngineChain::httpAbsoluteFormToTheEcho()
{
    // Every test starts the engine itself, with the account it needs.
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    // ip_type 2 with 10 minutes gives a sticky session on a single port.
    const int port = addConfig(2, 10, 1);
    QVERIFY(port > 0);
    const QJsonObject echo = echoThrough(port);
    QVERIFY2(echo["ip"].toString().startsWith("127."), qPrintable(QJsonDocument(echo).toJson()));
    QVERIFY(echo["ip"].toString() != "127.0.0.1");
    // The echo knows the exit by the session that the engine put in the user name.
    QJsonObject stats;
    // The loop keeps the last entry; with one configuration of one port that is this port's
    // figures.
    for (const QJsonValue &entry : engine.api("/getPortStats")["data"].toObject()["ports"].toArray())
        stats = entry.toObject();
    QCOMPARE(echo["session"].toString(), stats["session"].toString());
    QCOMPARE(echoThrough(port)["ip"], echo["ip"]); // sticky
}

void TestEngineChain::connectWithTlsToTheServiceEcho()
{
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    // A rotating configuration (ip_type 1, no minutes) of one port.
    const int port = addConfig(1, 0, 1);
    Client client(port);
    // The tunnel goes to the service's own TLS port, not to its plain echo, so the TLS session
    // runs end to end through the engine.
    client.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").arg(service.port()).toUtf8());
    QVERIFY(client.readUntil("\r\n\r\n").startsWith("HTTP/1.1 200"));
    QSslSocket tls;
    // The descriptor is duplicated so that QSslSocket and the Client each close their own; both
    // still name the one tunnelled connection.
    QVERIFY(tls.setSocketDescriptor(::dup(client.fd)));
    // The trusting configuration accepts the service's certificate, and the verify name matches
    // the host given in CONNECT.
    tls.setSslConfiguration(StandInService::trustingConfiguration());
    tls.setPeerVerifyName("127.0.0.1");
    tls.startClientEncryption();
    QVERIFY2(tls.waitForEncrypted(20000), qPrintable(tls.errorString()));
    tls.write("GET /ip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray response;
    // Reads until 20 seconds pass without data or the server closes; the last readAll picks up
    // what came with the close.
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
    // The two rows reach the echo by name and by raw address, the forms socksConnect puts in the
    // request as given.
    QTest::newRow("domain") << domain("localhost");
    QTest::newRow("IPv4") << QByteArray("\x01\x7f\x00\x00\x01", 5);
}

void TestEngineChain::socksWithDomainAndAddress()
{
    QFETCH(QByteArray, address);
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    const int port = addConfig(1, 0, 1);
    Client client(port);
    // The first two reply bytes must be the success pair before the connection is used as a
    // tunnel.
    QCOMPARE(socksConnect(client, address, service.echoPort()).left(2), QByteArray("\x05\x00", 2));
    // After the handshake the connection is a plain tunnel, so an origin-form request goes
    // straight to the echo.
    client.send("GET /ip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const QString ip = bodyOf(client.readResponse())["ip"].toString();
    QVERIFY2(ip.startsWith("127.") && ip != "127.0.0.1", qPrintable(ip));
}

void TestEngineChain::bulkTransferBothWays()
{
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    const int port = addConfig(1, 0, 1);
    Client client(port);
    // The byte echo sends back whatever it receives, so the same stream crosses the engine both
    // ways.
    client.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n\r\n").arg(byteEcho->echoPort()).toUtf8());
    QVERIFY(client.readUntil("\r\n\r\n").startsWith("HTTP/1.1 200"));
    // One MiB of seeded random data: fillRange writes kChunk / 4 = 262144 words of 32 bits, and
    // the fixed seed makes every run send the same bytes.
    constexpr int kChunk = 1 << 20;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), kChunk / 4);
    QCryptographicHash sent(QCryptographicHash::Sha256);
    // Writing runs on its own thread while this thread reads; with one thread both directions'
    // buffers would fill with unread echo and the send would block for ever.
    std::thread writer([&] {
        for (int i = 0; i < 64; ++i) {
            // The first byte carries the round number so no two chunks are equal, and the hash is
            // fed before the send, in the order the bytes leave.
            chunk[0] = char(i);
            sent.addData(chunk);
            // A failed send stops the writer; the total then falls short and the comparison below
            // fails.
            if (!client.send(chunk))
                break;
        }
        // The half-close tells the echo the input has ended; its close in turn ends the reading
        // loop.
        client.shutdownWrite();
    });
    QCryptographicHash received(QCryptographicHash::Sha256);
    qint64 total = 0;
    // readExactly returns an empty array at the end of the stream; a shorter last part still
    // counts.
    for (QByteArray part = client.readExactly(kChunk); !part.isEmpty(); part = client.readExactly(kChunk)) {
        received.addData(part);
        total += part.size();
    }
    // The writer is joined before the hashes are compared, since it still feeds the sent hash
    // until it ends.
    writer.join();
    // 64 chunks of 1048576 bytes, 67108864 bytes in all.
    QCOMPARE(total, qint64(64) * kChunk);
    QCOMPARE(received.result(), sent.result());
}

void TestEngineChain::sticky3PortRunHasThreeExits()
{
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    // A sticky run of three ports, port to port + 2, each with its own session.
    const int port = addConfig(2, 10, 3);
    QSet<QString> exits;
    for (int p = port; p < port + 3; ++p)
        exits.insert(echoThrough(p)["ip"].toString());
    // Three different exits in the set means no two ports share one.
    QCOMPARE(exits.size(), 3);
    QCOMPARE(echoThrough(port + 1)["ip"].toString(), echoThrough(port + 1)["ip"].toString());
}

void TestEngineChain::stickyPortMovedToAnotherCityExitsThere()
{
    // The session's exit belongs to its city: a port moved elsewhere exits there, and keeps that exit.
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    // Index 1 in the change below is this configuration, since init emptied the stored ones.
    const int port = addConfig(2, 10, 1, "Los Angeles");
    const QJsonObject before = echoThrough(port);
    QCOMPARE(before["city"].toString(), QString("Los Angeles"));
    // The change names the configuration by index and gives only the field to change, sent as
    // compact JSON in "config".
    const QJsonObject change{{"index", 1}, {"city", "San Diego"}};
    QCOMPARE(
        engine.api("/changeProxy", "config", QJsonDocument(change).toJson(QJsonDocument::Compact))["code"].toInt(), 1);
    const QJsonObject after = echoThrough(port);
    QCOMPARE(after["city"].toString(), QString("San Diego"));
    QVERIFY2(after["ip"] != before["ip"], qPrintable(after["ip"].toString()));
    QCOMPARE(echoThrough(port)["ip"], after["ip"]);
}

void TestEngineChain::poolRefusalsReachTheClient_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("socksCode");
    QTest::addColumn<QString>("target"); // empty: the echo
    // Each row names the account, the city, the text the 502 answer must contain and the second
    // byte the SOCKS reply must carry.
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
    // The target is a local port from freePort(), so the pool reaches the machine but finds the
    // target refused.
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
    // The password is handed over as a std::string, the form start takes.
    QVERIFY(engine.start(user, password.toStdString(), chainSettings()));
    const int port = addConfig(1, 0, 1, city);
    // A closed-port row targets localhost on a port from freePort(); the other rows target either
    // the echo by name or the unresolvable name from the data.
    const bool closedPort = target == "closed port";
    const QString host = target.isEmpty() || closedPort ? QStringLiteral("localhost") : target;
    const int targetPort = closedPort ? freePort() : service.echoPort();
    Client http(port);
    // The same failure is asked three ways on fresh connections: an absolute-form GET, a CONNECT
    // and a SOCKS request; the Host field is left meaningless since the URI names the target.
    http.send(QString("GET http://%1:%2/ip HTTP/1.1\r\nHost: x\r\n\r\n").arg(host).arg(targetPort).toUtf8());
    const QByteArray response = http.readResponse();
    QVERIFY2(response.startsWith("HTTP/1.1 502") && response.contains(cause.toUtf8()), response.constData());
    Client tunnel(port);
    tunnel.send(QString("CONNECT %1:%2 HTTP/1.1\r\n\r\n").arg(host).arg(targetPort).toUtf8());
    const QByteArray refused = tunnel.readResponse();
    QVERIFY2(refused.startsWith("HTTP/1.1 502") && refused.contains(cause.toUtf8()), refused.constData());
    Client socks(port);
    // The second byte of the SOCKS reply is its status, compared with the row's code.
    QCOMPARE(int(socksConnect(socks, domain(host.toLatin1()), targetPort).at(1)), socksCode);
}

void TestEngineChain::testPortReportsTheExitAndANewOneAfterSwitch()
{
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    // A sticky run of two ports, so that the second port's exit can be compared with the first's.
    const int port = addConfig(2, 10, 2);
    QVERIFY(port > 0);
    // Without a port the report is on the configuration's first port.
    const QJsonObject reply = testPort(1);
    QCOMPARE(reply["code"].toInt(), 1);
    const QJsonObject first = reply["data"].toObject();
    QVERIFY2(first["ok"].toBool(), qPrintable(QJsonDocument(reply).toJson()));
    QCOMPARE(first["status"].toInt(), 200);
    QCOMPARE(first["port"].toInt(), port);
    const QString ip = first["ip"].toString();
    QVERIFY2(ip.startsWith("127.") && ip != "127.0.0.1", qPrintable(ip));
    QVERIFY(!first["session"].toString().isEmpty());
    // The session the test reports is the one the port figures hold, so the test used the port's
    // own session rather than one of its own.
    QCOMPARE(first["session"].toString(), portStats(port)["session"].toString());
    QVERIFY(first["round_trip_ms"].toDouble() >= 0);
    // What a client of the port gets, and what the echo tells it: the same sticky exit.
    const QJsonObject seen = echoThrough(port);
    QCOMPARE(seen["ip"].toString(), ip);
    QCOMPARE(seen["session"].toString(), first["session"].toString());

    // Each port of a sticky run has its own exit.
    const QJsonObject second = testPort(1, port + 1)["data"].toObject();
    QVERIFY(second["ok"].toBool());
    QCOMPARE(second["port"].toInt(), port + 1);
    QVERIFY(second["ip"].toString() != ip);

    // After "/changeSession" for index 1 the same test must report a new exit and a new session
    // name.
    QCOMPARE(engine.api("/changeSession", "index", "1")["code"].toInt(), 1);
    const QJsonObject switched = testPort(1)["data"].toObject();
    QVERIFY(switched["ok"].toBool());
    QVERIFY2(switched["ip"].toString() != ip, qPrintable(ip));
    QVERIFY(switched["session"].toString() != first["session"].toString());

    // The area comes from the echo as it tells it.
    QVERIFY(addConfig(2, 10, 1, "Los Angeles") > 0);
    const QJsonObject area = testPort(2)["data"].toObject();
    QVERIFY2(area["ok"].toBool(), qPrintable(QJsonDocument(area).toJson()));
    QVERIFY(!area["city"].toString().isEmpty());
    const QJsonObject areaSeen = echoThrough(area["port"].toInt());
    // Each of the four fields must read as the echo tells a client through the same port.
    for (const char *key : {"ip", "country", "state", "city"})
        QCOMPARE(area[key].toString(), areaSeen[key].toString());
}

void TestEngineChain::testPortTellsPoolRefusalsAsClientsHearThem_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("kind");
    QTest::newRow("wrong password") << "demo"
                                    << "wrong"
                                    << ""
                                    << "account refused"
                                    << "account";
    QTest::newRow("balance used up") << "broke"
                                     << "Oru-demo-2500"
                                     << ""
                                     << "balance used up"
                                     << "balance";
    QTest::newRow("unknown city") << "demo"
                                  << "Oru-demo-2500"
                                  << "Atlantis"
                                  << "Unknown city"
                                  << "targeting";
}

void TestEngineChain::testPortTellsPoolRefusalsAsClientsHearThem()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, city);
    QFETCH(QString, cause);
    QFETCH(QString, kind);
    QVERIFY(engine.start(user, password.toStdString(), chainSettings()));
    const int port = addConfig(1, 0, 1, city);
    // Taken before the test, so the error time below can be bounded on both sides.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QJsonObject reply = testPort(1);
    QCOMPARE(reply["code"].toInt(), 1);
    const QJsonObject data = reply["data"].toObject();
    QVERIFY(!data["ok"].toBool());
    QCOMPARE(data["status"].toInt(), 502);
    QVERIFY2(data["error"].toString().contains(cause), qPrintable(data["error"].toString()));
    // A failed test carries no exit address at all.
    QVERIFY(data["ip"].isUndefined());

    // Word for word what a client of the port hears.
    Client client(port);
    client.send(QString("GET %1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").arg(echoUrl()).toUtf8());
    const QByteArray response = client.readResponse();
    // The body begins after the blank line; its first line, trimmed, must equal the reported
    // error.
    const QByteArray body = response.mid(response.indexOf("\r\n\r\n") + 4);
    QCOMPARE(data["error"].toString(), QString::fromUtf8(body.left(body.indexOf('\n')).trimmed()));

    // The port's figures say so too, with a cause a program can read and when it happened.
    const QJsonObject stats = portStats(port);
    QCOMPARE(stats["last_error_kind"].toString(), kind);
    QVERIFY(stats["failing"].toBool());
    // Exactly two attempts went through the port since the start: the "/testPort" call and the
    // client's request.
    QCOMPARE(stats["failures"].toInt(), 2);
    // Both times are milliseconds since the epoch, so the error time must fall between the start
    // of the test and now.
    QVERIFY(stats["last_error_time"].toDouble() >= double(before));
    QVERIFY(stats["last_error_time"].toDouble() <= double(QDateTime::currentMSecsSinceEpoch()));
}

void TestEngineChain::testPortRefusesWhatItCannotTest_data()
{
    // NEXT stands for the port after this one-port run, a port of no configuration.
    QTest::addColumn<QByteArray>("query"); // PORT and URL are filled in
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("no such configuration")
        << QByteArray("index=9&url=URL") << QByteArray() << "no configuration with index 9";
    QTest::newRow("index not a number") << QByteArray("index=one&url=URL") << QByteArray() << "must be the number";
    QTest::newRow("port of no configuration")
        << QByteArray("index=1&port=NEXT&url=URL") << QByteArray() << "is not a port of configuration 1";
    QTest::newRow("port not a number") << QByteArray("index=1&port=x&url=URL") << QByteArray() << "is not a port";
    // Without a url parameter the refusal names the missing "url" in quotes.
    QTest::newRow("no echo address") << QByteArray("index=1&port=PORT") << QByteArray() << "\"url\"";
    QTest::newRow("https echo") << QByteArray("index=1&url=https%3A%2F%2F127.0.0.1%2Fip") << QByteArray()
                                << "plain http://";
    QTest::newRow("echo with a user") << QByteArray("index=1&url=http%3A%2F%2Fu%3Ap%40127.0.0.1%2Fip") << QByteArray()
                                      << "user name";
    // A request carrying an Origin header comes from a web page, and is refused for that.
    QTest::newRow("asked by a web page") << QByteArray("index=1&url=URL")
                                         << QByteArray("Origin: http://example.com\r\n") << "Origin";
}

void TestEngineChain::testPortRefusesWhatItCannotTest()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, headers);
    QFETCH(QString, refusal);
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    const int port = addConfig(1, 0, 1);
    // The placeholders become the run's port, the port after it and the encoded echo URL.
    query.replace("NEXT", QByteArray::number(port + 1))
        .replace("PORT", QByteArray::number(port))
        .replace("URL", QUrl::toPercentEncoding(echoUrl()));
    const QJsonObject reply = engine.get("/testPort?" + query, headers);
    // Code 0 is a refusal: the message holds the reason, matched without regard to case, and no
    // data comes with it.
    QCOMPARE(reply["code"].toInt(), 0);
    QVERIFY2(reply["msg"].toString().contains(refusal, Qt::CaseInsensitive), qPrintable(reply["msg"].toString()));
    QVERIFY(reply["data"].isUndefined());
    // A refused test never opens a connection through the port.
    QCOMPARE(portStats(port)["total"].toInt(), 0); // nothing went through the port
}

void TestEngineChain::testPortReadsTheEchoAsAClientWould_data()
{
    QTest::addColumn<QStringList>("pieces"); // what the echo answers
    QTest::addColumn<QString>("ip"); // empty: the test fails
    QTest::addColumn<QString>("error");

    // The echo's JSON, and a complete 200 answer whose Content-Length is that JSON's size.
    const QString echo = "{\"ip\":\"127.0.0.77\",\"country\":\"US\"}";
    const QString answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        + QString::number(echo.size()) + "\r\n\r\n" + echo;
    // Interim 103 and 100 answers come before the final one; the test must pass them by and read
    // the exit from the last.
    QTest::newRow("interim answers first") << QStringList{
        "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n", "HTTP/1.1 100 Continue\r\n\r\n",
        answer} << "127.0.0.77" << QString();
    // The JSON wraps 70000 padding characters and comes to 70028 characters, more than the 65536
    // of 64 KiB.
    const QString large = "{\"ip\":\"127.0.0.77\",\"pad\":\"" + QString(70000, 'p') + "\"}";
    QTest::newRow("an echo larger than 64 KiB, by its length")
        << QStringList{"HTTP/1.1 200 OK\r\nContent-Length: " + QString::number(large.size()) + "\r\n\r\n" + large}
        << QString() << "larger than 64 KiB";
    // The same body sent as one chunk, whose size line is 70028 in hex (1118c), followed by the
    // closing zero chunk.
    QTest::newRow("an echo larger than 64 KiB, chunked") << QStringList{
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + QString::number(large.size(), 16) + "\r\n" + large
        + "\r\n0\r\n\r\n"} << QString() << "larger than 64 KiB";
}

void TestEngineChain::testPortReadsTheEchoAsAClientWould()
{
    QFETCH(QStringList, pieces);
    QFETCH(QString, ip);
    QFETCH(QString, error);
    // The scripted origin stands where the echo would be and sends the pieces of its one answer in
    // order.
    ScriptedOrigin origin;
    ScriptedOrigin::Answer answer;
    for (const QString &piece : pieces)
        answer.pieces.push_back(piece.toStdString());
    origin.script({answer});
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    QVERIFY(addConfig(1, 0, 1) > 0);
    // The test URL points at the scripted origin rather than at the service's echo.
    const QJsonObject data
        = engine
              .get("/testPort?index=1&url="
                  + QUrl::toPercentEncoding(QString("http://127.0.0.1:%1/ip").arg(origin.port())))["data"]
              .toObject();
    // The test counts as passed exactly when the row expects an address.
    QCOMPARE(data["ok"].toBool(), !ip.isEmpty());
    QCOMPARE(data["ip"].toString(), ip);
    QVERIFY2(data["error"].toString().contains(error), qPrintable(data["error"].toString()));
}

void TestEngineChain::testOfABusyPortReachesNoOtherProgram()
{
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    // The configuration is stored, then the engine stops so that another socket can take its port.
    const int port = addConfig(2, 10, 1);
    engine.stop();
    // Another program takes the port while the engine is away.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    QVERIFY(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(holder, 4) == 0);
    // On restart the engine finds its stored port taken by the holder.
    QVERIFY(engine.start("demo", "Oru-demo-2500", chainSettings()));
    const QJsonObject data = testPort(1)["data"].toObject();
    QVERIFY(!data["ok"].toBool());
    // Status 0: the engine could not listen on the port, so no HTTP answer came back at all.
    QCOMPARE(data["status"].toInt(), 0);
    QVERIFY2(data["error"].toString().contains(QString("cannot listen on port %1").arg(port)),
        qPrintable(data["error"].toString()));
    QCOMPARE(portStats(port)["last_error_kind"].toString(), QString("listen"));
    // The other program never got a connection from the test.
    QCOMPARE(::accept(holder, nullptr, nullptr), -1);
    QCOMPARE(errno, EAGAIN);
    ::close(holder);
}

void TestEngineChain::ownerSignsInWhileAnotherAddressGuesses()
{
    // 127.0.0.2 guesses the password of "owner" as fast as the gateway answers; between its guesses the owner's own
    // program (from 127.0.0.1) and the owner's engine use the account, 40 times each.
    QVERIFY(engine.start("owner", "Owner-pass-1", chainSettings()));
    const int port = addConfig(1, 0, 1);
    QVERIFY(port > 0);
    // Connects straight to the gateway from the given source address and returns the status code
    // at bytes 9 to 11 of the answer; "HTTP/1.1 407 …" gives 407.
    const auto connectFrom = [this](const char *source, const QByteArray &password, QByteArray *head) {
        Client client(service.gatewayPort(), "127.0.7.1", 0, source);
        client.send("CONNECT 127.0.0.1:" + QByteArray::number(service.echoPort())
            + " HTTP/1.1\r\nProxy-Authorization: Basic " + ("owner:" + password).toBase64() + "\r\n\r\n");
        *head = client.readResponse();
        return head->mid(9, 3).toInt();
    };
    int directIn = 0, throughEngine = 0, guessesChecked = 0, guessesRefused = 0;
    QByteArray head, refusal;
    // Each of the 40 rounds makes five wrong guesses, then one direct sign-in by the owner and one
    // request through the engine; the 200 guesses are all different passwords.
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 5; ++i) {
            const int status = connectFrom("127.0.0.2", "guess-" + QByteArray::number(round * 5 + i), &head);
            // 407 means the gateway checked the guess and rejected it; 429 means it refused
            // without checking, and the last such answer is kept for its text.
            guessesChecked += status == 407 ? 1 : 0;
            if (status == 429) {
                ++guessesRefused;
                refusal = head;
            }
        }
        directIn += connectFrom("127.0.0.1", "Owner-pass-1", &head) == 200 ? 1 : 0;
        throughEngine += echoThrough(port)["ip"].toString().startsWith("127.") ? 1 : 0;
    }
    qInfo("owner: %d of 40 direct, %d of 40 through the engine; guesser: %d checked, %d refused", directIn,
        throughEngine, guessesChecked, guessesRefused);
    // Up to two of 40 may miss in each way without failing the test.
    QVERIFY2(directIn >= 38, qPrintable(QString("%1 of 40 direct sign-ins").arg(directIn)));
    QVERIFY2(throughEngine >= 38, qPrintable(QString("%1 of 40 through the engine").arg(throughEngine)));
    // The guesser had its ten free tries and a few more, then waited: most of its 200 tries were never checked.
    QVERIFY2(guessesChecked >= 10 && guessesRefused > guessesChecked,
        qPrintable(QString("%1 checked, %2 refused").arg(guessesChecked).arg(guessesRefused)));
    QVERIFY2(refusal.contains("Too many failed sign-ins from this address"), refusal.constData());
}

QTEST_GUILESS_MAIN(TestEngineChain)
#include "tst_enginechain.moc"
