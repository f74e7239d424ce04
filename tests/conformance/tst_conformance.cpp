// Every byte arrives as it left: one table of origin behaviours, each run directly and through a port of a running
// engine chained through the real pool gateway (absolute-form, CONNECT, SOCKS5). What the client receives and what
// the origin receives must be the same on every route.
#include "chainedport.h"
#include "scriptedorigin.h"
#include "watchdog.h"

#include <QTest>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <functional>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace ProxyTest;

namespace
{
// The enum values index routeNames, so both must stay in the same order.
enum Route { Direct, AbsoluteForm, Connect, Socks5 };
const char *const routeNames[] = {"direct", "absolute-form", "CONNECT", "SOCKS5"};

struct Request {
    std::string method = "GET";
    std::string path = "/";
    std::string fields; // extra header lines, each ending in CRLF
    std::string body;
    bool chunked = false; // sent chunked (with an extension and a trailer), else with Content-Length when not empty
    bool expectContinue = false; // waits for 100 Continue before the body
    bool bodyInBackground = false; // the body is written while the answer is read (the origin may not read it)
};

struct Behaviour {
    const char *name;
    std::vector<Request> requests;
    std::vector<ScriptedOrigin::Answer> answers;
};

// Size plus std::hash, the same formula ScriptedOrigin records. The values compare only within one
// process, which holds because all runs share it.
std::string digest(const std::string &bytes)
{
    return std::to_string(bytes.size()) + " bytes, sha " + std::to_string(std::hash<std::string>()(bytes));
}

// Splits the body into pieces of piece bytes with hex sizes, puts ";first=yes" on the first chunk
// and ends with an X-Sum trailer. For example, "hello world" with piece 7 gives
// "7;first=yes\r\nhello w\r\n4\r\norld\r\n0\r\nX-Sum: 11\r\n\r\n". An empty body gives only the
// last chunk and the trailer.
std::string chunkedBody(const std::string &body, std::size_t piece)
{
    std::string out;
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        std::snprintf(size, sizeof size, "%zx", part.size());
        out += std::string(size) + (at == 0 ? ";first=yes" : "") + "\r\n" + part + "\r\n";
    }
    return out + "0\r\nX-Sum: " + std::to_string(body.size()) + "\r\n\r\n";
}

// Produces deterministic letters. The i / 251 term shifts the 26-letter cycle, so the text does
// not simply repeat every 26 bytes: i = 0 gives 'a', i = 1 gives 'h', and i = 251 gives (1757 + 1)
// % 26 = 16, 'q'.
std::string pattern(std::size_t size)
{
    std::string text(size, 'a');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = char('a' + (i * 7 + i / 251) % 26);
    return text;
}

std::vector<Behaviour> behaviours()
{
    using Answer = ScriptedOrigin::Answer;
    const std::string big = pattern(256 * 1024);
    // Three hundred one-byte chunks, then the whole 256 KiB pattern as one chunk, because piece
    // equals its size; chunkedBody supplies the final zero chunk and the trailer.
    std::string tinyChunks = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 300; ++i)
        tinyChunks += "1\r\n" + std::string(1, char('a' + i % 26)) + "\r\n";
    tinyChunks += chunkedBody(big, big.size());
    std::vector<std::string> slow{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"};
    // Eight chunks of hex 400, that is 1024 bytes each, matching pattern(1024).
    for (int i = 0; i < 8; ++i)
        slow.push_back("400\r\n" + pattern(1024) + "\r\n");
    slow.push_back("0\r\n\r\n");
    Answer slowStream{slow};
    slowStream.gapMs = 250; // 2 s in all, twice the idle limit: only the time between bytes counts
    Answer continued{{"HTTP/1.1 201 Created\r\nContent-Length: 7\r\n\r\ncreated"}};
    continued.continueFirst = true;
    Answer early{{"HTTP/1.1 413 Payload Too Large\r\nContent-Length: 9\r\nConnection: close\r\n\r\ntoo large"}};
    early.readBody = false;
    early.holdMs = 1500; // a proxy that only reads the answer once the upload is through never gets it
    Answer toClose{{"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", "runs until ", "the connection closes"}};
    toClose.closeAfter = true;
    Answer notFinallyChunked{
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, identity\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}};
    notFinallyChunked.closeAfter = true;

    // The fields follow the aggregate order: method, path, extra fields, body, then chunked.
    Request post{"POST", "/form", "Content-Type: application/x-www-form-urlencoded\r\n", "name=oru&city=Los+Angeles"};
    Request chunkedUpload{"POST", "/upload", "", pattern(100 * 1024), true};
    Request expect{"PUT", "/file", "Expect: 100-continue\r\n", pattern(10 * 1024)};
    expect.expectContinue = true;
    // 32 << 20 is 33,554,432 bytes.
    Request hugeUpload{"PUT", "/huge", "", pattern(32 << 20)}; // more than the buffers of every hop hold
    hugeUpload.bodyInBackground = true;
    Request head{"HEAD", "/doc", "", ""};

    // Each entry holds a name, the requests sent in turn on one connection, and the origin's
    // answers to them in the same order.
    return {
        {"Content-Length", {Request{}},
            {{{"HTTP/1.1 200 OK\r\nContent-Length: 11\r\nX-Kind: fixed\r\n\r\nhello world"}}}},
        {"chunked, split inside sizes and data", {Request{}},
            {{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5", "\r\nalpha\r\n", "5\r",
                "\nbeta-\r\n6\r\ngamma!", "\r\n0\r\n\r\n"}}}},
        {"chunked and coalesced with the head", {Request{}},
            {{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nalpha-beta-gamma\r\n0\r\n\r\n"}}}},
        {"chunked with extensions and trailers", {Request{}},
            {{{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTrailer: X-Checksum\r\n\r\n4;name=value\r\nwiki\r\n"
               "5;quoted=\"a b\"\r\npedia\r\n0\r\nX-Checksum: 42\r\n\r\n"}}}},
        {"tiny and large chunks", {Request{}}, {{{tinyChunks}}}},
        {"close-delimited", {Request{}}, {toClose}},
        {"Transfer-Encoding not ending in chunked runs to the close", {Request{}}, {notFinallyChunked}},
        {"HEAD with a length and no body", {head, Request{}},
            {{{"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nContent-Type: text/html\r\n\r\n"}},
                {{"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nnext"}}}},
        {"204 and 304 have no body, then 200 on the same connection", {Request{}, Request{}, Request{}},
            {{{"HTTP/1.1 204 No Content\r\nX-Seq: 1\r\n\r\n"}}, {{"HTTP/1.1 304 Not Modified\r\nETag: \"v1\"\r\n\r\n"}},
                {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nthird"}}}},
        {"keep-alive with every framing in turn", {Request{}, post, Request{"GET", "/c", "", ""}},
            {{{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none"}},
                {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\ntwo\r\n0\r\n\r\n"}},
                {{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nthree"}}}},
        {"chunked upload", {chunkedUpload}, {{{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nstored"}}}},
        {"Expect: 100-continue", {expect}, {continued}},
        {"interim 103 before the answer", {Request{}},
            {{{"HTTP/1.1 103 Early Hints\r\nLink: </style.css>; rel=preload\r\n\r\n",
                "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}}},
        {"early answer while the upload goes on", {hugeUpload}, {early}},
        {"slow stream", {Request{}}, {slowStream}},
    };
}
} // namespace

class TestConformance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void sameOnEveryRoute_data();
    void sameOnEveryRoute();
    void absoluteFormRequests_data();
    void absoluteFormRequests();

private:
    // One run of a behaviour: what the client got, then what the origin got, a line each.
    QStringList run(Route route, const Behaviour &behaviour);
    tcp::socket open(Route route);

    ChainedPort chain;
    std::unique_ptr<ScriptedOrigin> origin;
    asio::io_context io;
};

void TestConformance::initTestCase()
{
    origin = std::make_unique<ScriptedOrigin>();
    EngineSettings settings;
    settings.idleTunnelSeconds = 1; // the slow stream pauses for a quarter of it, eight times
    const QString failure = chain.start("conformance", settings);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestConformance::cleanupTestCase()
{
    // The engine stops first; resetting the origin then joins its threads.
    chain.engine.stop();
    origin.reset();
}

// Direct connects to the origin itself, and every other route connects to the chained port.
// Absolute-form needs no preface, because the absolute target goes in each request line.
tcp::socket TestConformance::open(Route route)
{
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), route == Direct ? origin->port() : chain.port));
    socket.set_option(tcp::no_delay(true));
    const std::string where = "127.0.0.1:" + std::to_string(origin->port());
    if (route == Connect) {
        asio::write(socket, asio::buffer("CONNECT " + where + " HTTP/1.1\r\nHost: " + where + "\r\n\r\n"));
        std::string answer;
        char c;
        // Reads one byte at a time, so no byte after the blank line ending the CONNECT answer is
        // taken from the socket.
        while (answer.find("\r\n\r\n") == std::string::npos && asio::read(socket, asio::buffer(&c, 1)))
            answer += c;
        // rfind with position 0 tests for the prefix.
        if (answer.rfind("HTTP/1.1 200", 0) != 0)
            throw std::runtime_error("CONNECT refused: " + answer);
    } else if (route == Socks5) {
        // SOCKS5 greeting: version 5, one method, no authentication.
        asio::write(socket, asio::buffer(std::string("\x05\x01\x00", 3)));
        unsigned char method[2], reply[10];
        asio::read(socket, asio::buffer(method));
        const unsigned short p = origin->port();
        const unsigned char request[] = {5, 1, 0, 1, 127, 0, 0, 1, (unsigned char)(p >> 8), (unsigned char)(p & 0xff)};
        asio::write(socket, asio::buffer(request));
        // Reads ten bytes, the size of a reply carrying an IPv4 bound address; reply[1] is its
        // reply code, where 0 means success.
        asio::read(socket, asio::buffer(reply));
        if (method[1] != 0 || reply[1] != 0)
            throw std::runtime_error("SOCKS5 refused with reply " + std::to_string(reply[1]));
    }
    return socket;
}

QStringList TestConformance::run(Route route, const Behaviour &behaviour)
{
    // Drops anything recorded by an earlier run, so that only this run's lines are appended.
    origin->takeReceived();
    origin->script(behaviour.answers);
    QStringList got;
    const std::string where = "127.0.0.1:" + std::to_string(origin->port());
    try {
        tcp::socket socket = open(route);
        Watchdog watchdog(socket.native_handle(), std::chrono::seconds(60));
        beast::flat_buffer buffer;
        std::thread background;
        for (const Request &request : behaviour.requests) {
            std::string head = request.method + ' ' + (route == AbsoluteForm ? "http://" + where : "") + request.path
                + " HTTP/1.1\r\nHost: " + where + "\r\n" + request.fields;
            std::string body = request.body;
            if (request.chunked) {
                head += "Transfer-Encoding: chunked\r\n";
                body = chunkedBody(request.body, 7000);
            } else if (!request.body.empty()) {
                head += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
            }
            head += "\r\n";
            // The head goes out first and the body is written from a thread, so the answer can be
            // read while the upload still runs; an error in that write is ignored. The thread
            // holds the socket by reference and is joined before the socket goes out of scope.
            if (request.bodyInBackground) {
                asio::write(socket, asio::buffer(head));
                background = std::thread([&socket, body] {
                    beast::error_code ignored; // the origin may close before it has all
                    asio::write(socket, asio::buffer(body), ignored);
                });
            } else if (!request.expectContinue) {
                asio::write(socket, asio::buffer(head + body));
            } else {
                asio::write(socket, asio::buffer(head));
            }
            // With Expect, the body waits until the first interim answer arrives.
            bool bodySent = !request.expectContinue;
            for (;;) {
                http::response_parser<http::string_body> parser;
                parser.body_limit(64 << 20);
                // skip tells the parser that a HEAD answer has no body despite its Content-Length
                // of 1234.
                if (request.method == "HEAD")
                    parser.skip(true);
                beast::error_code error;
                http::read(socket, buffer, parser, error);
                if (error) {
                    got << QString("read failed: %1").arg(QString::fromStdString(error.message()));
                    break;
                }
                const auto &response = parser.get();
                std::string line = std::to_string(response.result_int());
                for (const auto &field : response) {
                    const auto name = field.name();
                    // Only Connection and Keep-Alive are left out here, because these fields may
                    // differ between hops.
                    if (name == http::field::connection || name == http::field::keep_alive)
                        continue;
                    line += " | " + std::string(field.name_string()) + ": " + std::string(field.value());
                }
                got << QString::fromStdString(line + " | body " + digest(response.body()));
                // An interim 1xx answer, such as 100 or 103, is recorded and the loop reads the
                // next answer; any other status ends this request.
                if (response.result_int() / 100 != 1)
                    break;
                if (!bodySent) {
                    asio::write(socket, asio::buffer(body));
                    bodySent = true;
                }
            }
        }
        beast::error_code ignored;
        // Half-closes the socket, then does a single read, which should bring end of file or an
        // error; any bytes that arrive are reported.
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        // The answer may end the connection; either way nothing more may come.
        char extra[64];
        const std::size_t more = socket.read_some(asio::buffer(extra), ignored);
        if (more > 0)
            got << "bytes after the last answer: " + QString::fromLatin1(extra, int(more));
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        if (background.joinable())
            background.join();
    } catch (const std::exception &error) {
        got << QString("failed: %1").arg(error.what());
    }
    // The origin has recorded a request before it answers it.
    for (const std::string &line : origin->takeReceived())
        got << QString::fromStdString("origin: " + line);
    return got;
}

// One row per behaviour, named after it and carrying its index.
void TestConformance::sameOnEveryRoute_data()
{
    QTest::addColumn<int>("index");
    const auto table = behaviours();
    for (int i = 0; i < int(table.size()); ++i)
        QTest::newRow(table[std::size_t(i)].name) << i;
}

void TestConformance::sameOnEveryRoute()
{
    QFETCH(int, index);
    // The table is rebuilt for each row, its large patterns included.
    const Behaviour behaviour = behaviours()[std::size_t(index)];
    const QStringList direct = run(Direct, behaviour);
    // The direct run must succeed, since it is the reference that every route is compared against.
    QVERIFY2(!direct.isEmpty() && !direct.first().startsWith("failed") && !direct.first().startsWith("read failed"),
        qPrintable(direct.join('\n')));
    for (const Route route : {AbsoluteForm, Connect, Socks5}) {
        const QStringList proxied = run(route, behaviour);
        // Compares the whole lists, client lines and then origin lines, in order.
        QVERIFY2(proxied == direct,
            qPrintable(QString("%1 differs from direct:\n  %2\ndirect:\n  %3")
                           .arg(routeNames[route], proxied.join("\n  "), direct.join("\n  "))));
    }
}

void TestConformance::absoluteFormRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer"); // the start of the client's answer
    QTest::addColumn<QByteArray>("originSees"); // part of what the origin records; empty: it sees nothing

    // ORIGIN is replaced with the origin's address when the test runs.
    QTest::newRow("Host from the address, not the client's field")
        << QByteArray("GET http://ORIGIN/where HTTP/1.1\r\nHost: elsewhere.example\r\n\r\n")
        << QByteArray("HTTP/1.1 200") << QByteArray("GET /where | Host: ORIGIN |");
    QTest::newRow("fragment stays with the client")
        << QByteArray("GET http://ORIGIN/where?q=1#part HTTP/1.1\r\nHost: ORIGIN\r\n\r\n") << QByteArray("HTTP/1.1 200")
        << QByteArray("GET /where?q=1 | Host: ORIGIN |");
    QTest::newRow("Transfer-Encoding not ending in chunked")
        << QByteArray("POST http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\nTransfer-Encoding: xchunked\r\n\r\n"
                      "5\r\nhello\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 400") << QByteArray();
    QTest::newRow("chunked then identity")
        << QByteArray("POST http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\nTransfer-Encoding: chunked, identity\r\n\r\n"
                      "5\r\nhello\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 400") << QByteArray();
    QTest::newRow("chunked beside Content-Length")
        << QByteArray("POST http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\nTransfer-Encoding: chunked\r\n"
                      "Content-Length: 3\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
        << QByteArray("HTTP/1.1 400") << QByteArray();
    // Framing the origin could read otherwise than the port does: refused before anything leaves.
    const auto refusedPost = [](const char *name, const char *fields) {
        // fields completes the head, then "\r\nhello" ends it and sends a 5-byte body.
        QTest::newRow(name) << QByteArray("POST http://ORIGIN/ HTTP/1.1\r\nHost: ORIGIN\r\n") + fields + "\r\nhello"
                            << QByteArray("HTTP/1.1 400") << QByteArray();
    };
    refusedPost("two different lengths", "Content-Length: 3\r\nContent-Length: 5\r\n");
    refusedPost("a list of different lengths", "Content-Length: 3, 5\r\n");
    refusedPost("a signed length", "Content-Length: +5\r\n");
    // The value is larger than any 64-bit count.
    refusedPost("a length beyond any count", "Content-Length: 99999999999999999999999\r\n");
    refusedPost("space before the colon", "Content-Length : 5\r\n");
    refusedPost("a bare CR in a field", "X-Note: a\rb\r\nContent-Length: 5\r\n");
    refusedPost("a field without a colon", "X-Note\r\nContent-Length: 5\r\n");
    // %25 is a percent-encoded '%' that introduces the zone id.
    QTest::newRow("IPv6 zone id") << QByteArray("GET http://[fe80::1%25eth0]:80/ HTTP/1.1\r\nHost: x\r\n\r\n")
                                  << QByteArray("HTTP/1.1 400") << QByteArray();
    // The same zone id padded to 7000 characters.
    QTest::newRow("IPv6 zone id, long") << "GET http://[fe80::1%25" + QByteArray(7000, 'z')
            + "]/ HTTP/1.1\r\nHost: x\r\n\r\n"
                                        << QByteArray("HTTP/1.1 400") << QByteArray();
}

void TestConformance::absoluteFormRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, originSees);
    const QByteArray where = "127.0.0.1:" + QByteArray::number(origin->port());
    request.replace("ORIGIN", where);
    originSees.replace("ORIGIN", where);
    origin->takeReceived();
    // Every row's origin gives the same single answer.
    origin->script({{{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}}});
    // The request goes to the chained port as raw bytes.
    Client client(chain.port);
    client.send(request);
    const QByteArray response = client.readResponse();
    QVERIFY2(response.startsWith(answer), response.constData());
    const std::vector<std::string> received = origin->takeReceived(); // recorded before the answer went out
    // An empty originSees marks a refusal: the port must close the connection, and the origin must
    // have recorded nothing.
    if (originSees.isEmpty()) {
        QVERIFY(client.closedByPeer());
        QCOMPARE(int(received.size()), 0); // a refused request never leaves
        return;
    }
    // Exactly one request arrives, and its recorded line must begin with originSees.
    QCOMPARE(int(received.size()), 1);
    QVERIFY2(QByteArray::fromStdString(received.front()).startsWith(originSees), received.front().c_str());
}

QTEST_GUILESS_MAIN(TestConformance)
#include "tst_conformance.moc"
