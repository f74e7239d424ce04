// Real clients through a port of a running engine chained through the real pool gateway: curl by every route, and a
// headless Chromium loading a small local site (a page and a script sent chunked, an image, a form POST, a download)
// by HTTP proxy and by SOCKS5, checked by what the page rendered.
#include "chainedport.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <mutex>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace ProxyTest;

namespace
{
// Frames a body in HTTP/1.1 chunked encoding: each piece of at most `piece` bytes gets its hex
// length and CRLF, then the zero-length chunk ends it. For a 200-byte body and piece 97, the
// lengths are 61, 61 and 6 (hex), then "0\r\n\r\n"; an empty body gives only the terminator.
std::string chunked(const std::string &body, std::size_t piece)
{
    std::string out;
    char size[32];
    for (std::size_t at = 0; at < body.size(); at += piece) {
        // The last piece can be shorter than `piece`, so its length is whatever remains.
        std::snprintf(size, sizeof size, "%zx", std::min(piece, body.size() - at));
        out += std::string(size) + "\r\n" + body.substr(at, piece) + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// The script tag comes last, so every element the script writes to is already parsed when it runs;
// the image's onload handler writes the decoded size, so "image 16x8" appears only if the PNG came
// through whole.
const char *const page = R"(<!DOCTYPE html>
<html><head><title>Through the chain</title>
<style>body { font: 20px sans-serif; margin: 20px } p { margin: 6px 0 } img { width: 160px; height: 80px }</style>
</head><body>
<h1>Through the chain</h1>
<img id="image" src="/pixel.png" onload="document.getElementById('imageSize').textContent = 'image ' + this.naturalWidth + 'x' + this.naturalHeight">
<p id="imageSize">image not loaded</p>
<p id="script">script not run</p>
<p id="post">form not posted</p>
<p id="download">nothing downloaded</p>
<script src="/app.js"></script>
</body></html>
)";

// Run while the page loads, so that what it finds is in the document when the browser reports it.
const char *const script = R"(document.getElementById('script').textContent = 'script ran';
var post = new XMLHttpRequest();
post.open('POST', '/submit', false);
post.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
post.send('name=oru&city=Los+Angeles');
document.getElementById('post').textContent = 'posted: ' + post.status + ' ' + post.responseText;
var download = new XMLHttpRequest();
download.open('GET', '/download', false);
download.send();
document.getElementById('download').textContent = 'downloaded ' + download.responseText.length + ' bytes, ends with '
    + download.responseText.slice(-6);
)";

// The site: every answer kept alive, the page and its script chunked.
class Site
{
public:
    // Binds loopback on port 0 so the system picks a free port. It builds a 16x8 PNG and a
    // 262144-byte download whose last six bytes are "THEEND", so a truncated transfer shows in the
    // tail. It then starts an accept loop that gives each connection its own serving thread.
    Site()
    {
        acceptor.open(tcp::v4());
        acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        acceptor.listen();
        QImage image(16, 8, QImage::Format_RGB32);
        image.fill(QColor(30, 144, 255));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        png = buffer.data().toStdString();
        download = std::string(256 * 1024 - 6, 'd') + "THEEND";
        thread = std::thread([this] {
            for (;;) {
                tcp::socket socket(io);
                beast::error_code error;
                // Blocks until a client connects; the destructor's shutdown of the acceptor makes
                // this fail, which ends the loop.
                acceptor.accept(socket, error);
                if (error)
                    return;
                std::lock_guard<std::mutex> lock(mutex);
                // The descriptor is kept so the destructor can shut the connection down and
                // unblock its read.
                fds.push_back(socket.native_handle());
                // The socket is moved onto the heap and held by the thread's lambda, so it
                // outlives this iteration's local.
                connections.emplace_back([this, s = std::make_shared<tcp::socket>(std::move(socket))] { serve(*s); });
            }
        });
    }
    // Order matters here. The acceptor is shut down first so the accept loop returns and can be
    // joined; only then is the list of connections stable. Each connection is then shut down so
    // its blocking read fails, and its thread is joined.
    ~Site()
    {
        ::shutdown(acceptor.native_handle(), SHUT_RDWR);
        thread.join();
        std::lock_guard<std::mutex> lock(mutex);
        for (const int fd : fds)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread &connection : connections)
            connection.join();
    }
    unsigned short port() const { return acceptor.local_endpoint().port(); }
    // Public so the tests can compare what clients received with the exact bytes sent.
    std::string download;
    // Returns a copy taken under the lock, because serving threads append to `posts` concurrently.
    std::vector<std::string> posted()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return posts;
    }

private:
    // Serves requests on one connection until a read or write fails or the client asks to close.
    // The buffer lives across requests because a read may already hold bytes of the next request.
    void serve(tcp::socket &socket)
    {
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> request;
            beast::error_code error;
            http::read(socket, buffer, request, error);
            if (error)
                return;
            const std::string target(request.target());
            std::string answer;
            // The page and script go out in 97-byte chunks, so a client must reassemble several
            // chunks. no-store keeps the browser from reusing a cached copy instead of fetching
            // through the proxy.
            if (target == "/" || target == "/app.js") {
                const bool isPage = target == "/";
                answer = std::string("HTTP/1.1 200 OK\r\nContent-Type: ")
                    + (isPage ? "text/html; charset=utf-8" : "text/javascript")
                    + "\r\nTransfer-Encoding: chunked\r\nCache-Control: no-store\r\n\r\n"
                    + chunked(isPage ? page : script, 97);
            } else if (target == "/pixel.png") {
                answer = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(png.size())
                    + "\r\n\r\n" + png;
            } else if (target == "/submit" && request.method() == http::verb::post) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    posts.push_back(request.body());
                }
                // The echoed body is cut into 5-byte chunks: "thanks, name=curl" (17 bytes) goes
                // out as chunks of 5, 5, 5 and 2.
                answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"
                    + chunked("thanks, " + request.body(), 5);
            } else if (target == "/download") {
                answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                    + std::to_string(download.size()) + "\r\n\r\n" + download;
            } else {
                // Any other target gets an empty 404, which curl's --fail turns into a non-zero
                // exit.
                answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
            }
            asio::write(socket, asio::buffer(answer), error);
            // A client that did not ask for keep-alive gets its connection closed after the
            // answer.
            if (error || !request.keep_alive())
                return;
        }
    }

    // Never run: every socket call here is synchronous, and the context only backs the sockets.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::string png;
    std::mutex mutex;
    std::vector<int> fds;
    std::vector<std::string> posts;
    std::vector<std::thread> connections;
    std::thread thread;
};
} // namespace

class TestRealClients : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void curlOnEveryRoute_data();
    void curlOnEveryRoute();
    void browserRendersTheSite_data();
    void browserRendersTheSite();

private:
    ChainedPort chain;
    std::unique_ptr<Site> site;
};

void TestRealClients::initTestCase()
{
    // The site exists before the chain starts; chain.start reports failure as a non-empty message.
    site = std::make_unique<Site>();
    const QString failure = chain.start("clients");
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestRealClients::cleanupTestCase()
{
    chain.engine.stop();
    site.reset();
}

void TestRealClients::curlOnEveryRoute_data()
{
    QTest::addColumn<QStringList>("route"); // curl's options for the route
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("expected"); // what curl prints; empty: the download
    // PORT is replaced with chain.port when each row runs.
    const QString proxy = "127.0.0.1:PORT";
    // curl's -x sends absolute-form requests to the proxy, and -p makes it tunnel with CONNECT.
    // --socks5-hostname hands the name to the SOCKS5 proxy unresolved.
    const QList<QPair<const char *, QStringList>> routes{{"direct", {}}, {"absolute-form", {"-x", "http://" + proxy}},
        {"CONNECT", {"-p", "-x", "http://" + proxy}}, {"SOCKS5", {"--socks5-hostname", proxy}}};
    for (const auto &route : routes) {
        QTest::addRow("%s, chunked script", route.first)
            << route.second << "/app.js" << QStringList() << QString::fromUtf8(script);
        QTest::addRow("%s, form POST", route.first)
            << route.second << "/submit" << QStringList{"--data", "name=curl"} << "thanks, name=curl";
        // An empty expectation makes the test compare the output byte for byte with
        // Site::download.
        QTest::addRow("%s, download", route.first) << route.second << "/download" << QStringList() << QString();
    }
}

void TestRealClients::curlOnEveryRoute()
{
    QFETCH(QStringList, route);
    QFETCH(QString, path);
    QFETCH(QStringList, extra);
    QFETCH(QString, expected);
    route.replaceInStrings("PORT", QString::number(chain.port));
    QProcess curl;
    // -sS hides progress but keeps errors on stderr, which becomes the failure message; --fail
    // makes an HTTP error a non-zero exit.
    curl.start("curl",
        QStringList{"-sS", "--fail", "--noproxy", ""} + route + extra
            + QStringList{QString("http://127.0.0.1:%1%2").arg(site->port()).arg(path)});
    QVERIFY2(curl.waitForFinished(60000), "curl did not finish");
    QVERIFY2(curl.exitCode() == 0, curl.readAllStandardError().constData());
    const QByteArray out = curl.readAllStandardOutput();
    if (expected.isEmpty())
        QVERIFY(out == QByteArray::fromStdString(site->download));
    else
        QCOMPARE(QString::fromUtf8(out), expected);
}

void TestRealClients::browserRendersTheSite_data()
{
    QTest::addColumn<QString>("proxy");
    QTest::newRow("HTTP proxy") << "http://127.0.0.1:PORT";
    QTest::newRow("SOCKS5") << "socks5://127.0.0.1:PORT";
}

void TestRealClients::browserRendersTheSite()
{
    QFETCH(QString, proxy);
    proxy.replace("PORT", QString::number(chain.port));
    const QString browser = QStandardPaths::findExecutable("chromium");
    if (browser.isEmpty())
        QSKIP("Debian's chromium is not installed (scripts/setup installs it)");
    // A fresh profile per row means no cache or state carries over between the two proxies; the
    // directory is removed when the test returns.
    QTemporaryDir profile;
    const QString url = QString("http://127.0.0.1:%1/").arg(site->port());
    // Chromium reaches loopback directly unless told otherwise: "<-loopback>" sends it through the proxy too.
    const QStringList common{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions",
        "--user-data-dir=" + profile.path(), "--proxy-server=" + proxy, "--proxy-bypass-list=<-loopback>",
        "--window-size=800,520"};
    // Counted before the load, so the check below sees exactly the one POST this row makes.
    const int postsBefore = int(site->posted().size());
    // Reads the "total" connection count of the first port that getPortStats lists.
    const auto connectionsOfPort = [this] {
        return chain.engine.api("/getPortStats")["data"]
            .toObject()["ports"]
            .toArray()
            .first()
            .toObject()["total"]
            .toInt();
    };
    const int connectionsBefore = connectionsOfPort();
    QProcess dump;
    // --dump-dom prints the DOM after load. The script's requests are synchronous, so their
    // results are already in it.
    dump.start(browser, common + QStringList{"--dump-dom", url});
    QVERIFY2(dump.waitForFinished(120000), "chromium did not finish");
    const QString dom = QString::fromUtf8(dump.readAllStandardOutput());
    QVERIFY2(dom.contains("<p id=\"script\">script ran</p>"), qPrintable(dom + dump.readAllStandardError()));
    QVERIFY2(dom.contains("<p id=\"imageSize\">image 16x8</p>"), qPrintable(dom));
    // The dumped DOM escapes the & of the posted text as &amp;.
    QVERIFY2(dom.contains("<p id=\"post\">posted: 200 thanks, name=oru&amp;city=Los+Angeles</p>"), qPrintable(dom));
    // The length is 262144, proving the whole download arrived, not just its tail.
    QVERIFY2(dom.contains(
                 QString("<p id=\"download\">downloaded %1 bytes, ends with THEEND</p>").arg(site->download.size())),
        qPrintable(dom));
    QCOMPARE(int(site->posted().size()), postsBefore + 1);
    QVERIFY(connectionsOfPort() > connectionsBefore); // the page came through the port, not around it
    // The server saw the form body unchanged, with its + still encoded.
    QCOMPARE(QString::fromStdString(site->posted().back()), QString("name=oru&city=Los+Angeles"));

    // A picture of the page for people to look at.
    const QString binaryDir = QString::fromLocal8Bit(qgetenv("ORU_BINARY_DIR"));
    // Screenshots go under ORU_BINARY_DIR when set, else under the working directory.
    const QString shots = (binaryDir.isEmpty() ? QDir::currentPath() : binaryDir) + "/screenshots";
    QDir().mkpath(shots);
    // The data tag names the file: "HTTP proxy" becomes browser-http-proxy.png.
    const QString file = shots + "/browser-" + QString(QTest::currentDataTag()).replace(' ', '-').toLower() + ".png";
    QProcess shot;
    shot.start(browser, common + QStringList{"--screenshot=" + file, url});
    QVERIFY2(shot.waitForFinished(120000), "chromium did not finish");
    // A screenshot that was not written loads as a null image of width 0; a written one matches
    // the 800-pixel --window-size.
    QVERIFY2(QImage(file).width() == 800, qPrintable(file + ": " + shot.readAllStandardError()));
}

QTEST_MAIN(TestRealClients)
#include "tst_realclients.moc"
