// Who the engine serves: the peer rules (this machine's user, allowed ranges) and the request rules against
// forgery, on the engine's own classes.
#include "connectionlimiter.h"
#include "engineserver.h"
#include "enginesettings.h"
#include "peeraccess.h"

#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace ip = boost::asio::ip;

class TestEngineAccess : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void peers_data();
    void peers();
    void ownerOfARealPeer();
    void ranges_data();
    void ranges();
    void settingsFile();
    void forgedHeads_data();
    void forgedHeads();
    void queryKeepsConfigWhole_data();
    void queryKeepsConfigWhole();
    void limiterEvictsIdleBeforeRefusing();
};

void TestEngineAccess::cleanup()
{
    PeerAccess::setOwnerLookup({});
}

void TestEngineAccess::peers_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("ownUser"); // what the owner lookup finds for a local peer
    QTest::addColumn<QStringList>("allow");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("loopback, our user") << "127.0.0.1" << true << QStringList() << true;
    QTest::newRow("other loopback address") << "127.0.0.2" << true << QStringList() << true;
    QTest::newRow("IPv6 loopback") << "::1" << true << QStringList() << true;
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << true << QStringList() << true;
    QTest::newRow("loopback, another user") << "127.0.0.1" << false << QStringList() << false;
    QTest::newRow("another user, even if allowed by a range")
        << "127.0.0.1" << false << QStringList{"10.0.0.0/8"} << false;
    QTest::newRow("another machine") << "192.0.2.77" << true << QStringList() << false;
    QTest::newRow("another machine in an allowed range") << "192.0.2.77" << true << QStringList{"192.0.2.0/24"} << true;
    QTest::newRow("outside the allowed range") << "192.0.3.1" << true << QStringList{"192.0.2.0/24"} << false;
    QTest::newRow("remote IPv6 in range") << "2001:db8::5" << true << QStringList{"2001:db8::/32"} << true;
}

void TestEngineAccess::peers()
{
    QFETCH(QString, peer);
    QFETCH(bool, ownUser);
    QFETCH(QStringList, allow);
    QFETCH(bool, allowed);
    std::vector<Cidr> ranges;
    for (const QString &text : allow) {
        Cidr range;
        QVERIFY(Cidr::parse(text.toStdString(), &range));
        ranges.push_back(range);
    }
    int lookups = 0;
    PeerAccess::setOwnerLookup([&](const ip::tcp::endpoint &, const ip::tcp::endpoint &) -> std::optional<uid_t> {
        ++lookups;
        return ownUser ? geteuid() : geteuid() + 1;
    });
    PeerAccess access(ranges);
    const ip::tcp::endpoint remote(ip::make_address(peer.toStdString()), 40000);
    const ip::tcp::endpoint local(ip::make_address("127.0.0.1"), 20000);
    QCOMPARE(access.allows(remote, local), allowed);
}

void TestEngineAccess::ownerOfARealPeer()
{
    // The kernel names the owner of a connection made on this machine: us.
    boost::asio::io_context io;
    ip::tcp::acceptor acceptor(io, ip::tcp::endpoint(ip::make_address("127.0.0.1"), 0));
    ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    ip::tcp::socket server = acceptor.accept();
    const auto owner = PeerAccess::procOwner(server.remote_endpoint(), server.local_endpoint());
    QVERIFY(owner.has_value());
    QCOMPARE(*owner, geteuid());
    // A peer that does not exist has no owner, and is not served.
    const ip::tcp::endpoint gone(ip::make_address("127.0.0.1"), client.local_endpoint().port());
    client.close();
    server.close();
    QVERIFY(!PeerAccess::procOwner(gone, ip::tcp::endpoint(ip::make_address("127.0.0.9"), 1)).has_value());
    PeerAccess access({});
    QVERIFY(!access.allows(gone, ip::tcp::endpoint(ip::make_address("127.0.0.9"), 1)));
}

void TestEngineAccess::ranges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("v4 range") << "192.168.1.0/24" << true;
    QTest::newRow("single v4") << "10.1.2.3" << true;
    QTest::newRow("v6 range") << "fd00::/8" << true;
    QTest::newRow("whole v4") << "0.0.0.0/0" << true;
    QTest::newRow("prefix too long") << "10.0.0.0/33" << false;
    QTest::newRow("prefix empty") << "10.0.0.0/" << false;
    QTest::newRow("prefix negative") << "10.0.0.0/-1" << false;
    QTest::newRow("name") << "lan.example/24" << false;
    QTest::newRow("empty") << "" << false;
}

void TestEngineAccess::ranges()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    Cidr range;
    QCOMPARE(Cidr::parse(text.toStdString(), &range), valid);
}

void TestEngineAccess::settingsFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("settings.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"allow": ["192.168.1.0/24", "not a range", 5], "max_connections": 8, "idle_tunnel_seconds": -3})");
    file.close();
    QString problems;
    const EngineSettings settings = EngineSettings::load(file.fileName(), &problems);
    QCOMPARE(int(settings.allow.size()), 1);
    QVERIFY(settings.allow.front().contains(ip::make_address("192.168.1.200")));
    QCOMPARE(settings.maxConnections, 8);
    QCOMPARE(settings.idleTunnelSeconds, 600); // the faulty value keeps the default
    QVERIFY2(problems.contains("not a range") && problems.contains("idle_tunnel_seconds"), qPrintable(problems));

    const EngineSettings defaults = EngineSettings::load(dir.filePath("missing.json"), &problems);
    QCOMPARE(defaults.maxConnections, 4096);
    QCOMPARE(defaults.idleTunnelSeconds, 600);
    QVERIFY(problems.isEmpty());
}

void TestEngineAccess::forgedHeads_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain") << QByteArray("Host: 192.168.1.5:9100\r\n") << false;
    QTest::newRow("rebound name") << QByteArray("Host: rebind.example:9100\r\n") << true;
    QTest::newRow("empty port") << QByteArray("Host: 127.0.0.1:\r\n") << true;
    QTest::newRow("IPv6 with bad tail") << QByteArray("Host: [::1]x\r\n") << true;
    QTest::newRow("IPv6 literal") << QByteArray("Host: [::1]:9100\r\n") << false;
    QTest::newRow("localhost without port") << QByteArray("Host: LocalHost\r\n") << false;
    QTest::newRow("address as one number") << QByteArray("Host: 2130706433:9100\r\n") << true;
    QTest::newRow("port out of range") << QByteArray("Host: 127.0.0.1:99999\r\n") << true;
    QTest::newRow("Origin") << QByteArray("Origin: http://a.example\r\n") << true;
    QTest::newRow("navigation") << QByteArray("Sec-Fetch-Site: none\r\n") << false;
}

void TestEngineAccess::forgedHeads()
{
    QFETCH(QByteArray, headers);
    QFETCH(bool, refused);
    HttpRequest request;
    QString error;
    QVERIFY(EngineServer::parseHead("GET /getProxyList HTTP/1.1\r\n" + headers + "\r\n", &request, &error));
    QCOMPARE(!EngineServer::refusalReason(request).isEmpty(), refused);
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

void TestEngineAccess::limiterEvictsIdleBeforeRefusing()
{
    auto limiter = std::make_shared<ConnectionLimiter>(2, 2);
    std::vector<ConnectionLimiter::SlotPtr> held;
    bool idleClosed = false;
    // The first connection never sends a request; the second has sent one and waits for its answer.
    held.push_back(limiter->acquire("127.0.0.1", [&] { idleClosed = true; }));
    held.push_back(limiter->acquire("127.0.0.1", [] {}));
    held.back()->markActive();
    auto third = limiter->acquire("127.0.0.1", [] {});
    QVERIFY(third);
    QVERIFY(idleClosed);
    held.front().reset(); // the evicted one goes
    third->markActive();
    QCOMPARE(limiter->open(), 2);
    // Now everyone is busy: a newcomer is refused and counted.
    QVERIFY(!limiter->acquire("127.0.0.1", [] {}));
    QCOMPARE(limiter->refused(), std::uint64_t(1));
    // One peer cannot take every slot.
    auto shared = std::make_shared<ConnectionLimiter>(8, 6);
    std::vector<ConnectionLimiter::SlotPtr> many;
    for (int i = 0; i < 6; ++i) {
        many.push_back(shared->acquire("192.0.2.1", [] {}));
        many.back()->markActive();
    }
    QVERIFY(!shared->acquire("192.0.2.1", [] {}));
    QVERIFY(shared->acquire("192.0.2.2", [] {}));
}

QTEST_GUILESS_MAIN(TestEngineAccess)
#include "tst_engineaccess.moc"
