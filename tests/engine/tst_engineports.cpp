// The proxy ports end to end over loopback: a client, a port of a running engine, a pool gateway, a target.
#include "engine.h"
#include "fakegateway.h"
#include "otheruser.h"
#include "peeraccess.h"
#include "proxyclient.h"
#include "runningengine.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace ProxyTest;

namespace
{
// The owner lookup the engine is given: the system's, or what a test stands in with while the engine runs.
class OwnerStandIn
{
public:
    using Lookup = std::function<void(
        const boost::asio::ip::tcp::endpoint &, const boost::asio::ip::tcp::endpoint &, PeerAccess::Answer)>;

    // An empty lookup leaves every peer to the system again.
    void set(Lookup lookup)
    {
        // The shared state is changed under its mutex, so every closure handed out by seam() sees
        // the new lookup, even after the engine has started.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->lookup = std::move(lookup);
    }

    // The closure holds the shared state, so it stays valid as long as the engine keeps it; it
    // returns false when no lookup is set and true once the set one has been handed the answer.
    PeerAccess::OwnerLookup seam() const
    {
        return [state = state](const auto &peer, const auto &local, PeerAccess::Answer answer) {
            // The lookup is copied under the lock and called after it, so a lookup that keeps its
            // answer for later, or a test calling set meanwhile, never waits on this mutex.
            Lookup lookup;
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                lookup = state->lookup;
            }
            if (!lookup)
                return false;
            lookup(peer, local, std::move(answer));
            return true;
        };
    }

private:
    struct State {
        std::mutex mutex;
        Lookup lookup;
    };
    // Shared between this object and every closure from seam(), which is why set() can change what
    // a running engine uses.
    std::shared_ptr<State> state = std::make_shared<State>();
};
} // namespace

// Tests against a fake gateway: init resets the gateway's faults, the owner lookup and the engine
// settings before each test, and each test starts the engine with those settings before cleanup
// stops it.
class TestEnginePorts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void httpAbsoluteFormKeepsAliveAndDropsHopByHop();
    void socksReachesTargets_data();
    void socksReachesTargets();
    void bulkTransferArrivesIntact_data();
    void bulkTransferArrivesIntact();
    void stickyAndRotatingSessions();
    void newTargetingGetsANewSession_data();
    void newTargetingGetsANewSession();
    void listenersFollowConfigurations();
    void busyPortIsReportedAndServedWhenSavedAgain();
    void failuresReachTheClient_data();
    void failuresReachTheClient();
    void outOfDescriptorsIsALocalFault();
    void malformedOpenings_data();
    void malformedOpenings();
    void lingerAfterAnErrorHasOneDeadline();
    void anotherUserIsRefused();
    void slowOwnerLookupHoldsUpNoOtherConnection();
    void anotherRealUserIsRefused_data();
    void anotherRealUserIsRefused();
    void capCountsEveryConnection();
    void connectionsWaitingForTheirOwnerHoldSlots();
    void idleConnectionsCannotKeepOthersOut();
    void idleTunnelIsClosed();
    void stopEndsOpenTunnels();
    void descriptorsComeBackAfterEveryPath();
    void portsWaitForDescriptorsAndListenWhenTheyReturn();

private:
    int addConfig(int ipType, int minutes, int multiply, const QString &city = QString(), const QString &pool = {});
    QString exitThrough(int port); // the address the target saw, through a new HTTP proxy connection
    // Returns the figures of one port from "/getPortStats", or an empty object when the port is
    // not listed.
    QJsonObject portStats(int port);

    QTemporaryDir home;
    // Built in initTestCase, since its host is chosen at run time.
    std::unique_ptr<FakeGateway> gateway;
    RunningEngine engine;
    // Rebuilt in init, so caps, timeouts and allowed ranges set by one test never reach the next.
    EngineSettings settings;
    OwnerStandIn owners;
    // Atomic because the engine's clock reads it wherever the engine calls it, while the test
    // thread adds to it.
    std::atomic<std::int64_t> clockOffsetMs{0};
};

void TestEnginePorts::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    TestEnvironment::isolateStandardPaths();
    // A pool host of its own in 127.0.0.0/8, so that parallel runs do not meet on port 7777.
    const quint32 r = QRandomGenerator::global()->generate();
    const std::string host = "127." + std::to_string(100 + r % 100) + '.' + std::to_string((r >> 8) % 250) + ".1";
    gateway = std::make_unique<FakeGateway>(host);
    QVERIFY(gateway->start());
}

void TestEnginePorts::init()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/oru-engine").removeRecursively();
    // The gateway's faults are reset here because failuresReachTheClient changes them and may stop
    // at a failed check before undoing them.
    owners.set({});
    gateway->setPassword("secret");
    gateway->setBalanceUsedUp(false);
    gateway->setBusy(false);
    gateway->setSilent(false);
    settings = EngineSettings();
    settings.ownerLookup = owners.seam();
    // The engine reads time through this clock, so a test can move it forward by adding to the
    // offset instead of waiting.
    settings.clock
        = [this] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(clockOffsetMs.load()); };
}

void TestEnginePorts::cleanup()
{
    engine.stop();
    // Cleared after the engine has stopped, so no lookup a test set outlives the test.
    owners.set({});
}

int TestEnginePorts::addConfig(int ipType, int minutes, int multiply, const QString &city, const QString &pool)
{
    // The pool can be replaced by another address, which the "pool unreachable" row uses.
    const QString host = pool.isEmpty() ? QString::fromStdString(gateway->host()) : pool;
    const QJsonObject record{{"name", "test"}, {"zone", "oru"}, {"country", city.isEmpty() ? "" : "US"}, {"state", ""},
        {"city", city}, {"session_time", minutes}, {"ip_type", ipType}, {"multiply", multiply},
        {"proxy_url", host + ":7777"}, {"proxy_server_region", host}};
    return engine.addProxy(record);
}

QString TestEnginePorts::exitThrough(int port)
{
    Client client(port);
    client.send(QString("GET http://127.0.0.1:%1/ip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                    .arg(gateway->httpPort())
                    .toUtf8());
    return bodyOf(client.readResponse())["ip"].toString();
}

QJsonObject TestEnginePorts::portStats(int port)
{
    // QJsonValue's operator[] reaches "data" and then "ports", giving an empty array when either
    // is missing.
    const QJsonObject reply = engine.api("/getPortStats");
    for (const QJsonValue &entry : reply["data"]["ports"].toArray()) {
        if (entry["port"].toInt() == port)
            return entry.toObject();
    }
    return {};
}

void TestEnginePorts::httpAbsoluteFormKeepsAliveAndDropsHopByHop()
{
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(2, 10, 1);
    QVERIFY(port > 0);
    Client client(port);
    QVERIFY(client.connected);
    // The client's sign-in for this proxy is for this hop only: passed on, it would reach a plain-HTTP target in
    // clear.
    const QByteArray request = QString("GET http://127.0.0.1:%1/hop?x=1 HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n"
                                       "Proxy-Authorization: Basic YWxpY2U6c2VjcmV0\r\n"
                                       "Proxy-Connection: keep-alive\r\nConnection: keep-alive, X-Drop\r\n"
                                       "X-Drop: 1\r\nKeep-Alive: 5\r\nTE: trailers\r\nX-Keep: yes\r\n\r\n")
                                   .arg(gateway->httpPort())
                                   .toUtf8();
    // Two requests on one connection, the second sent only after the first answer.
    for (int round = 0; round < 2; ++round) {
        // The same request twice on one connection; the second goes out only after the first
        // answer, which shows the connection was kept alive.
        QVERIFY(client.send(request));
        const QByteArray response = client.readResponse();
        QVERIFY2(response.startsWith("HTTP/1.1 200"), response.constData());
        const QJsonObject body = bodyOf(response);
        QVERIFY(body["ip"].toString().startsWith("127.64."));
        QCOMPARE(body["target"].toString(), QString("/hop?x=1"));
        // The gateway's body lists the header names the target received; they are lowercased and
        // split on commas here.
        const QStringList headers = body["headers"].toString().toLower().split(',');
        QVERIFY2(headers.contains("x-keep"), qPrintable(headers.join(',')));
        // X-Drop is named in Connection, so it goes together with the hop-by-hop fields, while
        // X-Keep passes.
        for (const char *name : {"x-drop", "proxy-authorization", "proxy-connection", "keep-alive", "te"})
            QVERIFY2(!headers.contains(name), name);
        // The target's fields for its own hop stay there too.
        const QByteArray head = response.left(response.indexOf("\r\n\r\n") + 2).toLower();
        QVERIFY2(head.contains("\r\nx-kept: 1\r\n"), head.constData());
        for (const char *name : {"\r\nproxy-authenticate:", "\r\nkeep-alive:", "\r\nx-session:"})
            QVERIFY2(!head.contains(name), head.constData());
    }
    const QJsonObject stats = portStats(port);
    QCOMPARE(stats["state"].toString(), QString("listening"));
    // Two requests on one connection count once: the total counts connections, and the client
    // still holds that one open.
    QCOMPARE(stats["total"].toInt(), 1);
    QCOMPARE(stats["open"].toInt(), 1);
    QVERIFY(stats["bytes_up"].toDouble() > 0 && stats["bytes_down"].toDouble() > 0);
    QVERIFY(!stats["session"].toString().isEmpty());
    // The pool saw the account, the targeting and the session in the user name.
    const std::string user = gateway->users().back();
    QVERIFY2(QString::fromStdString(user).startsWith("alice-zone-oru-session-"), user.c_str());
    QVERIFY(QString::fromStdString(user).endsWith("-sesstime-10"));
}

void TestEnginePorts::socksReachesTargets_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::newRow("domain") << domain("localhost");
    QTest::newRow("IPv4") << QByteArray("\x01\x7f\x00\x00\x01", 5);
}

void TestEnginePorts::socksReachesTargets()
{
    QFETCH(QByteArray, address);
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    Client client(port);
    // The SOCKS target is the gateway's HTTP port, which answers "/ip" with the exit it saw.
    const QByteArray reply = socksConnect(client, address, gateway->httpPort());
    QCOMPARE(reply.left(2), QByteArray("\x05\x00", 2));
    // After the handshake an origin-form request goes straight to the target.
    client.send("GET /ip HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QVERIFY(bodyOf(client.readResponse())["ip"].toString().startsWith("127.64."));
}

void TestEnginePorts::bulkTransferArrivesIntact_data()
{
    QTest::addColumn<bool>("socks");
    QTest::newRow("HTTP CONNECT") << false;
    QTest::newRow("SOCKS5") << true;
}

void TestEnginePorts::bulkTransferArrivesIntact()
{
    QFETCH(bool, socks);
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    Client client(port);
    // The same bulk test runs through a SOCKS5 tunnel or through an HTTP CONNECT tunnel to the
    // gateway's echo.
    if (socks) {
        QCOMPARE(socksConnect(client, QByteArray("\x01\x7f\x00\x00\x01", 5), gateway->echoPort()).left(2),
            QByteArray("\x05\x00", 2));
    } else {
        client.send(
            QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\nHost: 127.0.0.1:%1\r\n\r\n").arg(gateway->echoPort()).toUtf8());
        QVERIFY(client.readUntil("\r\n\r\n").startsWith("HTTP/1.1 200"));
    }
    // 64 MiB up while the echo sends it back down; the writer half-closes and the echo's close comes back.
    constexpr int kChunk = 1 << 20;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    QRandomGenerator random(42);
    // 262144 words of 32 bits fill the 1 MiB chunk, the same each run through the fixed seed.
    random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), kChunk / 4);
    QCryptographicHash sent(QCryptographicHash::Sha256);
    // The writer runs on its own thread while this thread reads, so neither direction's buffers
    // fill up and block the other.
    std::thread writer([&] {
        for (int i = 0; i < 64; ++i) {
            chunk[0] = char(i); // every chunk differs
            sent.addData(chunk);
            if (!client.send(chunk))
                break;
        }
        client.shutdownWrite();
    });
    QCryptographicHash received(QCryptographicHash::Sha256);
    qint64 total = 0;
    // Reads until readExactly returns nothing, which happens once the echo has closed after the
    // writer's half-close.
    for (;;) {
        const QByteArray part = client.readExactly(kChunk);
        if (part.isEmpty())
            break;
        received.addData(part);
        total += part.size();
    }
    writer.join();
    QCOMPARE(total, qint64(64) * kChunk);
    QCOMPARE(received.result(), sent.result());
    const QJsonObject stats = portStats(port);
    // The byte figures are at least the 67108864 payload bytes in each direction; the tunnel
    // opening adds to them.
    QVERIFY(stats["bytes_up"].toDouble() >= 64.0 * kChunk && stats["bytes_down"].toDouble() >= 64.0 * kChunk);
    QTRY_COMPARE(portStats(port)["open"].toInt(), 0); // closed on both sides after the half-closes
}

void TestEnginePorts::stickyAndRotatingSessions()
{
    QVERIFY(engine.start("alice", "secret", settings));
    // A sticky run of three ports with five-minute sessions, and a rotating port beside it.
    const int sticky = addConfig(2, 5, 3);
    const int rotating = addConfig(1, 0, 1);
    QVERIFY(sticky > 0 && rotating > 0);

    // Sticky: the same exit across connections, until the minutes run out.
    const QString first = exitThrough(sticky);
    QVERIFY(first.startsWith("127.64."));
    QCOMPARE(exitThrough(sticky), first);
    // Four minutes on, the session still holds.
    clockOffsetMs += 4 * 60 * 1000;
    QCOMPARE(exitThrough(sticky), first);
    // Another 61 seconds make 5 minutes 1 second, past the five minutes, so the next connection
    // gets a new exit.
    clockOffsetMs += 61 * 1000;
    const QString renewed = exitThrough(sticky);
    QVERIFY(renewed != first);
    QCOMPARE(exitThrough(sticky), renewed);

    // "/changeSession" renews at once, on every port of the run; each port has its own exit.
    const QString second = exitThrough(sticky + 1), third = exitThrough(sticky + 2);
    QVERIFY(second != renewed && third != renewed && second != third);
    QCOMPARE(engine.api("/changeSession", "index", "1")["code"].toInt(), 1);
    const QString switched = exitThrough(sticky);
    QVERIFY(switched != renewed);
    // The change reached the second port too, not only the first.
    QVERIFY(exitThrough(sticky + 1) != second);
    QCOMPARE(exitThrough(sticky), switched);

    // Rotating: a new exit for every connection, asked for without a session (which the pool would keep).
    const QString a = exitThrough(rotating), b = exitThrough(rotating);
    QVERIFY(a.startsWith("127.64.") && b.startsWith("127.64.") && a != b);
    const std::string user = gateway->users().back();
    // The last request was the rotating one, and its user name has no session part.
    QVERIFY2(QString::fromStdString(user).startsWith("alice-zone-oru") && user.find("-session-") == std::string::npos,
        user.c_str());
}

void TestEnginePorts::newTargetingGetsANewSession_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QJsonValue>("value");
    // This gateway keeps an exit per session name alone, as a pool may: only a new session leaves the old area.
    QTest::newRow("another city") << "city" << QJsonValue("San Diego");
    QTest::newRow("another country") << "country" << QJsonValue("CA");
    QTest::newRow("another zone") << "zone" << QJsonValue("isp");
    QTest::newRow("other minutes") << "session_time" << QJsonValue(20);
    // Changing only the name is the one row that must keep the session and its exit.
    QTest::newRow("only the name: same session") << "name" << QJsonValue("renamed");
}

void TestEnginePorts::newTargetingGetsANewSession()
{
    QFETCH(QString, field);
    QFETCH(QJsonValue, value);
    QVERIFY(engine.start("alice", "secret", settings));
    // Index 1 in the change is this configuration, since init emptied the stored ones.
    const int port = addConfig(2, 10, 1, "Los Angeles");
    const QString first = exitThrough(port);
    QVERIFY(first.startsWith("127.64."));
    // The session name from before the change, to compare with the one after it.
    const QString session = portStats(port)["session"].toString();
    const QJsonObject change{{"index", 1}, {field, value}};
    QCOMPARE(
        engine.api("/changeProxy", "config", QJsonDocument(change).toJson(QJsonDocument::Compact))["code"].toInt(), 1);
    const QString next = exitThrough(port);
    // Every field but the name changes the targeting, and so must bring a new session and a new
    // exit.
    const bool renewed = field != "name";
    QCOMPARE(next != first, renewed);
    QCOMPARE(portStats(port)["session"].toString() != session, renewed);
    QCOMPARE(exitThrough(port), next);
}

void TestEnginePorts::listenersFollowConfigurations()
{
    QVERIFY(engine.start("alice", "secret", settings));
    // A rotating run of two ports; its second port must already accept connections.
    const int port = addConfig(1, 0, 2);
    QVERIFY(Client(port + 1).connected);

    // Grown to three ports: the listeners follow the run, wherever it now lies.
    QJsonObject change{{"index", 1}, {"multiply", 3}};
    const QJsonObject changed
        = engine.api("/changeProxy", "config", QJsonDocument(change).toJson(QJsonDocument::Compact));
    QCOMPARE(changed["code"].toInt(), 1);
    // The run may move to other ports when it grows, so its new start is read from the reply.
    const int moved = changed["data"]["port"].toInt();
    for (int p = moved; p < moved + 3; ++p)
        QVERIFY2(Client(p).connected, qPrintable(QString::number(p)));

    // "/deleteProxy" takes a JSON array of indexes.
    QCOMPARE(engine.api("/deleteProxy", "index", "[1]")["code"].toInt(), 1);
    for (int p = moved; p < moved + 3; ++p)
        QVERIFY(!Client(p).connected);
    QCOMPARE(engine.api("/getPortStats")["data"].toObject()["ports"].toArray().size(), 0);

    // Stored configurations are served from the start.
    const int kept = addConfig(1, 0, 1);
    engine.stop();
    QVERIFY(!Client(kept).connected);
    QVERIFY(engine.start("alice", "secret", settings));
    QVERIFY(exitThrough(kept).startsWith("127.64."));

    // Runs wider than one batch of binding: every port listens once the answer is out, and from the start.
    const int wide = addConfig(1, 0, 300);
    QVERIFY(wide > 0);
    for (int p = wide; p < wide + 300; ++p)
        QVERIFY2(Client(p).connected, qPrintable(QString::number(p)));
    engine.stop();
    QVERIFY(engine.start("alice", "secret", settings));
    for (int p = wide; p < wide + 300; ++p)
        QVERIFY2(Client(p).connected, qPrintable(QString::number(p)));
}

void TestEnginePorts::busyPortIsReportedAndServedWhenSavedAgain()
{
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    engine.stop();
    // Another program takes the port while the engine is away.
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    QVERIFY(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(holder, 4) == 0);
    QVERIFY(engine.start("alice", "secret", settings));
    QJsonObject stats = portStats(port);
    // The stored port is reported as busy, and the error names the port.
    QCOMPARE(stats["state"].toString(), QString("busy"));
    QVERIFY(stats["last_error"].toString().contains(QString::number(port)));
    // The configuration itself stays stored even though its port could not listen.
    QCOMPARE(engine.api("/getProxyDetailList")["data"].toObject()["contact"].toObject()["proxies"].toArray().size(), 1);

    ::close(holder);
    // Saving the same configuration again with only a new name makes the engine try the port once
    // more, now that the holder has closed it.
    const QJsonObject same{{"index", 1}, {"name", "saved again"}};
    QCOMPARE(
        engine.api("/changeProxy", "config", QJsonDocument(same).toJson(QJsonDocument::Compact))["code"].toInt(), 1);
    QCOMPARE(portStats(port)["state"].toString(), QString("listening"));
    QVERIFY(exitThrough(port).startsWith("127.64."));
}

void TestEnginePorts::failuresReachTheClient_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cause");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("socksCode");
    // Each row names the fault to set up, the text the answer must contain, the HTTP status and
    // the second byte of the SOCKS reply.
    QTest::newRow("wrong password") << "password"
                                    << "account refused" << 502 << 2;
    QTest::newRow("balance used up") << "balance"
                                     << "balance used up" << 502 << 2;
    QTest::newRow("unknown city") << "city"
                                  << "unknown city atlantis" << 502 << 2;
    // Only the busy pool gets 503; the other faults get 502.
    QTest::newRow("pool busy") << "busy"
                               << "pool busy" << 503 << 1;
    QTest::newRow("pool unreachable") << "pool"
                                      << "pool unreachable" << 502 << 1;
    QTest::newRow("pool silent") << "silent"
                                 << "pool unreachable: no answer from" << 502 << 1;
    QTest::newRow("target refused") << "target"
                                    << "target refused" << 502 << 5;
}

void TestEnginePorts::failuresReachTheClient()
{
    QFETCH(QString, fault);
    QFETCH(QString, cause);
    QFETCH(int, status);
    QFETCH(int, socksCode);
    settings.upstreamTimeoutMs = 300; // how long a silent pool is waited for
    QVERIFY(engine.start("alice", "secret", settings));
    // Password and balance faults are set only for their rows; busy and silent are set on every
    // row, to false when not wanted.
    if (fault == "password")
        gateway->setPassword("changed");
    if (fault == "balance")
        gateway->setBalanceUsedUp(true);
    gateway->setBusy(fault == "busy");
    gateway->setSilent(fault == "silent");
    const int port = addConfig(1, 0, 1, fault == "city" ? "atlantis" : QString(), fault == "pool" ? "127.0.0.3" : "");
    QVERIFY(port > 0);
    // The target row aims at a port from freePort() rather than at the gateway's HTTP port.
    const int targetPort = fault == "target" ? freePort() : gateway->httpPort();

    Client http(port);
    http.send(QString("GET http://127.0.0.1:%1/ip HTTP/1.1\r\nHost: x\r\n\r\n").arg(targetPort).toUtf8());
    const QByteArray response = http.readResponse();
    // The status must lead the answer and the cause must appear in it; the engine then closes the
    // connection.
    QVERIFY2(response.startsWith(QString("HTTP/1.1 %1").arg(status).toUtf8()), response.constData());
    QVERIFY2(response.contains(cause.toUtf8()), response.constData());
    QVERIFY(http.closedByPeer());

    Client tunnel(port);
    tunnel.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n\r\n").arg(targetPort).toUtf8());
    // A CONNECT on a fresh connection must carry the same cause.
    QVERIFY(tunnel.readResponse().contains(cause.toUtf8()));

    Client socks(port);
    const QByteArray reply = socksConnect(socks, QByteArray("\x01\x7f\x00\x00\x01", 5), targetPort);
    // The SOCKS reply carries the failure only in its status byte, so the cause is read from the
    // port figures instead.
    QCOMPARE(int(reply.at(1)), socksCode);
    QVERIFY(socks.closedByPeer());
    QVERIFY(portStats(port)["last_error"].toString().contains(cause));

    // The port keeps serving once the fault is gone.
    if (fault == "password" || fault == "balance" || fault == "busy" || fault == "silent") {
        gateway->setPassword("secret");
        gateway->setBalanceUsedUp(false);
        gateway->setBusy(false);
        gateway->setSilent(false);
        QVERIFY(exitThrough(port).startsWith("127.64."));
    }
}

void TestEnginePorts::outOfDescriptorsIsALocalFault()
{
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    QVERIFY(port > 0);
    Client http(port);
    QVERIFY(http.connected);
    // Once the engine holds the client's connection, the process runs out of descriptors: the connection to the
    // pool then finds none.
    const auto clientHeld = [this] {
        const QJsonObject stats = engine.api("/getPortStats");
        return stats["data"]["open_connections"].toInt() >= 1; // the client's (the API counts apart)
    };
    // The engine must have accepted the client before the descriptors are taken, or the client's
    // own connection would be the one that fails.
    QTRY_VERIFY_WITH_TIMEOUT(clientHeld(), 20000);
    std::vector<int> held;
    // Every free descriptor slot is filled with a copy of the client's socket until dup fails.
    for (int fd; (fd = ::dup(http.fd)) >= 0;)
        held.push_back(fd);
    // EMFILE shows dup failed because the process reached its descriptor limit, not for another
    // reason.
    QCOMPARE(errno, EMFILE);
    // To answer, the engine must open a connection to the pool, for which no descriptor is left.
    http.send(QString("GET http://127.0.0.1:%1/ip HTTP/1.1\r\nHost: x\r\n\r\n").arg(gateway->httpPort()).toUtf8());
    const QByteArray response = http.readResponse();
    // The descriptors are handed back before any check, since a failed check returns at once and
    // would leave the process without any.
    for (const int fd : held)
        ::close(fd);
    // 503 with "out of local resources", and not the pool's fault: the lack is on this machine.
    QVERIFY2(response.startsWith("HTTP/1.1 503"), response.constData());
    QVERIFY2(
        response.contains("out of local resources") && !response.contains("pool unreachable"), response.constData());
    QCOMPARE(portStats(port)["last_error_kind"].toString(), QString("local-resources"));
    // Once descriptors are free again, the port serves as before.
    QVERIFY(exitThrough(port).startsWith("127.64."));
}

void TestEnginePorts::malformedOpenings_data()
{
    QTest::addColumn<QByteArray>("opening");
    // HTTP openings that cannot be served get 400, and an oversized head gets 431.
    QTest::addColumn<QByteArray>("reply"); // the start of the answer; empty: closed without one

    QTest::newRow("CONNECT without port")
        << QByteArray("CONNECT example.test HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("CONNECT port out of range")
        << QByteArray("CONNECT a.test:70000 HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("CONNECT with empty host")
        << QByteArray("CONNECT :80 HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("CONNECT to IPv6 without brackets")
        << QByteArray("CONNECT ::1:443 HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("origin-form to a proxy")
        << QByteArray("GET /ip HTTP/1.1\r\nHost: a\r\n\r\n") << QByteArray("HTTP/1.1 400");
    QTest::newRow("https absolute-form") << QByteArray("GET https://a.test/ HTTP/1.1\r\n\r\n")
                                         << QByteArray("HTTP/1.1 400");
    QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << QByteArray("HTTP/1.1 400");
    // An opening in another SOCKS version is not read as SOCKS5 and gets the HTTP refusal.
    QTest::newRow("SOCKS4") << QByteArray("\x04\x01\x00\x50\x7f\x00\x00\x01\x00", 9) << QByteArray("HTTP/1.1 400");
    // One header of 70000 characters makes the head larger than the engine will read.
    QTest::newRow("oversize head") << "GET http://a.test/ HTTP/1.1\r\nX-Big: " + QByteArray(70000, 'a') + "\r\n\r\n"
                                   << QByteArray("HTTP/1.1 431");
    // A SOCKS greeting cut short is closed without any answer.
    QTest::newRow("truncated SOCKS greeting") << QByteArray("\x05\x02\x00", 3) << QByteArray();
    // A greeting that offers no method the engine takes gets the refusing method reply.
    QTest::newRow("SOCKS without no-auth method") << QByteArray("\x05\x01\x02", 3) << QByteArray("\x05\xff", 2);
    // The greeting is accepted; the request that follows gets its four-byte failure reply.
    QTest::newRow("SOCKS BIND") << QByteArray("\x05\x01\x00\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 13)
                                << QByteArray("\x05\x00\x05\x07", 4);
    QTest::newRow("SOCKS UDP ASSOCIATE") << QByteArray("\x05\x01\x00\x05\x03\x00\x01\x7f\x00\x00\x01\x00\x50", 13)
                                         << QByteArray("\x05\x00\x05\x07", 4);
    QTest::newRow("SOCKS unknown address type")
        << QByteArray("\x05\x01\x00\x05\x01\x00\x09\x7f\x00\x00\x01\x00\x50", 13) << QByteArray("\x05\x00\x05\x08", 4);
    // A line break in a domain would break the request line of the pool's CONNECT (or start a header there).
    const QByteArray injected("a.test\r\nX");
    // The length byte is the domain's size, 9 for "a.test\r\nX", so the whole domain, line break
    // included, is read as one name.
    QTest::newRow("SOCKS domain with a line break")
        << QByteArray("\x05\x01\x00\x05\x01\x00\x03", 7) + char(injected.size()) + injected + QByteArray("\x00\x50", 2)
        << QByteArray("\x05\x00\x05\x04", 4);
    const QByteArray spaced("a.test x.test");
    // 13 bytes, space included.
    QTest::newRow("SOCKS domain with a space")
        << QByteArray("\x05\x01\x00\x05\x01\x00\x03", 7) + char(spaced.size()) + spaced + QByteArray("\x00\x50", 2)
        << QByteArray("\x05\x00\x05\x04", 4);
    // An IPv6 check that stops at a NUL would let the rest of such a domain through to the pool.
    const QByteArray nul("f::\0\r\nX", 8);
    QTest::newRow("SOCKS domain of an IPv6 address and a NUL")
        << QByteArray("\x05\x01\x00\x05\x01\x00\x03", 7) + char(nul.size()) + nul + QByteArray("\x00\x50", 2)
        << QByteArray("\x05\x00\x05\x04", 4);
    // A greeting that lists no method at all is refused like one without a usable method.
    QTest::newRow("SOCKS greeting without methods") << QByteArray("\x05\x00", 2) << QByteArray("\x05\xff", 2);
    QTest::newRow("SOCKS empty domain") << QByteArray("\x05\x01\x00\x05\x01\x00\x03\x00\x00\x50", 10)
                                        << QByteArray("\x05\x00\x05\x04", 4);
    QTest::newRow("SOCKS port 0") << QByteArray("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x00", 13)
                                  << QByteArray("\x05\x00\x05\x04", 4);
    // The request stops partway through, so only the greeting reply comes back before the close.
    QTest::newRow("SOCKS truncated request") << QByteArray("\x05\x01\x00\x05\x01\x00\x03\x20"
                                                           "ab",
        10) << QByteArray("\x05\x00", 2);
    // A request in another version after a good greeting gets nothing beyond the greeting reply.
    QTest::newRow("SOCKS wrong version in request")
        << QByteArray("\x05\x01\x00\x04\x01\x00\x01\x7f\x00\x00\x01\x00\x50", 13) << QByteArray("\x05\x00", 2);
}

void TestEnginePorts::malformedOpenings()
{
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, reply);
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    {
        Client client(port);
        client.send(opening);
        // The half-close means the engine reads end of input; a cut-short opening therefore ends
        // instead of waiting for more.
        client.shutdownWrite();
        const QByteArray answer = client.readToEnd();
        // An empty expected reply means the engine closed without sending a byte.
        if (reply.isEmpty())
            QVERIFY2(answer.isEmpty(), answer.toHex().constData());
        else
            QVERIFY2(answer.startsWith(reply), answer.left(80).toHex().constData());
    }
    // The connection must be gone from the figures, and the port must still serve a good client.
    QTRY_COMPARE(portStats(port)["open"].toInt(), 0);
    QVERIFY(exitThrough(port).startsWith("127.64."));
}

void TestEnginePorts::lingerAfterAnErrorHasOneDeadline()
{
    // After its error the port reads what the client still sends, for a while: a client that keeps sending a byte
    // now and then must not keep the connection (and its buffer) for ever.
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    Client client(port);
    // An origin-form request is an error on a proxy port: 400, and the connection then stays open
    // while the engine reads what follows.
    client.send("GET /not-absolute HTTP/1.1\r\nHost: a\r\n\r\n");
    QVERIFY(client.readResponse().startsWith("HTTP/1.1 400"));
    QCOMPARE(portStats(port)["open"].toInt(), 1);
    const int fd = client.fd;
    QTimer trickle;
    // A byte every 100 ms, sent without blocking; MSG_NOSIGNAL keeps a send after the engine's
    // close from raising SIGPIPE in the test.
    QObject::connect(&trickle, &QTimer::timeout, [fd] { ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT); });
    trickle.start(100);
    // Even with the trickle the connection must close within 15 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(portStats(port)["open"].toInt(), 0, 15000);
}

void TestEnginePorts::anotherUserIsRefused()
{
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    // The lookup names a different user for every peer.
    owners.set([](const auto &, const auto &, auto answer) { answer(currentUser() + "1"); });
    // The proxy port and the API are both checked.
    for (const int target : {port, engine.apiPort()}) {
        Client client(target);
        QVERIFY(client.connected);
        client.send("GET /getProxyList HTTP/1.1\r\n\r\n");
        // The refused connection is closed without the engine sending a byte.
        QVERIFY(client.closedByPeer()); // not a byte
    }
    owners.set({});
    // Refused connections are not counted in the port's total.
    QCOMPARE(portStats(port)["total"].toInt(), 0);
    // The real lookup finds our own sockets.
    QVERIFY(exitThrough(port).startsWith("127.64."));
}

void TestEnginePorts::slowOwnerLookupHoldsUpNoOtherConnection()
{
    // The kernel may take its time to name a peer's owner: that connection waits for it alone, and the engine
    // serves every other one meanwhile, then the one that waited.
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    // Holds the first lookup's answer; every later lookup is answered at once with the current
    // user.
    struct Held {
        std::mutex mutex;
        std::function<void(std::optional<UserId>)> answer;
        bool taken = false;
        bool has()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return bool(answer);
        }
        // The answer is taken out under the lock and called after it, so it runs at most once,
        // whether the test or the guard's destructor releases it first.
        void release()
        {
            std::function<void(std::optional<UserId>)> pending;
            {
                std::lock_guard<std::mutex> lock(mutex);
                pending.swap(answer);
            }
            if (pending)
                pending(currentUser());
        }
    };
    auto held = std::make_shared<Held>();
    owners.set([held](const auto &, const auto &, auto answer) {
        {
            std::lock_guard<std::mutex> lock(held->mutex);
            if (!held->taken) {
                held->taken = true;
                held->answer = std::move(answer);
                return;
            }
        }
        answer(currentUser());
    });
    const QByteArray list = "GET /getProxyList HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // This API client's lookup is the first, and so the one held back.
    Client waiting(engine.apiPort());
    QVERIFY(waiting.send(list));
    QTRY_VERIFY(held->has());
    // The guard answers the held lookup even when a check fails and returns early, so the engine
    // is never left waiting on it when it stops.
    struct Release {
        std::shared_ptr<Held> held;
        ~Release() { held->release(); }
    } releaseAtTheEnd{held};

    std::vector<std::unique_ptr<Client>> others;
    // Sixteen more API clients must each get a full answer while the first still waits.
    for (int i = 0; i < 16; ++i) {
        others.push_back(std::make_unique<Client>(engine.apiPort()));
        QVERIFY(others.back()->send(list));
    }
    for (auto &other : others)
        QCOMPARE(bodyOf(other->readToEnd())["code"].toInt(), 1);
    QVERIFY(exitThrough(port).startsWith("127.64."));
    // The held connection has had neither an answer nor a close.
    QVERIFY(!waiting.hasData()); // neither answered nor refused yet
    held->release();
    QCOMPARE(bodyOf(waiting.readToEnd())["code"].toInt(), 1);
}

void TestEnginePorts::anotherRealUserIsRefused_data()
{
    // Columns are the endpoint, whether the client runs as this user, and the source address.
    QTest::addColumn<bool>("api"); // the local API, or a proxy port
    QTest::addColumn<bool>("ourUser");
    QTest::addColumn<QString>("address"); // where the client connects
    QTest::newRow("API, our user") << true << true << "127.0.0.1";
    QTest::newRow("API, another user") << true << false << "127.0.0.1";
    QTest::newRow("port, our user") << false << true << "127.0.0.1";
    QTest::newRow("port, another user") << false << false << "127.0.0.1";
    QTest::newRow("port, another user, another loopback address") << false << false << "127.0.0.2";
    // Ranges open the engine to other hosts, never to this machine's other users.
    QTest::newRow("port, another user, every address allowed") << false << false << "127.0.0.1";
    QTest::newRow("API, another user, every address allowed") << true << false << "127.0.0.1";
    QTest::newRow("port, our user, every address allowed") << false << true << "127.0.0.1";
}

void TestEnginePorts::anotherRealUserIsRefused()
{
    // Through the engine's own owner lookup, with a client process that really is someone else.
    QFETCH(bool, api);
    QFETCH(bool, ourUser);
    QFETCH(QString, address);
    // The other user's id, when this process can act as one.
    const std::optional<uid_t> other = anotherUser();
    if (!ourUser && !other)
        QSKIP("only root can act as another user here");
    QVERIFY(QFile::exists(otherUserProgram()));
    // The rows whose tag ends so open the allowed ranges to every IPv4 address.
    if (QByteArray(QTest::currentDataTag()).endsWith("every address allowed")) {
        Cidr everywhere;
        QVERIFY(Cidr::parse("0.0.0.0/0", &everywhere));
        settings.allow = {everywhere};
    }
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    QVERIFY(port > 0);
    const QByteArray request = api
        ? QByteArray("GET /getProxyList HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
        : QString("GET http://127.0.0.1:%1/ip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
              .arg(gateway->httpPort())
              .toUtf8();
    // The request is sent by a process running as the chosen user, from the row's address, to the
    // API or the proxy port; a null answer would mean it could not be sent at all.
    const QByteArray answer = requestAs(ourUser ? geteuid() : *other, address, api ? engine.apiPort() : port, request);
    QVERIFY(!answer.isNull());
    if (ourUser) {
        QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.constData());
        if (!api)
            QVERIFY(bodyOf(answer)["ip"].toString().startsWith("127.64."));
    } else {
        // Another user's connection is closed without a byte on every row, whatever address or
        // range is allowed.
        QVERIFY2(answer.isEmpty(), answer.constData()); // closed without a byte
    }
    // Only a proxy request by this user goes through the port; API requests and refused ones leave
    // the total at zero.
    QCOMPARE(portStats(port)["total"].toInt(), api || !ourUser ? 0 : 1);
}

void TestEnginePorts::capCountsEveryConnection()
{
    // Three connections at most, for all peers and for one peer alike.
    settings.maxConnections = 3;
    settings.maxConnectionsPerPeer = 3;
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    // A client that asks for a large answer and never reads it, and an open tunnel.
    Client slow(port);
    // Asks for 64 MiB (67108864 bytes) and never reads, so the engine keeps writing on this
    // connection.
    slow.send(
        QString("GET http://127.0.0.1:%1/big?67108864 HTTP/1.1\r\nHost: x\r\n\r\n").arg(gateway->httpPort()).toUtf8());
    Client tunnel(port);
    tunnel.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n\r\n").arg(gateway->echoPort()).toUtf8());
    QVERIFY(tunnel.readUntil("\r\n\r\n").startsWith("HTTP/1.1 200"));
    // More than 1 MiB has gone down, so the slow connection is busy moving data, not idle.
    QTRY_VERIFY(portStats(port)["bytes_down"].toDouble() > 1024 * 1024); // the answer is under way
    Client third(port);
    third.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n\r\n").arg(gateway->echoPort()).toUtf8());
    // The third tunnel takes the last of the three slots.
    QVERIFY(third.readUntil("\r\n\r\n").startsWith("HTTP/1.1 200"));

    // All three slots are busy: the next one is closed at once, and counted.
    Client refused(port);
    refused.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n\r\n").arg(gateway->echoPort()).toUtf8());
    // With every slot busy, the fourth connection is closed.
    QVERIFY(refused.closedByPeer());
    // The third client half-closes and reads to the end, freeing its slot, so two connections stay
    // open.
    third.shutdownWrite();
    third.readToEnd();
    QTRY_COMPARE(portStats(port)["open"].toInt(), 2);
    const QJsonObject data = engine.api("/getPortStats")["data"].toObject();
    // The refused connection is counted, and the cap is reported as set.
    QVERIFY(data["refused_connections"].toInt() >= 1);
    QCOMPARE(data["max_connections"].toInt(), 3);
}

void TestEnginePorts::connectionsWaitingForTheirOwnerHoldSlots()
{
    // A connection whose owner the kernel has not named yet holds its socket all the while: it counts against the
    // cap (and so against the descriptors) from accept on, and, having said nothing, is the first to go when a
    // newcomer needs its slot.
    settings.maxConnections = 2;
    settings.maxConnectionsPerPeer = 2;
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    QVERIFY(port > 0);
    // Keeps every held answer until the test releases them all.
    struct Held {
        std::mutex mutex;
        std::vector<PeerAccess::Answer> answers;
        std::size_t count()
        {
            std::lock_guard<std::mutex> lock(mutex);
            return answers.size();
        }
        void releaseAll()
        {
            std::vector<PeerAccess::Answer> pending;
            {
                std::lock_guard<std::mutex> lock(mutex);
                pending.swap(answers);
            }
            for (auto &answer : pending)
                answer(currentUser());
        }
    };
    auto held = std::make_shared<Held>();
    // The proxy port's lookups wait until released; the API's are answered at once.
    owners.set([held, port](const auto &, const auto &local, auto answer) {
        if (local.port() != port)
            return answer(currentUser());
        std::lock_guard<std::mutex> lock(held->mutex);
        held->answers.push_back(std::move(answer));
    });
    struct Release {
        std::shared_ptr<Held> held;
        ~Release() { held->releaseAll(); }
    } releaseAtTheEnd{held};

    Client first(port);
    QTRY_COMPARE(held->count(), std::size_t(1));
    Client second(port);
    QTRY_COMPARE(held->count(), std::size_t(2));
    // Both waiting connections are counted open before their owners are known.
    QCOMPARE(engine.api("/getPortStats")["data"].toObject()["open_connections"].toInt(), 2);
    // A third connection on a cap of two makes the engine close one of the waiting ones.
    Client third(port);
    QVERIFY(first.closedByPeer());
    // The third connection's lookup is held too, making three answers waiting, the closed one's
    // among them.
    QTRY_COMPARE(held->count(), std::size_t(3));

    // Once their owners are known the two that kept their slots are served; the one closed meanwhile is not.
    held->releaseAll();
    for (Client *client : {&second, &third}) {
        client->send(QString("GET http://127.0.0.1:%1/ip HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
                         .arg(gateway->httpPort())
                         .toUtf8());
        QVERIFY(bodyOf(client->readResponse())["ip"].toString().startsWith("127.64."));
    }
    // Only the two served connections count in the total.
    QCOMPARE(portStats(port)["total"].toInt(), 2);
}

void TestEnginePorts::idleConnectionsCannotKeepOthersOut()
{
    settings.maxConnections = 4;
    settings.maxConnectionsPerPeer = 4;
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    std::vector<std::unique_ptr<Client>> idle;
    // Four idle connections take every slot of the cap.
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<Client>(port));
        QVERIFY(idle.back()->connected);
    }
    // Three requests must still get through, so idle connections give up their slots to the
    // newcomers.
    for (int round = 0; round < 3; ++round)
        QVERIFY(exitThrough(port).startsWith("127.64."));
    // The oldest idle connection is the one that was closed.
    QVERIFY(idle.front()->closedByPeer());
}

void TestEnginePorts::idleTunnelIsClosed()
{
    // A tunnel is allowed one second without traffic.
    settings.idleTunnelSeconds = 1;
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    Client client(port);
    client.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n\r\n").arg(gateway->echoPort()).toUtf8());
    QVERIFY(client.readUntil("\r\n\r\n").startsWith("HTTP/1.1 200"));
    client.send("ping");
    // The echo's answer shows the tunnel works before the silence starts.
    QCOMPARE(client.readExactly(4), QByteArray("ping"));
    // Then silence: the engine closes the tunnel by itself.
    QVERIFY(client.closedByPeer());
    QTRY_COMPARE(portStats(port)["open"].toInt(), 0);
}

void TestEnginePorts::stopEndsOpenTunnels()
{
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    Client tunnel(port);
    tunnel.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n\r\n").arg(gateway->echoPort()).toUtf8());
    QVERIFY(tunnel.readUntil("\r\n\r\n").startsWith("HTTP/1.1 200"));
    Client waiting(port); // has not said anything yet
    QVERIFY(waiting.connected);
    engine.stop();
    QVERIFY(tunnel.closedByPeer());
    QVERIFY(waiting.closedByPeer());
    // After the stop the API port no longer accepts.
    QVERIFY(!Client(engine.apiPort()).connected);
}

namespace
{
int openDescriptors()
{
    // Every entry of the process's fd directory is one open descriptor of the test process, the
    // engine's included.
    return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}
} // namespace

void TestEnginePorts::descriptorsComeBackAfterEveryPath()
{
    QVERIFY(engine.start("alice", "secret", settings));
    const int port = addConfig(1, 0, 1);
    const int refusedTarget = freePort();
    // Six connections to the port each round: an HTTP request, a SOCKS request, a refused target,
    // an unsupported SOCKS command, a client gone mid-greeting and one gone with its tunnel open;
    // then an API call.
    const auto everyPath = [&] {
        exitThrough(port);
        {
            Client socks(port);
            socksConnect(socks, domain("localhost"), gateway->httpPort());
            socks.send("GET /ip HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
            socks.readToEnd();
        }
        {
            Client failed(port);
            failed.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n\r\n").arg(refusedTarget).toUtf8());
            failed.readToEnd();
        }
        {
            Client malformed(port);
            malformed.send(QByteArray("\x05\x01\x00\x05\x02\x00\x01\x7f\x00\x00\x01\x00\x50", 13));
            malformed.readToEnd();
        }
        {
            Client abandoned(port); // goes away mid-greeting
            abandoned.send(QByteArray("\x05\x02", 2));
        }
        {
            Client halfway(port); // goes away while its tunnel stands
            halfway.send(QString("CONNECT 127.0.0.1:%1 HTTP/1.1\r\n\r\n").arg(gateway->echoPort()).toUtf8());
            halfway.readUntil("\r\n\r\n");
        }
        engine.api("/getProxyList");
    };
    everyPath(); // first use sets up what stays (resolver, timers)
    QTRY_COMPARE(portStats(port)["open"].toInt(), 0);
    // The count is taken after the first round has set up what stays, so later rounds must add
    // nothing.
    const int before = openDescriptors();
    for (int round = 0; round < 20; ++round)
        everyPath();
    QTRY_COMPARE(portStats(port)["open"].toInt(), 0);
    // Descriptors may need a moment to close, so the count is retried until it is no higher than
    // before.
    QTRY_VERIFY2(openDescriptors() <= before, qPrintable(QString("%1 > %2").arg(openDescriptors()).arg(before)));
    // 21 rounds of 6 connections to the port, 126 in all; the API call does not count.
    QCOMPARE(portStats(port)["total"].toInt(), 21 * 6);
}

void TestEnginePorts::portsWaitForDescriptorsAndListenWhenTheyReturn()
{
    // The host takes the process's descriptors behind the engine's back: a change is stored, but its ports have
    // nothing to listen with. They are told as waiting, not as another program's, and listen by themselves once a
    // connection closes after descriptors came back (the timed retry is put off, so that the test sees the wait).
    settings.descriptorRetry = std::chrono::hours(1);
    QVERIFY(engine.start("alice", "secret", settings));
    const int first = addConfig(1, 0, 1);
    QVERIFY(first > 0);
    // Every peer is answered at once as this user.
    owners.set([](const auto &, const auto &, auto answer) { answer(currentUser()); });
    // Room for the request (the client's socket and the engine's) and for saving the account file.
    ScarceDescriptors scarce(6);
    // Only the room left on purpose is free before the change is made.
    QVERIFY(scarce.full());
    const QString host = QString::fromStdString(gateway->host());
    // A rotating run of ten ports, added while the process is short of descriptors.
    const QJsonObject record{{"name", "scarce"}, {"zone", "oru"}, {"session_time", 0}, {"ip_type", 1}, {"multiply", 10},
        {"proxy_url", host + ":7777"}, {"proxy_server_region", host}};
    const QJsonObject added
        = engine.api("/addProxy", "config", QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    // The figures are read while descriptors are still short, so they show the waiting ports.
    const QJsonObject stats = engine.api("/getPortStats")["data"].toObject();
    // Descriptors are handed back before any check, since a failed check would return with the
    // process starved.
    scarce.release();
    QCOMPARE(added["code"].toInt(), 1);
    QVERIFY2(added["msg"].toString().contains("wait for file descriptors"), qPrintable(added["msg"].toString()));
    const int runStart = added["data"]["port"].toInt();
    int waiting = 0;
    // Ports below the new run's start belong to the first configuration.
    for (const QJsonValue &entry : stats["ports"].toArray()) {
        if (entry["port"].toInt() < runStart)
            continue;
        const QString state = entry["state"].toString();
        // Each port of the new run either listens or waits; none is reported as taken by another
        // program.
        QVERIFY2(state == "listening" || state == "waiting", qPrintable(state + ": " + entry["last_error"].toString()));
        if (state == "waiting") {
            ++waiting;
            QCOMPARE(entry["last_error_kind"].toString(), QString("descriptors"));
        }
    }
    QVERIFY(waiting > 0);
    // The waiting count in the descriptor figures matches the ports seen waiting.
    QCOMPARE(stats["descriptors"].toObject()["ports_waiting"].toInt(), waiting);

    // A connection that closes tells the ports that descriptors may be free.
    {
        // Opening and closing one connection on the first configuration's port is what wakes the
        // waiting ports.
        Client passing(first);
        QVERIFY(passing.connected);
    }
    const auto allListen = [&] {
        int listening = 0;
        for (const QJsonValue &entry : engine.api("/getPortStats")["data"].toObject()["ports"].toArray())
            listening += entry["port"].toInt() >= runStart && entry["state"] == "listening" ? 1 : 0;
        // All ten ports of the new run must listen.
        return listening == 10;
    };
    QTRY_VERIFY_WITH_TIMEOUT(allListen(), 20000);
    // The wait leaves no error kind behind once the port listens.
    QCOMPARE(portStats(runStart)["last_error_kind"].toString(), QString());
    // The run's last port serves like the others.
    QVERIFY(exitThrough(runStart + 9).startsWith("127.64."));
}

QTEST_GUILESS_MAIN(TestEnginePorts)
#include "tst_engineports.moc"
