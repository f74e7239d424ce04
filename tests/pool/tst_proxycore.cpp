// The socket side of the proxy core that the engine and the pool gateway share: the tunnel relay, connecting,
// the lingering close and the accept loop, each on a real loopback connection. The code under test runs on an
// event loop of its own; the test holds the far ends as plain blocking sockets.
#include "deadline.h"
#include "lingerclose.h"
#include "listener.h"
#include "socketconnect.h"
#include "tunnelrelay.h"

#include <QtTest>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace
{
// An event loop on a thread of its own, as the engine and the gateway run theirs.
class Loop
{
public:
    Loop()
        : work(asio::make_work_guard(io))
        , thread([this] { io.run(); })
    {
    }
    ~Loop()
    {
        work.reset();
        io.stop();
        thread.join();
    }
    asio::io_context io;

private:
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
};

// A plain blocking socket for the test's end; its time-outs only keep a broken relay from hanging the test.
class FarEnd
{
public:
    explicit FarEnd(int descriptor = -1)
        : fd(descriptor)
    {
        if (fd < 0)
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval limit{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    }
    ~FarEnd() { close(); }
    FarEnd(const FarEnd &) = delete;
    FarEnd &operator=(const FarEnd &) = delete;

    bool connectTo(const tcp::endpoint &endpoint)
    {
        return ::connect(fd, endpoint.data(), socklen_t(endpoint.size())) == 0;
    }
    tcp::endpoint localEndpoint() const
    {
        sockaddr_in address{};
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
        return tcp::endpoint(asio::ip::address_v4(ntohl(address.sin_addr.s_addr)), ntohs(address.sin_port));
    }
    bool sendAll(const std::string &bytes)
    {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            done += std::size_t(sent);
        }
        return true;
    }
    // Reads until n bytes came, or the end, or an error; ended tells whether the peer closed cleanly.
    std::string read(std::size_t n, bool *ended = nullptr)
    {
        std::string bytes;
        char chunk[64 * 1024];
        while (bytes.size() < n) {
            const ssize_t received = ::recv(fd, chunk, std::min(sizeof(chunk), n - bytes.size()), 0);
            if (received <= 0) {
                if (ended)
                    *ended = received == 0;
                return bytes;
            }
            bytes.append(chunk, std::size_t(received));
        }
        return bytes;
    }
    void shutdownSend() { ::shutdown(fd, SHUT_WR); }
    void shutdownBoth() { ::shutdown(fd, SHUT_RDWR); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    int fd = -1;
};

// One loopback connection: its near end belongs to the loop (for the code under test), its far end to the test.
struct Connection {
    tcp::socket near;
    std::unique_ptr<FarEnd> far;
};

Connection connection(asio::io_context &io)
{
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto far = std::make_unique<FarEnd>();
    far->connectTo(acceptor.local_endpoint());
    return {acceptor.accept(), std::move(far)};
}

std::string randomBytes(std::size_t n)
{
    std::mt19937 generator{unsigned(n)};
    std::string bytes(n, '\0');
    for (char &c : bytes)
        c = char(generator());
    return bytes;
}

class Counting : public TunnelObserver
{
public:
    std::size_t allowance() override
    {
        const std::int64_t left = budget.load();
        return left < 0 ? std::numeric_limits<std::size_t>::max() : std::size_t(left);
    }
    void read(std::size_t bytes) override
    {
        if (budget.load() >= 0)
            budget -= std::int64_t(bytes);
    }
    void delivered(Way way, std::size_t bytes) override { (way == Way::Up ? up : down) += bytes; }
    void closing() override { ++ended; }

    std::atomic<std::int64_t> budget{-1}; // below 0: no limit
    std::atomic<std::size_t> up{0}, down{0};
    std::atomic<int> ended{0};
};

// Pipe ends this process holds now, two per pipe.
int pipeEnds()
{
    int count = 0;
    const QDir folder(QStringLiteral("/proc/self/fd"));
    for (const QString &name : folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (QFile::symLinkTarget(folder.filePath(name)).contains(QStringLiteral("pipe:")))
            ++count;
    }
    return count;
}

// Sees how many pipe ends the relay holds whenever it has moved a chunk.
class WatchingPipes : public Counting
{
public:
    void delivered(Way way, std::size_t bytes) override
    {
        Counting::delivered(way, bytes);
        peak = std::max(peak.load(), pipeEnds() - baseline);
    }
    int baseline = pipeEnds();
    std::atomic<int> peak{0};
};

// The lowest descriptor number that is free: a limit there leaves the process no new descriptor.
rlim_t lowestFreeDescriptor()
{
    const int probe = ::dup(0);
    ::close(probe);
    return rlim_t(probe);
}

// Lowers the descriptor limit for its lifetime, so that pipe2, accept and socket fail with EMFILE.
class NoNewDescriptors
{
public:
    NoNewDescriptors()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit tight = saved;
        tight.rlim_cur = lowestFreeDescriptor();
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    ~NoNewDescriptors() { lift(); }
    void lift() { ::setrlimit(RLIMIT_NOFILE, &saved); }

private:
    rlimit saved{};
};
} // namespace

class ProxyCoreTest : public QObject
{
    Q_OBJECT
private slots:
    void relaysBothWaysAndPassesHalfClose_data();
    void relaysBothWaysAndPassesHalfClose();
    void handshakeBytesGoFirst();
    void readsNoMoreThanAllowed();
    void idleTunnelCloses();
    void bulkGoesOnWithoutPipes();
    void pipesStayWithinTheirAllowance_data();
    void pipesStayWithinTheirAllowance();
    void lingerKeepsTheReply_data();
    void lingerKeepsTheReply();
    void deadlineFiresItsLatestSettingOnly();
    void connectTellsTheOutcome();
    void failedAcceptIsRetried();

private:
    struct Tunnel {
        std::unique_ptr<FarEnd> client, origin;
        std::shared_ptr<Counting> counts;
    };
    Tunnel startTunnel(Loop &loop, TunnelRelay::Options options, std::string toTarget = {}, std::string toClient = {})
    {
        Connection client = connection(loop.io);
        Connection origin = connection(loop.io);
        auto counts = std::make_shared<Counting>();
        auto relay = std::make_shared<TunnelRelay>(std::move(client.near), std::move(origin.near), counts, options);
        asio::post(loop.io, [relay, toTarget, toClient] { relay->start(toTarget, toClient); });
        return {std::move(client.far), std::move(origin.far), counts};
    }
};

void ProxyCoreTest::relaysBothWaysAndPassesHalfClose_data()
{
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("pipeSize");
    QTest::newRow("a few bytes") << 5 << 0;
    QTest::newRow("one buffer") << 64 * 1024 << 0;
    QTest::newRow("bulk, spliced") << 8 * 1024 * 1024 << 0;
    QTest::newRow("bulk, big pipes") << 8 * 1024 * 1024 << (1 << 20);
}

void ProxyCoreTest::relaysBothWaysAndPassesHalfClose()
{
    QFETCH(int, bytes);
    QFETCH(int, pipeSize);
    Loop loop;
    TunnelRelay::Options options;
    options.pipeSize = pipeSize;
    Tunnel tunnel = startTunnel(loop, options);

    const std::string upload = randomBytes(std::size_t(bytes));
    std::thread sender([&] { tunnel.client->sendAll(upload); });
    const std::string arrived = tunnel.origin->read(upload.size());
    sender.join();
    QVERIFY(arrived == upload);

    const std::string download = randomBytes(std::size_t(bytes) + 1);
    std::thread answerer([&] { tunnel.origin->sendAll(download); });
    const std::string answered = tunnel.client->read(download.size());
    answerer.join();
    QVERIFY(answered == download);
    QTRY_COMPARE(tunnel.counts->up.load(), upload.size());
    QTRY_COMPARE(tunnel.counts->down.load(), download.size());

    // The client has said all: the origin learns it and may still answer.
    tunnel.client->shutdownSend();
    bool ended = false;
    QCOMPARE(tunnel.origin->read(1, &ended), std::string());
    QVERIFY(ended);
    QVERIFY(tunnel.origin->sendAll("late answer"));
    QCOMPARE(tunnel.client->read(11), std::string("late answer"));
    QCOMPARE(tunnel.counts->ended.load(), 0);
    tunnel.origin->shutdownSend();
    QCOMPARE(tunnel.client->read(1, &ended), std::string());
    QVERIFY(ended);
    QTRY_COMPARE(tunnel.counts->ended.load(), 1);
}

void ProxyCoreTest::handshakeBytesGoFirst()
{
    Loop loop;
    Tunnel tunnel = startTunnel(loop, {}, "GET / HTTP/1.1\r\n", "early answer");
    QVERIFY(tunnel.client->sendAll("Host: x\r\n\r\n"));
    QCOMPARE(tunnel.origin->read(27), std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    QCOMPARE(tunnel.client->read(12), std::string("early answer"));
    QTRY_COMPARE(tunnel.counts->up.load(), std::size_t(27));
    QTRY_COMPARE(tunnel.counts->down.load(), std::size_t(12));
}

void ProxyCoreTest::readsNoMoreThanAllowed()
{
    // A balance of 100,000 bytes: the target gets exactly those, then the tunnel ends.
    Loop loop;
    Connection client = connection(loop.io);
    Connection origin = connection(loop.io);
    auto counts = std::make_shared<Counting>();
    counts->budget = 100000;
    auto relay = std::make_shared<TunnelRelay>(std::move(client.near), std::move(origin.near), counts,
        TunnelRelay::Options{std::chrono::minutes(1), {}, 1 << 20, nullptr});
    asio::post(loop.io, [relay] { relay->start(); });

    std::thread sender([&] { client.far->sendAll(randomBytes(4 * 1024 * 1024)); });
    bool ended = false;
    const std::string arrived = origin.far->read(4 * 1024 * 1024, &ended);
    client.far->shutdownBoth(); // a sender still blocked stops here
    sender.join();
    QCOMPARE(arrived.size(), std::size_t(100000));
    QVERIFY(ended);
    QTRY_COMPARE(counts->ended.load(), 1);
    QCOMPARE(counts->up.load(), std::size_t(100000));
}

void ProxyCoreTest::idleTunnelCloses()
{
    Loop loop;
    TunnelRelay::Options options;
    options.idle = std::chrono::milliseconds(100);
    Tunnel tunnel = startTunnel(loop, options);
    bool ended = false;
    QCOMPARE(tunnel.client->read(1, &ended), std::string());
    QVERIFY(ended);
    QTRY_COMPARE(tunnel.counts->ended.load(), 1);
}

void ProxyCoreTest::bulkGoesOnWithoutPipes()
{
    // Out of descriptors in the middle of a tunnel: the pipe that a bulk stream would take cannot be made, and
    // the buffer carries the stream instead of the tunnel ending.
    Loop loop;
    Tunnel tunnel = startTunnel(loop, {});
    QVERIFY(tunnel.client->sendAll("x"));
    QCOMPARE(tunnel.origin->read(1), std::string("x"));
    const std::string upload = randomBytes(4 * 1024 * 1024);
    std::string arrived;
    {
        NoNewDescriptors limit;
        std::thread sender([&] { tunnel.client->sendAll(upload); });
        arrived = tunnel.origin->read(upload.size());
        sender.join();
    }
    QVERIFY(arrived == upload);
    QCOMPARE(tunnel.counts->ended.load(), 0);
}

void ProxyCoreTest::pipesStayWithinTheirAllowance_data()
{
    QTest::addColumn<int>("allowed"); // pipes the tunnel may hold; below 0: no allowance
    QTest::addColumn<int>("mostEnds"); // pipe ends it may hold at once
    QTest::addColumn<bool>("spliced"); // whether it must have used a pipe
    QTest::newRow("no allowance: a pipe each way") << -1 << 4 << true;
    QTest::newRow("one pipe for two bulk streams") << 1 << 2 << true;
    QTest::newRow("none: the buffer carries both") << 0 << 0 << false;
}

void ProxyCoreTest::pipesStayWithinTheirAllowance()
{
    // Bulk both ways at once: each way would splice through a pipe of its own, but never takes one beyond what
    // its owner allows, and gives back what it took.
    QFETCH(int, allowed);
    QFETCH(int, mostEnds);
    QFETCH(bool, spliced);
    Loop loop;
    Connection client = connection(loop.io);
    Connection origin = connection(loop.io);
    auto watch = std::make_shared<WatchingPipes>();
    TunnelRelay::Options options;
    if (allowed >= 0)
        options.pipes = std::make_shared<PipeAllowance>(allowed);
    auto relay = std::make_shared<TunnelRelay>(std::move(client.near), std::move(origin.near), watch, options);
    asio::post(loop.io, [relay] { relay->start(); });

    const std::string upload = randomBytes(8 * 1024 * 1024);
    const std::string download = randomBytes(8 * 1024 * 1024 + 1);
    std::thread uploader([&] { client.far->sendAll(upload); });
    std::thread downloader([&] { origin.far->sendAll(download); });
    std::string answered;
    std::thread reader([&] { answered = client.far->read(download.size()); });
    const std::string arrived = origin.far->read(upload.size());
    reader.join();
    uploader.join();
    downloader.join();
    QVERIFY(arrived == upload);
    QVERIFY(answered == download);
    QVERIFY2(watch->peak <= mostEnds, qPrintable(QString::number(watch->peak)));
    if (spliced)
        QVERIFY2(watch->peak >= 2, qPrintable(QString::number(watch->peak)));

    client.far->shutdownSend();
    origin.far->shutdownSend();
    QTRY_COMPARE(watch->ended.load(), 1);
    if (options.pipes)
        QCOMPARE(options.pipes->held(), 0);
    QCOMPARE(pipeEnds(), watch->baseline);
}

void ProxyCoreTest::lingerKeepsTheReply_data()
{
    QTest::addColumn<bool>("clientCloses");
    QTest::addColumn<bool>("clientKeepsSending");
    QTest::newRow("client closes after the reply") << true << false;
    QTest::newRow("silent client, deadline ends it") << false << false;
    QTest::newRow("client that keeps sending, deadline ends it") << false << true;
}

void ProxyCoreTest::lingerKeepsTheReply()
{
    // The client sent more than was read before the refusal: a plain close would reset the connection, and the
    // reset could overtake the reply.
    QFETCH(bool, clientCloses);
    QFETCH(bool, clientKeepsSending);
    Loop loop;
    Connection peer = connection(loop.io);
    QVERIFY(peer.far->sendAll(std::string(100000, 'q')));
    auto socket = std::make_shared<tcp::socket>(std::move(peer.near));
    auto deadline = std::make_shared<Deadline>(loop.io.get_executor());
    auto reply = std::make_shared<std::string>("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    std::atomic<int> done{0};
    const auto wait = clientCloses ? std::chrono::minutes(5) : std::chrono::milliseconds(200);
    asio::post(loop.io, [&, socket, deadline, reply] {
        asio::async_write(*socket, asio::buffer(*reply), [&, socket, deadline, reply](auto, std::size_t) {
            lingerClose(*socket, *deadline, std::chrono::steady_clock::now() + wait, socket, [&, socket] {
                socket->close();
                ++done;
            });
        });
    });
    QCOMPARE(peer.far->read(reply->size()), *reply);
    if (clientCloses) {
        peer.far->close();
    } else if (clientKeepsSending) {
        // Each byte it sends is read; a deadline that started again with every byte would never come.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (peer.far->sendAll("q") && std::chrono::steady_clock::now() < bound) { }
        QVERIFY(std::chrono::steady_clock::now() < bound);
    } else {
        bool ended = false;
        QCOMPARE(peer.far->read(1, &ended), std::string());
        QVERIFY(ended);
    }
    QTRY_COMPARE(done.load(), 1);
}

void ProxyCoreTest::deadlineFiresItsLatestSettingOnly()
{
    Loop loop;
    auto moved = std::make_shared<Deadline>(loop.io.get_executor());
    auto cancelled = std::make_shared<Deadline>(loop.io.get_executor());
    std::atomic<int> first{0}, latest{0}, afterCancel{0};
    asio::post(loop.io, [&, moved, cancelled] {
        moved->expiresAfter(std::chrono::milliseconds(0), [&] { ++first; });
        moved->expiresAfter(std::chrono::milliseconds(50), [&] { ++latest; });
        cancelled->expiresAfter(std::chrono::milliseconds(0), [&] { ++afterCancel; });
        cancelled->cancel();
    });
    // Both earlier settings were due before the latest one.
    QTRY_COMPARE(latest.load(), 1);
    QCOMPARE(first.load(), 0);
    QCOMPARE(afterCancel.load(), 0);
}

void ProxyCoreTest::connectTellsTheOutcome()
{
    Loop loop;
    // A port that nobody serves: taken from a listener that is closed again.
    tcp::endpoint closed;
    {
        tcp::acceptor probe(loop.io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
        closed = probe.local_endpoint();
    }
    tcp::acceptor listening(loop.io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket refusedSocket(loop.io), connectedSocket(loop.io);
    std::atomic<int> outcomes{0};
    boost::system::error_code refused, connected;
    const auto source = asio::ip::make_address("127.0.0.77");
    asio::post(loop.io, [&] {
        connectSocket(refusedSocket, closed, std::nullopt, [&](const boost::system::error_code &error) {
            refused = error;
            ++outcomes;
        });
        connectSocket(connectedSocket, listening.local_endpoint(), source, [&](const boost::system::error_code &error) {
            connected = error;
            ++outcomes;
        });
    });
    QTRY_COMPARE(outcomes.load(), 2);
    QCOMPARE(refused, boost::system::error_code(asio::error::connection_refused));
    QVERIFY2(!connected, connected.message().c_str());
    tcp::endpoint peer;
    tcp::socket accepted = listening.accept(peer);
    QCOMPARE(QString::fromStdString(peer.address().to_string()), QString("127.0.0.77"));
    std::atomic<bool> released{false};
    asio::post(loop.io, [&] {
        refusedSocket.close();
        connectedSocket.close();
        released = true;
    });
    QTRY_VERIFY(released.load());
}

void ProxyCoreTest::failedAcceptIsRetried()
{
    // Out of descriptors: the connection stays queued, the failure is told, and it is accepted once a
    // descriptor is free again, with its peer's address.
    Loop loop;
    auto acceptor = std::make_shared<tcp::acceptor>(loop.io);
    QVERIFY(!listenOn(*acceptor, tcp::endpoint(asio::ip::address_v4::loopback(), 0), {}));
    std::atomic<int> failures{0}, accepted{0};
    tcp::endpoint peer;
    auto kept = std::make_shared<std::vector<tcp::socket>>();
    FarEnd client;
    {
        NoNewDescriptors limit;
        asio::post(loop.io, [&, acceptor, kept] {
            acceptConnections(
                acceptor, std::chrono::milliseconds(20),
                [&, kept](tcp::socket socket, const tcp::endpoint &from) {
                    peer = from;
                    kept->push_back(std::move(socket));
                    ++accepted;
                },
                [&](const boost::system::error_code &error) {
                    if (error == asio::error::no_descriptors)
                        ++failures;
                });
        });
        QVERIFY(client.connectTo(acceptor->local_endpoint()));
        QTRY_VERIFY(failures.load() > 0);
        QCOMPARE(accepted.load(), 0);
    }
    QTRY_COMPARE(accepted.load(), 1);
    QCOMPARE(peer, client.localEndpoint());
    asio::post(loop.io, [acceptor, kept] {
        acceptor->close();
        kept->clear();
    });
}

QTEST_GUILESS_MAIN(ProxyCoreTest)
#include "tst_proxycore.moc"
