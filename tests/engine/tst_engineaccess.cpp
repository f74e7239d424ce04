// Who the engine answers: the peer rule cannot be reached over loopback, so it is checked on parsed requests.
#include "engineserver.h"

#include <QTest>

class TestEngineAccess : public QObject
{
    Q_OBJECT

private slots:
    void refusal_data();
    void refusal();
    void queryKeepsConfigWhole_data();
    void queryKeepsConfigWhole();
};

void TestEngineAccess::refusal_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("refused");

    const QByteArray plain = "GET /getProxyList HTTP/1.1\r\nHost: 192.168.1.5:9100\r\n";
    QTest::newRow("loopback") << "127.0.0.1" << plain << false;
    QTest::newRow("other loopback address") << "127.0.0.2" << plain << false;
    QTest::newRow("own LAN address") << "192.168.1.5" << plain << false;
    QTest::newRow("another machine on the LAN") << "192.168.1.77" << plain << true;
    QTest::newRow("a remote machine") << "203.0.113.9" << plain << true;
    QTest::newRow("own address, forged Host")
        << "192.168.1.5" << QByteArray("GET / HTTP/1.1\r\nHost: rebind.example:9100\r\n") << true;
}

void TestEngineAccess::refusal()
{
    QFETCH(QString, peer);
    QFETCH(QByteArray, headers);
    QFETCH(bool, refused);
    HttpRequest request;
    QString error;
    QVERIFY(EngineServer::parseHead(headers + "\r\n", &request, &error));
    request.peerAddress = QHostAddress(peer);
    const QList<QHostAddress> own{QHostAddress("127.0.0.1"), QHostAddress("192.168.1.5")};
    const QString reason = EngineServer::refusalReason(request, own);
    QCOMPARE(!reason.isEmpty(), refused);
}

void TestEngineAccess::queryKeepsConfigWhole_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Appended to the address as text, the document may hold an unencoded "&"; "+" is never a space here.
    QTest::newRow("config with ampersand") << QByteArray("config={\"name\":\"a&b=c\"}") << "config"
                                           << "{\"name\":\"a&b=c\"}";
    QTest::newRow("config percent-encoded") << QByteArray("config=%7B%22name%22%3A%22%E6%9D%B1+1%22%7D") << "config"
                                            << QString::fromUtf8("{\"name\":\"東+1\"}");
    QTest::newRow("index among others") << QByteArray("x=1&index=%5B3%2C5%5D") << "index"
                                        << "[3,5]";
    QTest::newRow("first of repeated keys") << QByteArray("index=1&index=2") << "index"
                                            << "1";
}

void TestEngineAccess::queryKeepsConfigWhole()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QCOMPARE(EngineServer::parseQuery(raw).value(key), value);
}

QTEST_GUILESS_MAIN(TestEngineAccess)
#include "tst_engineaccess.moc"
