// Peers that try to steer the traffic: a target that says more than it was asked, or never ends a line, and a client
// that does the same with its request. One table, run through a port of a running engine (absolute-form) and
// against the pool gateway directly. Each row says what the client gets, and that the next request, to the same
// host and to another one, gets its own real answer (on the same connection when it stays open). Rows that feed
// endless input also bound the proxy's memory (its peak resident size) and its CPU time while the client waits.
// Through a tunnel (CONNECT, SOCKS5) the same endless input passes on untouched, within the same bounds.
#include "chainedport.h"
#include "loopbackacceptor.h"
#include "watchdog.h"

#include <QTest>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace
{
constexpr std::size_t kEndless = 128u << 20; // what endless input sends at most, unless it is cut off first
constexpr int kPatienceSeconds = 10; // a client waits this long for an answer or a close (the idle times are longer)
constexpr double kPeakGrowthMiB = 48;
constexpr double kCpuSeconds = 5;

// ---- figures of a process, from /proc ----

double statusMiB(qint64 pid, const std::string &key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0)
            return std::stod(line.substr(key.size() + 1)) / 1024.0; // kB
    }
    return -1;
}

// The peak resident size starts again from the present one.
void resetPeak(qint64 pid)
{
    std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

double cpuSeconds(qint64 pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) // user and system time
            ticks += std::stod(field);
    }
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// Sends everything, or stops at the first failure or after the socket's send time-out.
bool sendAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= std::size_t(sent);
    }
    return true;
}

// Sends filler over and over, up to kEndless bytes or until the peer stops taking it.
void sendEndless(int fd, const std::string &filler)
{
    std::string block;
    while (block.size() < 64 * 1024)
        block += filler;
    for (std::size_t sent = 0; sent < kEndless; sent += block.size()) {
        if (!sendAll(fd, block.data(), block.size()))
            return;
    }
}

void setSendTimeout(int fd)
{
    timeval timeout{kPatienceSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// An origin on loopback. "/hostile" gets the scripted bytes, "/sink" is read until the peer closes and never
// answered, and any other path gets a real answer that names the path and the origin.
class HostileOrigin
{
public:
    struct Script {
        Script(std::string answer = {}, std::string filler = {}, bool closeAfter = false)
            : answer(std::move(answer))
            , filler(std::move(filler))
            , closeAfter(closeAfter)
        {
        }
        std::string answer; // written at once
        std::string filler; // then this, endlessly (empty: nothing)
        bool closeAfter = false; // closes once it said all; else serves the next request of the connection
    };

    explicit HostileOrigin(std::string name)
        : name(std::move(name))
    {
        acceptor.start([this](int fd) {
            std::lock_guard<std::mutex> lock(mutex);
            open.push_back(fd);
            threads.emplace_back([this, fd] { serve(fd); });
        });
        port = acceptor.port;
    }

    ~HostileOrigin()
    {
        acceptor.stop();
        dropConnections();
        for (std::thread &thread : threads)
            thread.join();
    }

    void script(Script next)
    {
        std::lock_guard<std::mutex> lock(mutex);
        current = std::move(next);
    }

    // Ends every connection (a proxy that spins on one of them stops with it).
    void dropConnections()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const int fd : open)
            ::shutdown(fd, SHUT_RDWR);
    }

    quint16 port = 0;

private:
    void serve(int fd)
    {
        setSendTimeout(fd);
        std::string buffered;
        char data[16384];
        for (;;) {
            std::size_t end;
            while ((end = buffered.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = buffered.size() > (256u << 10) ? 0 : ::recv(fd, data, sizeof data, 0);
                if (n <= 0)
                    return finish(fd);
                buffered.append(data, std::size_t(n));
            }
            const std::string line = buffered.substr(0, buffered.find("\r\n"));
            buffered.erase(0, end + 4);
            const std::string method = line.substr(0, line.find(' '));
            const std::size_t pathStart = line.find(' ') + 1;
            const std::string path = line.substr(pathStart, line.find(' ', pathStart) - pathStart);
            if (path.rfind("/sink", 0) == 0) {
                while (::recv(fd, data, sizeof data, 0) > 0) { }
                return finish(fd);
            }
            if (path.rfind("/hostile", 0) == 0) {
                Script script;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    script = current;
                }
                if (!sendAll(fd, script.answer.data(), script.answer.size()))
                    return finish(fd);
                if (!script.filler.empty())
                    sendEndless(fd, script.filler);
                if (script.closeAfter) {
                    ::shutdown(fd, SHUT_WR);
                    while (::recv(fd, data, sizeof data, 0) > 0) { }
                    return finish(fd);
                }
                continue;
            }
            const std::string body = "real " + path + " from " + name;
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n"
                + (method == "HEAD" ? std::string() : body);
            if (!sendAll(fd, answer.data(), answer.size()))
                return finish(fd);
        }
    }

    void finish(int fd)
    {
        std::lock_guard<std::mutex> lock(mutex);
        open.erase(std::remove(open.begin(), open.end(), fd), open.end());
        ::close(fd);
    }

    const std::string name;
    std::mutex mutex;
    Script current;
    std::vector<int> open;
    std::vector<std::thread> threads;
    LoopbackAcceptor acceptor; // last: it hands connections to the members above
};

enum Route { EnginePort, Gateway };
const char *const routeNames[] = {"engine port, absolute-form", "gateway, absolute-form"};

struct Row {
    const char *name;
    std::string request; // the client's hostile request: method and path, after which HOST and the fields follow
    std::string fields; // extra header lines, each ending in CRLF
    std::string body; // sent after the head
    std::string clientFiller; // then this, endlessly
    HostileOrigin::Script origin;
    std::string gets; // what the client gets: a status (and how its body is framed), or how the wait ended
    bool staysOpen = false; // the client's connection carries the next request
    std::string says = {}; // an error answer's body tells this (in any case)
    std::string orGets = {}; // what the client may get instead (a fault found after the head went out)
};

std::string printable(const std::string &text)
{
    std::string out;
    for (const char c : text.substr(0, 80))
        out += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

std::vector<Row> rows()
{
    const std::string forged = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged";
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string chunkedPost = "Transfer-Encoding: chunked\r\n";
    std::vector<Row> table;
    auto add = [&table](Row row) { table.push_back(std::move(row)); };
    add({"bytes after a 204", "GET /hostile", "", "", "", {"HTTP/1.1 204 No Content\r\n\r\n" + forged}, "204", true});
    add({"bytes after a 304", "GET /hostile", "", "", "",
        {"HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n" + forged}, "304", true});
    add({"a body after the answer to HEAD", "HEAD /hostile", "", "", "",
        {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n" + forged}, "200 length", true});
    add({"gzip with Content-Length runs to the close", "GET /hostile", "", "", "",
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nContent-Length: 5\r\n\r\nhello" + forged, "", true},
        "200 to the close '" + printable("hello" + forged) + "'", false});
    add({"Content-Length before gzip runs to the close", "GET /hostile", "", "", "",
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nTransfer-Encoding: gzip\r\n\r\nhello" + forged, "", true},
        "200 to the close '" + printable("hello" + forged) + "'", false});
    add({"endless chunk-size line from the target", "GET /hostile", "", "", "", {chunkedHead + "1", "0"},
        "200 chunked, closed before its body ended", false});
    add({"endless chunk extension from the target", "GET /hostile", "", "", "", {chunkedHead + "5;name=", "a"},
        "200 chunked, closed before its body ended", false});
    add({"endless trailer from the target", "GET /hostile", "", "", "",
        {chunkedHead + "5\r\nhello\r\n0\r\nX-Trailer: ", "a"}, "200 chunked, closed before its body ended", false});
    add({"over-long answer head", "GET /hostile", "", "", "",
        {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(100 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\nok"}, "502",
        false, "head larger than 64 KiB"});
    // The head and its first chunk line come in one read as a rule; were they split, the head would be out.
    add({"bare-LF chunk lines from the target", "GET /hostile", "", "", "", {chunkedHead + "5\nhello\n0\n\n" + forged},
        "502", false, "malformed answer", "200 chunked, closed before its body ended"});
    // Lengths that two readers could take differently: the answer is refused, never framed by a guess.
    const std::pair<const char *, std::string> lengths[]
        = {{"two different lengths from the target", "Content-Length: 5\r\nContent-Length: 11"},
            {"a list of lengths from the target", "Content-Length: 5, 11"},
            {"a negative length from the target", "Content-Length: -5"},
            {"space before the colon from the target", "Content-Length : 5"}};
    for (const auto &[name, fields] : lengths) {
        add({name, "GET /hostile", "", "", "", {"HTTP/1.1 200 OK\r\n" + fields + "\r\n\r\nhello" + forged}, "502",
            false, "malformed answer"});
    }
    add({"a flood of 103s", "GET /hostile", "", "", "",
        {"", "HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n"}, "16 interim, 502", false,
        "more than 16 interim answers"});
    add({"endless chunk line from the client", "POST /sink", chunkedPost, "5;name=", "a", {}, "400", false,
        "chunk line is longer than 64 KiB"});
    add({"endless trailer from the client", "POST /sink", chunkedPost, "5\r\nhello\r\n0\r\nX-Trailer: ", "a", {}, "400",
        false, "trailer section is larger than 64 KiB"});
    add({"over-long request head", "GET /sink", "X-Long: " + std::string(100 * 1024, 'a') + "\r\n", "", "", {}, "431",
        false, "head is larger than"});
    add({"bare-LF chunk lines from the client", "POST /sink", chunkedPost, "5\nhello\n0\n\n", "", {}, "400", false,
        "bare line feed"});
    return table;
}

struct Answer {
    std::string text;
    bool open = false; // the connection is kept for the next request
};

// Reads answers until a final one: what it was, or how the wait ended.
Answer readAnswer(tcp::socket &socket, beast::flat_buffer &buffer, bool head)
{
    Watchdog patience(socket.native_handle(), std::chrono::seconds(kPatienceSeconds));
    int interim = 0;
    for (;;) {
        http::response_parser<http::string_body> parser;
        parser.body_limit(1 << 20);
        parser.header_limit(1 << 20);
        if (head)
            parser.skip(true);
        beast::error_code error;
        http::read(socket, buffer, parser, error);
        const std::string before = interim ? std::to_string(interim) + " interim, " : "";
        if (error) {
            if (!parser.is_header_done())
                return {before
                    + (patience.hasFired() ? "no answer within " + std::to_string(kPatienceSeconds) + " s"
                                           : "closed without an answer")};
            const auto &response = parser.get();
            return {before + std::to_string(response.result_int()) + (parser.chunked() ? " chunked" : "")
                + (patience.hasFired() ? ", no end within " + std::to_string(kPatienceSeconds) + " s"
                                       : ", closed before its body ended")};
        }
        const auto &response = parser.get();
        if (response.result_int() / 100 == 1) {
            ++interim;
            continue;
        }
        std::string text = before + std::to_string(response.result_int());
        if (response.result_int() == 200)
            text += parser.chunked()                          ? " chunked"
                : response.count(http::field::content_length) ? " length"
                                                              : " to the close";
        if (!response.body().empty())
            text += " '" + printable(response.body()) + "'";
        return {text, response.keep_alive()};
    }
}

struct Figures {
    double peakGrowthMiB = 0;
    double cpuSeconds = 0;
};
} // namespace

class TestHostilePeers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void nothingSteersTheTraffic_data();
    void nothingSteersTheTraffic();
    void tunnelsCarryEndlessInputWithinBounds_data();
    void tunnelsCarryEndlessInputWithinBounds();

private:
    std::string requestText(
        Route route, const std::string &request, const HostileOrigin &origin, const std::string &fields = {}) const;
    void connect(Route route, tcp::socket &socket) const;

    ChainedPort chain;
    std::unique_ptr<HostileOrigin> origin;
    std::unique_ptr<HostileOrigin> other;
    asio::io_context io;
};

void TestHostilePeers::initTestCase()
{
    origin = std::make_unique<HostileOrigin>("A");
    other = std::make_unique<HostileOrigin>("B");
    QVERIFY(origin->port != 0 && other->port != 0);
    EngineSettings settings;
    settings.idleTunnelSeconds = 60; // longer than a client waits: nothing here may rely on it
    const QString failure = chain.start("hostile", settings);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestHostilePeers::cleanupTestCase()
{
    chain.engine.stop();
    origin.reset();
    other.reset();
}

std::string TestHostilePeers::requestText(
    Route route, const std::string &request, const HostileOrigin &to, const std::string &fields) const
{
    const std::string where = "127.0.0.1:" + std::to_string(to.port);
    const std::size_t space = request.find(' ');
    std::string head = request.substr(0, space) + " http://" + where + request.substr(space + 1)
        + " HTTP/1.1\r\nHost: " + where + "\r\n";
    if (route == Gateway)
        head += "Proxy-Authorization: Basic "
            + QByteArray("demo:" + QByteArray("Oru-demo-2500")).toBase64().toStdString() + "\r\n";
    return head + fields + "\r\n";
}

void TestHostilePeers::connect(Route route, tcp::socket &socket) const
{
    beast::error_code ignored;
    socket.close(ignored);
    const auto address
        = asio::ip::make_address(route == EnginePort ? "127.0.0.1" : StandInService::poolHost().toStdString());
    socket.connect(tcp::endpoint(address, route == EnginePort ? chain.port : chain.pool().gatewayPort()));
    setSendTimeout(socket.native_handle());
}

void TestHostilePeers::nothingSteersTheTraffic_data()
{
    QTest::addColumn<int>("route");
    QTest::addColumn<int>("index");
    const auto table = rows();
    for (const Route route : {EnginePort, Gateway}) {
        for (int i = 0; i < int(table.size()); ++i)
            QTest::addRow("%s: %s", routeNames[route], table[std::size_t(i)].name) << int(route) << i;
    }
}

void TestHostilePeers::nothingSteersTheTraffic()
{
    QFETCH(int, route);
    QFETCH(int, index);
    const Row row = rows()[std::size_t(index)];
    const Route way = Route(route);
    const qint64 proxy = way == EnginePort ? qint64(::getpid()) : chain.pool().processId();
    origin->script(row.origin);

    resetPeak(proxy);
    const double residentBefore = statusMiB(proxy, "VmRSS");
    const double cpuBefore = cpuSeconds(proxy);
    tcp::socket socket(io);
    connect(way, socket);
    beast::flat_buffer buffer;
    const std::string head = requestText(way, row.request, *origin, row.fields) + row.body;
    const int fd = socket.native_handle();
    std::thread writer([fd, head, filler = row.clientFiller] {
        if (sendAll(fd, head.data(), head.size()) && !filler.empty())
            sendEndless(fd, filler);
    });
    const Answer first = readAnswer(socket, buffer, row.request.rfind("HEAD", 0) == 0);
    if (!first.open)
        ::shutdown(fd, SHUT_RDWR); // also ends the writer
    writer.join();
    Figures figures;
    figures.peakGrowthMiB = statusMiB(proxy, "VmHWM") - residentBefore;
    figures.cpuSeconds = cpuSeconds(proxy) - cpuBefore;

    QStringList got{QString::fromStdString(first.text)};
    bool open = first.open;
    for (const HostileOrigin *to : {origin.get(), other.get()}) {
        const std::string path = to == origin.get() ? "/real/same" : "/real/other";
        if (!open)
            connect(way, socket);
        buffer.clear();
        const std::string request = requestText(way, "GET " + path, *to);
        asio::write(socket, asio::buffer(request));
        const Answer answer = readAnswer(socket, buffer, false);
        got << QString::fromStdString(std::string(open ? "same connection: " : "new connection: ") + answer.text);
        open = answer.open;
    }
    origin->dropConnections();
    other->dropConnections();

    // An error answer's text is the proxy's own; the row names what it must tell.
    const QString gets = QString::fromStdString(row.gets);
    if (!row.says.empty() && got.first().startsWith(gets + " '")
        && got.first().contains(QString::fromStdString(row.says), Qt::CaseInsensitive))
        got.first() = gets;
    if (!row.orGets.empty() && got.first() == QString::fromStdString(row.orGets))
        got.first() = gets;
    const QStringList expected{gets,
        QString(row.staysOpen ? "same" : "new") + " connection: 200 length 'real /real/same from A'",
        "same connection: 200 length 'real /real/other from B'"};
    qInfo(
        "%s | %s | peak +%.1f MiB, %.2f s CPU", routeNames[route], row.name, figures.peakGrowthMiB, figures.cpuSeconds);
    QVERIFY2(got == expected,
        qPrintable(QString("got:\n  %1\nexpected:\n  %2").arg(got.join("\n  "), expected.join("\n  "))));
    if (!row.clientFiller.empty() || !row.origin.filler.empty()) {
        QVERIFY2(figures.peakGrowthMiB < kPeakGrowthMiB, qPrintable(QString::number(figures.peakGrowthMiB)));
        QVERIFY2(figures.cpuSeconds < kCpuSeconds, qPrintable(QString::number(figures.cpuSeconds)));
    }
}

void TestHostilePeers::tunnelsCarryEndlessInputWithinBounds_data()
{
    QTest::addColumn<bool>("socks");
    QTest::addColumn<bool>("fromClient"); // else from the target
    for (const bool socks : {false, true}) {
        QTest::addRow("%s, endless chunk line from the target", socks ? "SOCKS5" : "CONNECT") << socks << false;
        QTest::addRow("%s, endless chunk line from the client", socks ? "SOCKS5" : "CONNECT") << socks << true;
    }
}

void TestHostilePeers::tunnelsCarryEndlessInputWithinBounds()
{
    // A tunnel does not read HTTP: what either side sends reaches the other as it was, through bounded buffers.
    QFETCH(bool, socks);
    QFETCH(bool, fromClient);
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=";
    origin->script({head, "a"});
    const qint64 gateway = chain.pool().processId();
    const qint64 engine = ::getpid();
    for (const qint64 pid : {gateway, engine})
        resetPeak(pid);
    const double engineBefore = statusMiB(engine, "VmRSS"), gatewayBefore = statusMiB(gateway, "VmRSS");
    const double engineCpu = cpuSeconds(engine), gatewayCpu = cpuSeconds(gateway);

    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), chain.port));
    setSendTimeout(socket.native_handle());
    const unsigned short port = origin->port;
    std::array<unsigned char, 10> reply{};
    if (socks) {
        asio::write(socket, asio::buffer(std::string("\x05\x01\x00", 3)));
        asio::read(socket, asio::buffer(reply.data(), 2));
        const unsigned char request[] = {
            5, 1, 0, 1, 127, 0, 0, 1, static_cast<unsigned char>(port >> 8), static_cast<unsigned char>(port & 0xff)};
        asio::write(socket, asio::buffer(request));
        asio::read(socket, asio::buffer(reply));
        QCOMPARE(int(reply[1]), 0);
    } else {
        const std::string where = "127.0.0.1:" + std::to_string(port);
        asio::write(socket, asio::buffer("CONNECT " + where + " HTTP/1.1\r\nHost: " + where + "\r\n\r\n"));
        beast::flat_buffer buffer;
        http::response_parser<http::empty_body> parser;
        parser.skip(true);
        http::read_header(socket, buffer, parser);
        QCOMPARE(parser.get().result_int(), 200u);
    }
    const int fd = socket.native_handle();
    const std::string request = std::string(fromClient ? "POST /sink" : "GET /hostile")
        + " HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n5;name=";
    std::size_t received = 0;
    std::string start;
    {
        Watchdog watchdog(fd, std::chrono::seconds(60));
        std::thread writer([fd, request, fromClient] {
            if (sendAll(fd, request.data(), request.size()) && fromClient)
                sendEndless(fd, "a");
            ::shutdown(fd, SHUT_WR);
        });
        // The target's endless line arrives whole; the sink says nothing and closes when the client does.
        char data[65536];
        ssize_t n;
        while ((n = ::recv(fd, data, sizeof data, 0)) > 0) {
            if (start.size() < head.size())
                start.append(data, std::size_t(std::min<ssize_t>(n, 64)));
            received += std::size_t(n);
            if (!fromClient && received >= head.size() + kEndless)
                break;
        }
        writer.join();
    }
    origin->dropConnections();
    const double engineGrowth = statusMiB(engine, "VmHWM") - engineBefore;
    const double gatewayGrowth = statusMiB(gateway, "VmHWM") - gatewayBefore;
    const double cpu = cpuSeconds(engine) - engineCpu + cpuSeconds(gateway) - gatewayCpu;
    qInfo("%s | peak +%.1f MiB engine, +%.1f MiB gateway, %.2f s CPU", QTest::currentDataTag(), engineGrowth,
        gatewayGrowth, cpu);
    if (!fromClient) {
        QCOMPARE(received, head.size() + kEndless);
        QVERIFY(start.rfind(head, 0) == 0);
    } else {
        QCOMPARE(received, std::size_t(0));
    }
    QVERIFY2(engineGrowth < kPeakGrowthMiB, qPrintable(QString::number(engineGrowth)));
    QVERIFY2(gatewayGrowth < kPeakGrowthMiB, qPrintable(QString::number(gatewayGrowth)));
    QVERIFY2(cpu < 2 * kCpuSeconds, qPrintable(QString::number(cpu)));
}

QTEST_GUILESS_MAIN(TestHostilePeers)
#include "tst_hostilepeers.moc"
