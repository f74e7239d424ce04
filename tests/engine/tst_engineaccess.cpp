// Who the engine serves: the peer rules (this machine's user, allowed ranges) and the request rules against
// forgery, on the engine's own classes.
#include "connectionlimiter.h"
#include "engineserver.h"
#include "enginesettings.h"
#include "otheruser.h"
#include "peeraccess.h"
#include "peerowner_linux.h"
#include "proxyrequest.h"
#include "socks5.h"
#include "tcpownertable.h"

#include <QTemporaryDir>
#include <QTest>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <unistd.h>

namespace ip = boost::asio::ip;

namespace
{
// Makes a stand-in for the owner lookup on the loop of a PeerAccess.
using StandInFor = std::function<PeerAccess::OwnerLookup(boost::asio::any_io_executor)>;

// The decision of a PeerAccess on a loop of its own, which runs until every lookup has settled; nothing when it
// never decided.
std::optional<bool> decide(const std::vector<Cidr> &ranges, const ip::tcp::endpoint &peer,
    const ip::tcp::endpoint &local, const StandInFor &standIn = {})
{
    // Each call builds a fresh io_context, so no lookup or timer from an earlier row can answer
    // into this one.
    boost::asio::io_context io;
    PeerAccess access(ranges, io.get_executor(), standIn ? standIn(io.get_executor()) : PeerAccess::OwnerLookup());
    std::optional<bool> decision;
    // The callback only records the answer. If check never calls back, decision stays empty, and
    // callers treat that as a failure rather than as a refusal.
    access.check(peer, local, [&decision](bool allowed) { decision = allowed; });
    // run() returns once the loop has no work left, so every asynchronous lookup has either
    // answered or been dropped by the time decision is read.
    io.run();
    return decision;
}
} // namespace

// QtTest pairs each slot with the slot of the same name ending in _data, and runs the test once
// for each row that the data slot adds.
class TestEngineAccess : public QObject
{
    Q_OBJECT

private slots:
    void peers_data();
    void peers();
    void ownerOfARealPeer();
    void ownerOfAnotherUsersPeer_data();
    void ownerOfAnotherUsersPeer();
    void ownerFromConnectionTable_data();
    void ownerFromConnectionTable();
    void ranges_data();
    void ranges();
    void settingsFile();
    void settingsExtremes_data();
    void settingsExtremes();
    void forgedHeads_data();
    void forgedHeads();
    void queryKeepsConfigWhole_data();
    void queryKeepsConfigWhole();
    void limiterEvictsIdleBeforeRefusing();
    void socksTargets_data();
    void socksTargets();
    void hopByHopFields_data();
    void hopByHopFields();
};

// The rows show that loopback peers are judged by their owner even when a range covers them, and
// that other machines are judged only by the ranges.
void TestEngineAccess::peers_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("ownUser"); // what the owner lookup finds for a local peer
    QTest::addColumn<QStringList>("allow");
    QTest::addColumn<bool>("allowed");

    QTest::newRow("loopback, our user") << "127.0.0.1" << true << QStringList() << true;
    QTest::newRow("other loopback address") << "127.0.0.2" << true << QStringList() << true;
    QTest::newRow("IPv6 loopback") << "::1" << true << QStringList() << true;
    // An IPv4 loopback address written in IPv4-in-IPv6 form must be treated as loopback, so that
    // it too goes through the owner check.
    QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << true << QStringList() << true;
    QTest::newRow("loopback, another user") << "127.0.0.1" << false << QStringList() << false;
    QTest::newRow("another user, even if a range covers the address")
        << "127.0.0.1" << false << QStringList{"127.0.0.0/8"} << false;
    QTest::newRow("another user, with every address allowed") << "::1" << false << QStringList{"::/0"} << false;
    QTest::newRow("IPv4 everywhere allowed, another user")
        << "::ffff:127.0.0.2" << false << QStringList{"0.0.0.0/0"} << false;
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
    // Every row's range text is expected to parse; a failure here is a broken row, not a refused
    // peer.
    std::vector<Cidr> ranges;
    for (const QString &text : allow) {
        Cidr range;
        QVERIFY(Cidr::parse(text.toStdString(), &range));
        ranges.push_back(range);
    }
    int lookups = 0;
    const auto standIn = [&](boost::asio::any_io_executor) -> PeerAccess::OwnerLookup {
        return [&](const ip::tcp::endpoint &, const ip::tcp::endpoint &, auto answer) {
            ++lookups;
            // Appending "1" gives an id that cannot equal currentUser(), which stands for a peer
            // owned by someone else.
            answer(ownUser ? currentUser() : currentUser() + "1");
            return true;
        };
    };
    const ip::tcp::endpoint remote(ip::make_address(peer.toStdString()), 40000);
    // The local end is fixed, because only the peer address and the owner answer vary between
    // rows.
    const ip::tcp::endpoint local(ip::make_address("127.0.0.1"), 20000);
    const std::optional<bool> decision = decide(ranges, remote, local, standIn);
    // A missing decision means check never called back before the loop ran dry.
    QVERIFY(decision.has_value());
    QCOMPARE(*decision, allowed);
}

void TestEngineAccess::ownerOfARealPeer()
{
    // The kernel names the owner of a connection made on this machine: us.
    boost::asio::io_context io;
    // Port 0 lets the kernel pick a free port, and the client connects to whatever local_endpoint
    // reports.
    ip::tcp::acceptor acceptor(io, ip::tcp::endpoint(ip::make_address("127.0.0.1"), 0));
    ip::tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    ip::tcp::socket server = acceptor.accept();
    // The lookup takes the peer first and the local end second, as seen from the accepting side.
    const auto owner = PeerOwners::ownerOf(server.remote_endpoint(), server.local_endpoint());
    QVERIFY(owner.has_value());
    // On this platform the owner is the effective uid written as decimal text.
    QCOMPARE(*owner, std::to_string(geteuid()));
    // A peer that does not exist has no owner, and is not served.
    const ip::tcp::endpoint gone(ip::make_address("127.0.0.1"), client.local_endpoint().port());
    client.close();
    server.close();
    QVERIFY(!PeerOwners::ownerOf(gone, ip::tcp::endpoint(ip::make_address("127.0.0.9"), 1)).has_value());
    QCOMPARE(decide({}, gone, ip::tcp::endpoint(ip::make_address("127.0.0.9"), 1)), std::optional<bool>(false));
}

void TestEngineAccess::ownerOfAnotherUsersPeer_data()
{
    QTest::addColumn<QString>("listenOn");
    QTest::addColumn<QString>("connectTo");
    QTest::addColumn<bool>("ourUser"); // the client runs as our user, or as another one

    // The kernel gives a client of 127.0.0.2 the source 127.0.0.1: the two ends differ in address too.
    const QList<QPair<const char *, QPair<QString, QString>>> ways{{"IPv4", {"127.0.0.1", "127.0.0.1"}},
        {"IPv4, another loopback address", {"127.0.0.2", "127.0.0.2"}}, {"IPv6", {"::1", "::1"}},
        {"IPv4 client of an IPv6 listener", {"::", "127.0.0.1"}}};
    // Each way of connecting yields two rows, one for another user and one for our own, so both
    // outcomes are tested on the same kind of socket.
    for (const auto &way : ways) {
        QTest::addRow("%s, another user", way.first) << way.second.first << way.second.second << false;
        QTest::addRow("%s, our user", way.first) << way.second.first << way.second.second << true;
    }
}

void TestEngineAccess::ownerOfAnotherUsersPeer()
{
    // A real client of another user, not a stand-in for the lookup: the owner is the peer's socket, not ours.
    QFETCH(QString, listenOn);
    QFETCH(QString, connectTo);
    QFETCH(bool, ourUser);
    // The other uid may be absent. Only the rows that need it are skipped; rows for our own user
    // still run.
    const std::optional<uid_t> other = ProxyTest::anotherUser();
    if (!ourUser && !other)
        QSKIP("only root can act as another user here");
    const uid_t client = ourUser ? geteuid() : *other;
    boost::asio::io_context io;
    const ip::address listenAddress = ip::make_address(listenOn.toStdString());
    // The acceptor is opened by address family, so that an option can be set before bind.
    ip::tcp::acceptor acceptor(io, listenAddress.is_v6() ? ip::tcp::v6() : ip::tcp::v4());
    // For the "::" listener, turning v6_only off lets an IPv4 client connect, and it then shows up
    // as a v4-mapped address.
    if (listenAddress.is_v6())
        acceptor.set_option(ip::v6_only(false));
    acceptor.bind(ip::tcp::endpoint(listenAddress, 0));
    acceptor.listen();
    // The held connection runs as the chosen uid and stays open for the rest of the test. Its
    // localPort is the client's source port.
    ProxyTest::HeldConnection connection(client, connectTo, acceptor.local_endpoint().port());
    QVERIFY(connection.localPort > 0);
    ip::tcp::socket server = acceptor.accept();
    // Matching source ports shows that the accepted socket is the held connection and not some
    // other client.
    QCOMPARE(int(server.remote_endpoint().port()), connection.localPort);

    // As the engine asks: addresses without the IPv4-in-IPv6 form.
    const auto plain = [](const ip::tcp::endpoint &endpoint) {
        const ip::address address = endpoint.address();
        if (address.is_v6() && address.to_v6().is_v4_mapped())
            return ip::tcp::endpoint(ip::make_address_v4(ip::v4_mapped, address.to_v6()), endpoint.port());
        return endpoint;
    };
    // Both ends are converted, because the IPv4 client of an IPv6 listener has mapped addresses on
    // both sides.
    const ip::tcp::endpoint peer = plain(server.remote_endpoint()), local = plain(server.local_endpoint());
    const std::optional<UserId> owner = PeerOwners::ownerOf(peer, local);
    QVERIFY(owner.has_value());
    QCOMPARE(*owner, std::to_string(client));
    // The tables in /proc, where the kernel cannot be asked, tell the same.
    const std::optional<UserId> listed = LinuxPeerOwner::tableOwner(peer, local);
    QVERIFY(listed.has_value());
    QCOMPARE(*listed, std::to_string(client));
    // Here the raw, possibly mapped endpoints are passed, so PeerAccess must handle the mapped
    // form itself. It allows the peer only when the client runs as our user.
    QCOMPARE(decide({}, server.remote_endpoint(), server.local_endpoint()), std::optional<bool>(ourUser));
    // Where the kernel cannot be asked, the tables are read beside the event loop, with the same decision.
    const auto tablesOnly = [](boost::asio::any_io_executor executor) -> PeerAccess::OwnerLookup {
        // The init-capture keeps the object returned by tablesOnly alive for as long as the
        // OwnerLookup is alive, which lets a pending lookup answer after this lambda returns.
        return [tables = LinuxPeerOwner::tablesOnly(std::move(executor))](
                   const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local, auto answer) {
            tables->lookup(peer, local, std::move(answer));
            return true;
        };
    };
    // The same endpoints and the same expected decision as the default path, so the two paths must
    // agree row for row.
    QCOMPARE(decide({}, server.remote_endpoint(), server.local_endpoint(), tablesOnly), std::optional<bool>(ourUser));
}

void TestEngineAccess::ownerFromConnectionTable_data()
{
    // A table of connections with owner processes, as Windows lists them: our listener at 127.0.0.1:20000 and a
    // client at 127.0.0.1:40000. peerRow/ownRow: how each end is listed (its process; -1: no such row).
    QTest::addColumn<QString>("peerAddress"); // how the table writes the client's address
    QTest::addColumn<int>("peerProcess");
    QTest::addColumn<int>("ownProcess");
    QTest::addColumn<QString>("owner"); // "us", "other", or empty: unknown
    QTest::addColumn<bool>("untracked");

    QTest::newRow("a process of ours") << "127.0.0.1" << 700 << 42 << "us" << false;
    QTest::newRow("this very process") << "127.0.0.1" << 42 << 42 << "us" << false;
    QTest::newRow("another user's process") << "127.0.0.1" << 800 << 42 << "other" << false;
    QTest::newRow("a process that may not be asked") << "127.0.0.1" << 900 << 42 << "" << false;
    QTest::newRow("no process while ours is named") << "127.0.0.1" << 0 << 42 << "" << false;
    QTest::newRow("no process named at all") << "127.0.0.1" << 0 << 0 << "us" << true;
    QTest::newRow("no process for the peer, no row for us") << "127.0.0.1" << 0 << -1 << "" << false;
    QTest::newRow("no row for the peer") << "127.0.0.1" << -1 << 42 << "" << false;
    QTest::newRow("another client's row only") << "127.0.0.2" << 800 << 42 << "" << false;
    QTest::newRow("the client listed as mapped IPv6") << "::ffff:127.0.0.1" << 800 << 42 << "other" << false;
}

void TestEngineAccess::ownerFromConnectionTable()
{
    QFETCH(QString, peerAddress);
    QFETCH(int, peerProcess);
    QFETCH(int, ownProcess);
    QFETCH(QString, owner);
    QFETCH(bool, untracked);
    // Two distinct user ids. Only their difference matters: self is passed as our own user, and
    // other is what process 800 maps to.
    const UserId self = "S-1-5-21-1000-2000-3000-1001", other = "S-1-5-21-1000-2000-3000-1002";
    const ip::tcp::endpoint listener(ip::make_address("127.0.0.1"), 20000),
        client(ip::make_address("127.0.0.1"), 40000);
    // Each row is a local end, a remote end and a process. These first two rows belong to a
    // connection on port 40001, which must not be taken for the client on 40000.
    std::vector<TcpOwnerTable::Row> rows{
        {{ip::make_address("127.0.0.1"), 20000}, {ip::make_address("127.0.0.1"), 40001}, 42}, // another connection
        {{ip::make_address("127.0.0.1"), 40001}, {ip::make_address("127.0.0.1"), 20000}, 700}};
    // The peer's row is written from the client's side: its local end is at port 40000 and its
    // remote end is the listener.
    if (peerProcess >= 0)
        rows.push_back({{ip::make_address(peerAddress.toStdString()), 40000}, listener, std::uint32_t(peerProcess)});
    // Our own row is written from the listener's side. The lookup below passes 42 as our own
    // process.
    if (ownProcess >= 0)
        rows.push_back({listener, client, std::uint32_t(ownProcess)});
    int asked = 0;
    // This stands in for asking a process for its user: 700 maps to self, 800 to other, and any
    // other process, including 0, gives no answer.
    const auto userOf = [&](std::uint32_t process) -> std::optional<UserId> {
        ++asked;
        if (process == 700)
            return self;
        if (process == 800)
            return other;
        return std::nullopt;
    };
    const TcpOwnerTable::Verdict verdict = TcpOwnerTable::ownerOf(rows, client, listener, 42, userOf, self);
    const UserId expected = owner == "us" ? self : owner == "other" ? other : UserId();
    QCOMPARE(verdict.owner.value_or(UserId()), expected);
    QCOMPARE(verdict.ownersUntracked, untracked);
    // At most one userOf call is allowed. The "this very process" row reaches us with process 42
    // without exceeding that.
    QVERIFY(asked <= 1); // one process asked at most, and never for process 0
}

void TestEngineAccess::ranges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("v4 range") << "192.168.1.0/24" << true;
    QTest::newRow("single v4") << "10.1.2.3" << true;
    QTest::newRow("v6 range") << "fd00::/8" << true;
    QTest::newRow("whole v4") << "0.0.0.0/0" << true;
    // An IPv4 prefix may run from 0 to 32; 33, an empty prefix and a negative prefix are all
    // rejected.
    QTest::newRow("prefix too long") << "10.0.0.0/33" << false;
    QTest::newRow("prefix empty") << "10.0.0.0/" << false;
    QTest::newRow("prefix negative") << "10.0.0.0/-1" << false;
    // Only literal addresses are accepted; a name before the slash makes the range invalid.
    QTest::newRow("name") << "lan.example/24" << false;
    QTest::newRow("empty") << "" << false;
}

void TestEngineAccess::ranges()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    Cidr range;
    // The parsed range is not inspected, because only the accept-or-reject result is under test
    // here.
    QCOMPARE(Cidr::parse(text.toStdString(), &range), valid);
}

void TestEngineAccess::settingsFile()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("settings.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Bad entries are mixed with good ones. Only the one valid range survives, the text and the
    // number in allow are dropped, and the negative idle value is rejected.
    file.write(R"({"allow": ["192.168.1.0/24", "not a range", 5], "max_connections": 8, "idle_tunnel_seconds": -3})");
    file.close();
    QString problems;
    const EngineSettings settings = EngineSettings::load(file.fileName(), &problems);
    QCOMPARE(int(settings.allow.size()), 1);
    QVERIFY(settings.allow.front().contains(ip::make_address("192.168.1.200")));
    QCOMPARE(settings.maxConnections, 8);
    QCOMPARE(settings.idleTunnelSeconds, 600); // the faulty value keeps the default
    // The problems text must name both the bad range and the rejected key, so a user can find each
    // fault in the file.
    QVERIFY2(problems.contains("not a range") && problems.contains("idle_tunnel_seconds"), qPrintable(problems));

    // The problems string is reused from the first load. Its being empty afterwards shows that
    // load resets it, and that a missing file counts as no problem.
    const EngineSettings defaults = EngineSettings::load(dir.filePath("missing.json"), &problems);
    // The default connection count equals kAccountConnectionShare.
    QCOMPARE(std::size_t(defaults.maxConnections), kAccountConnectionShare); // what the pool lets one account hold
    QCOMPARE(defaults.idleTunnelSeconds, 600);
    QVERIFY(problems.isEmpty());
}

void TestEngineAccess::settingsExtremes_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("maxConnections");
    QTest::addColumn<int>("perPeer");
    QTest::addColumn<int>("headTimeoutMs");
    QTest::addColumn<int>("idleSeconds");
    QTest::addColumn<QString>("problem"); // empty: none reported

    const int maxConn = EngineSettings::kMaxConnections;
    // The default per-peer limit is three quarters of the connection count, computed as conn * 3 /
    // 4.
    const int conn = EngineSettings().maxConnections, share = conn * 3 / 4;
    QTest::newRow("defaults") << QByteArray("{}") << conn << share << 10000 << 600 << QString();
    // 3000000 seconds times 1000 is 3,000,000,000 milliseconds, which is past the int maximum of
    // 2,147,483,647. The value is capped at kMaxHeadTimeoutSeconds and reported.
    QTest::newRow("head timeout past int milliseconds")
        << QByteArray(R"({"head_timeout_seconds": 3000000})") << conn << share
        << EngineSettings::kMaxHeadTimeoutSeconds * 1000 << 600 << "head_timeout_seconds";
    // 715827883 * 3 is 2,147,483,649, one past the int maximum. The count is capped and reported,
    // and the expected share divides by 4 before multiplying so that the product stays within int.
    QTest::newRow("connections whose three quarters overflow")
        << QByteArray(R"({"max_connections": 715827883})") << maxConn << maxConn / 4 * 3 << 10000 << 600
        << "max_connections";
    // At the maximum the value is taken without a report, and the share uses the same divide-first
    // order.
    QTest::newRow("connections at the maximum")
        << QByteArray(R"({"max_connections": 1000000})") << maxConn << maxConn / 4 * 3 << 10000 << 600 << QString();
    // The per-peer limit is capped at the whole connection count, so 50 of 10 gives 10, without a
    // report.
    QTest::newRow("per-peer share above the whole")
        << QByteArray(R"({"max_connections": 10, "max_connections_per_peer": 50})") << 10 << 10 << 10000 << 600
        << QString();
    QTest::newRow("idle past a week") << QByteArray(R"({"idle_tunnel_seconds": 1e300})") << conn << share << 10000
                                      << EngineSettings::kMaxIdleTunnelSeconds << "idle_tunnel_seconds";
    // For a negative number, a fraction or a quoted number, the default is kept and the key is
    // named in problems.
    QTest::newRow("negative") << QByteArray(R"({"max_connections": -5})") << conn << share << 10000 << 600
                              << "max_connections";
    QTest::newRow("fraction") << QByteArray(R"({"head_timeout_seconds": 0.5})") << conn << share << 10000 << 600
                              << "head_timeout_seconds";
    QTest::newRow("text") << QByteArray(R"({"max_connections_per_peer": "9"})") << conn << share << 10000 << 600
                          << "max_connections_per_peer";
}

void TestEngineAccess::settingsExtremes()
{
    QFETCH(QByteArray, json);
    QFETCH(int, maxConnections);
    QFETCH(int, perPeer);
    QFETCH(int, headTimeoutMs);
    QFETCH(int, idleSeconds);
    QFETCH(QString, problem);
    QTemporaryDir dir;
    QFile file(dir.filePath("settings.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(json);
    file.close();
    QString problems;
    // Each row starts from a fresh file, so defaults apply to every key the row does not set.
    const EngineSettings settings = EngineSettings::load(file.fileName(), &problems);
    QCOMPARE(settings.maxConnections, maxConnections);
    // perPeerLimit() is checked rather than a stored field, so the cap and the three-quarter
    // default are tested together.
    QCOMPARE(settings.perPeerLimit(), perPeer);
    QCOMPARE(settings.headTimeoutMs, headTimeoutMs);
    QCOMPARE(settings.idleTunnelSeconds, idleSeconds);
    if (problem.isEmpty())
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
    else
        QVERIFY2(problems.contains(problem), qPrintable(problems));
}

// Every row adds header lines to the same request line; refused means refusalReason gives a
// non-empty text.
void TestEngineAccess::forgedHeads_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<bool>("refused");
    QTest::newRow("plain") << QByteArray("Host: 192.168.1.5:9100\r\n") << false;
    // A Host given as a name other than localhost is refused, even with a valid port.
    QTest::newRow("rebound name") << QByteArray("Host: rebind.example:9100\r\n") << true;
    // Host values must be well formed: an empty port, text after an IPv6 bracket, or a port above
    // 65535 each leads to refusal.
    QTest::newRow("empty port") << QByteArray("Host: 127.0.0.1:\r\n") << true;
    QTest::newRow("IPv6 with bad tail") << QByteArray("Host: [::1]x\r\n") << true;
    QTest::newRow("IPv6 literal") << QByteArray("Host: [::1]:9100\r\n") << false;
    // localhost is matched regardless of case, and it needs no port.
    QTest::newRow("localhost without port") << QByteArray("Host: LocalHost\r\n") << false;
    QTest::newRow("address as one number") << QByteArray("Host: 2130706433:9100\r\n") << true;
    QTest::newRow("port out of range") << QByteArray("Host: 127.0.0.1:99999\r\n") << true;
    // Any Origin header leads to refusal; a Sec-Fetch-Site of none does not.
    QTest::newRow("Origin") << QByteArray("Origin: http://a.example\r\n") << true;
    QTest::newRow("navigation") << QByteArray("Sec-Fetch-Site: none\r\n") << false;
}

void TestEngineAccess::forgedHeads()
{
    QFETCH(QByteArray, headers);
    QFETCH(bool, refused);
    HttpRequest request;
    QString error;
    // Parsing must succeed for every row. Refusal is a separate decision about a head that parsed,
    // not a parse error.
    QVERIFY(EngineServer::parseHead("GET /getProxyList HTTP/1.1\r\n" + headers + "\r\n", &request, &error));
    QCOMPARE(!EngineServer::refusalReason(request).isEmpty(), refused);
}

// The rows expect "+" to become a space before any percent escape is decoded, so "%2B" stays a
// literal plus.
void TestEngineAccess::queryKeepsConfigWhole_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    // Appended to the address as text, the document may hold an unencoded "&"; "+" is a space, as forms write it.
    QTest::newRow("config with ampersand") << QByteArray("config={\"name\":\"a&b=c\"}") << "config"
                                           << "{\"name\":\"a&b=c\"}";
    // The three escaped bytes of one UTF-8 character are rebuilt into that single character. "+"
    // becomes a space, and %2B stays "+".
    QTest::newRow("config percent-encoded") << QByteArray("config=%7B%22name%22%3A%22%E6%9D%B1+1%2B2%22%7D") << "config"
                                            << QString::fromUtf8("{\"name\":\"東 1+2\"}");
    // The same space rule applies to keys other than config.
    QTest::newRow("plus in another key") << QByteArray("city=Los+Angeles&x=1") << "city"
                                         << "Los Angeles";
    QTest::newRow("index among others") << QByteArray("x=1&index=%5B3%2C5%5D") << "index"
                                        << "[3,5]";
    // Only the first occurrence of a repeated key is kept.
    QTest::newRow("first of repeated keys") << QByteArray("index=1&index=2") << "index"
                                            << "1";
}

void TestEngineAccess::queryKeepsConfigWhole()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, key);
    QFETCH(QString, value);
    // value() gives an empty string for a key that is absent, so a lost key fails the comparison
    // instead of throwing.
    QCOMPARE(EngineServer::parseQuery(raw).value(key), value);
}

void TestEngineAccess::limiterEvictsIdleBeforeRefusing()
{
    // Here two slots are allowed in all and two per peer, going by how the second limiter below
    // behaves.
    auto limiter = std::make_shared<ConnectionLimiter>(2, 2);
    std::vector<ConnectionLimiter::SlotPtr> held;
    bool idleClosed = false;
    // The first connection never sends a request; the second has sent one and waits for its answer.
    held.push_back(limiter->acquire("127.0.0.1", [&] { idleClosed = true; }));
    held.push_back(limiter->acquire("127.0.0.1", [] {}));
    held.back()->markActive();
    // Both slots are full, but the first was never marked active, so it is evicted and the third
    // is admitted.
    auto third = limiter->acquire("127.0.0.1", [] {});
    QVERIFY(third);
    QVERIFY(idleClosed);
    // Releasing the evicted slot's pointer frees its place; until then it still counts as open.
    held.front().reset(); // the evicted one goes
    third->markActive();
    // The second and third connections remain, both active.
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
    // A different peer still fits in the remaining overall slots.
    QVERIFY(shared->acquire("192.0.2.2", [] {}));
}

void TestEngineAccess::socksTargets_data()
{
    QTest::addColumn<QByteArray>("address"); // the address part of a CONNECT request: type, address
    QTest::addColumn<int>("refusal"); // 0: accepted
    QTest::addColumn<QString>("host");

    // Builds a domain-name address: type byte 3, a length byte, then the text. char(size) holds
    // 253 and 254 alike, so the cut at 253 is the parser's own.
    const auto name = [](const QByteArray &text) { return QByteArray(1, '\x03') + char(text.size()) + text; };
    QTest::newRow("domain") << name("shop.example") << 0 << "shop.example";
    QTest::newRow("IPv4") << QByteArray("\x01\x7f\x00\x00\x01", 5) << 0 << "127.0.0.1";
    // Type 4 is followed by sixteen address bytes. Fifteen zeros and a final 1 give ::1.
    QTest::newRow("IPv6") << QByteArray(1, '\x04') + QByteArray(15, '\0') + '\x01' << 0 << "::1";
    QTest::newRow("domain of 253 characters") << name(QByteArray(253, 'a')) << 0 << QString(253, 'a');
    // Whatever would split or end the pool's CONNECT line, or a host in it, is refused before it gets there.
    QTest::newRow("domain with a space") << name("shop.example evil") << 4 << "";
    QTest::newRow("domain with a tab") << name("shop\texample") << 4 << "";
    QTest::newRow("domain with a line break") << name("shop\r\nX-Evil: 1") << 4 << "";
    QTest::newRow("domain with a NUL") << name(QByteArray("shop\0x", 6)) << 4 << "";
    QTest::newRow("domain with DEL") << name("shop\x7f") << 4 << "";
    QTest::newRow("domain with a colon") << name("shop:80") << 4 << "";
    QTest::newRow("domain with a slash") << name("shop/x") << 4 << "";
    QTest::newRow("empty domain") << name("") << 4 << "";
    // One character past the accepted 253, so the refusal comes from the length alone.
    QTest::newRow("domain of 254 characters") << name(QByteArray(254, 'a')) << 4 << "";
    // An address type the parser does not know gets a different refusal code, 8.
    QTest::newRow("unknown address type") << QByteArray("\x09\x7f\x00\x00\x01", 5) << 8 << "";
}

void TestEngineAccess::socksTargets()
{
    QFETCH(QByteArray, address);
    QFETCH(int, refusal);
    QFETCH(QString, host);
    // The three header bytes come before the address and two port bytes after it. 0x01 * 256 +
    // 0xbb = 443, which is the port checked below.
    const QByteArray bytes = QByteArray("\x05\x01\x00", 3) + address + QByteArray("\x01\xbb", 2);
    proxyprotocol::SocksRequest request;
    // Refused requests still parse as Complete; the refusal is a field of the result, not a parse
    // failure.
    QCOMPARE(proxyprotocol::parseSocksRequest(
                 reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()), &request),
        proxyprotocol::Parsed::Complete);
    QCOMPARE(int(request.refusal), refusal);
    // Host, port and length are meaningful only when the request is accepted. The length must
    // cover every byte of the buffer.
    if (refusal == 0) {
        QCOMPARE(QString::fromStdString(request.host), host);
        QCOMPARE(int(request.port), 443);
        QCOMPARE(int(request.length), bytes.size());
    }
}

void TestEngineAccess::hopByHopFields_data()
{
    QTest::addColumn<bool>("request"); // a client's request, or a target's answer
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QByteArrayList>("kept");
    QTest::addColumn<QByteArrayList>("dropped");

    // The proxy's own sign-in is for this hop only: passed on, it would give the account away in clear.
    QTest::newRow("request: Proxy-Authorization")
        << true << QByteArray("Proxy-Authorization: Basic YWxpY2U6c2VjcmV0\r\nCookie: a=1\r\n")
        << QByteArrayList{"Cookie"} << QByteArrayList{"Proxy-Authorization"};
    // Connection names X-Drop, so it goes along with the standard hop fields, while the unnamed
    // X-Keep remains.
    QTest::newRow("request: connection fields")
        << true
        << QByteArray("Connection: keep-alive, X-Drop\r\nX-Drop: 1\r\nKeep-Alive: 5\r\nProxy-Connection: "
                      "keep-alive\r\nTE: trailers\r\nUpgrade: h2c\r\nX-Keep: 1\r\n")
        << QByteArrayList{"X-Keep"}
        << QByteArrayList{"X-Drop", "Keep-Alive", "Proxy-Connection", "TE", "Upgrade", "Connection"};
    QTest::newRow("answer: Proxy-Authenticate and Keep-Alive")
        << false
        << QByteArray("Proxy-Authenticate: Basic realm=\"target\"\r\nKeep-Alive: timeout=5\r\nWWW-Authenticate: "
                      "Basic realm=\"site\"\r\n")
        << QByteArrayList{"WWW-Authenticate"} << QByteArrayList{"Proxy-Authenticate", "Keep-Alive"};
    // Trailer announces the fields after a chunked body, which pass on with it: it is not the hop's alone.
    QTest::newRow("answer: fields its Connection names")
        << false << QByteArray("Connection: X-Session, close\r\nX-Session: 7\r\nTrailer: X-Sum\r\nETag: \"1\"\r\n")
        << QByteArrayList{"ETag", "Trailer"} << QByteArrayList{"X-Session", "Connection"};
    // The message's framing is never taken away, even when Connection names it.
    QTest::newRow("answer: framing named by Connection")
        << false << QByteArray("Connection: Content-Length\r\nContent-Length: 0\r\n")
        << QByteArrayList{"Content-Length"} << QByteArrayList{"Connection"};
}

void TestEngineAccess::hopByHopFields()
{
    QFETCH(bool, request);
    QFETCH(QByteArray, fields);
    QFETCH(QByteArrayList, kept);
    QFETCH(QByteArrayList, dropped);
    namespace http = boost::beast::http;
    // Names and values are copied out of the header, so the checks do not depend on the parser
    // staying alive.
    std::vector<std::pair<std::string, std::string>> left;
    const auto collect = [&left](const auto &head) {
        for (const auto &field : head)
            left.emplace_back(std::string(field.name_string()), std::string(field.value()));
    };
    // Requests and responses use different Beast parser types, so each branch parses and strips
    // its own header type.
    if (request) {
        http::request_parser<http::empty_body> parser;
        boost::beast::error_code error;
        // A Host line is added so that the request is a valid HTTP/1.1 head before the row's
        // fields are appended.
        const std::string text = "GET /x HTTP/1.1\r\nHost: t.example\r\n" + fields.toStdString() + "\r\n";
        parser.put(boost::asio::buffer(text), error);
        // The final blank line ends the head, and empty_body expects no body, so the header must
        // be complete after one put.
        QVERIFY2(!error && parser.is_header_done(), error.message().c_str());
        // A copy of the parsed header is taken, and removeHopByHop changes that copy.
        http::request_header<> head = parser.get().base();
        proxyprotocol::removeHopByHop(head);
        collect(head);
    } else {
        http::response_parser<http::empty_body> parser;
        boost::beast::error_code error;
        const std::string text = "HTTP/1.1 200 OK\r\n" + fields.toStdString() + "\r\n";
        parser.put(boost::asio::buffer(text), error);
        QVERIFY2(!error && parser.is_header_done(), error.message().c_str());
        http::response_header<> head = parser.get().base();
        proxyprotocol::removeHopByHop(head);
        collect(head);
    }
    // Field names are compared without regard to case, as HTTP field names are case-insensitive.
    const auto has = [&left](const QByteArray &name) {
        for (const auto &field : left) {
            if (boost::beast::iequals(field.first, name.toStdString()))
                return true;
        }
        return false;
    };
    for (const QByteArray &name : kept)
        QVERIFY2(has(name), name.constData());
    for (const QByteArray &name : dropped)
        QVERIFY2(!has(name), name.constData());
}

// This runs the tests with a QCoreApplication and no GUI. The moc include provides the meta-object
// code needed by the Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(TestEngineAccess)
#include "tst_engineaccess.moc"
