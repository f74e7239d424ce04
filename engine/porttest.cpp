/*
 * Checks an echo address and then, for one port test, connects to the port on loopback, sends one
 * GET for the echo and reads the answer with Beast, turning it into a JSON result. Each pending
 * handler holds a shared pointer to the Probe, which keeps it alive until the last one returns;
 * the timer holds only a weak one. When the timer fires it closes the socket, so whatever
 * operation is pending fails and reports the time-out. finish hands the result to done, and any
 * later call does nothing.
 */
#include "porttest.h"

#include <QJsonDocument>
#include <QUrl>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <optional>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

bool EchoTarget::parse(const QString &text, EchoTarget *target, QString *error)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty()) {
        *error = QStringLiteral("The echo address must be a plain http:// address such as http://127.0.0.1:18080/ip, "
                                "not \"%1\".")
                     .arg(text.left(200));
        return false;
    }
    if (!url.userInfo().isEmpty() || url.hasFragment()) {
        *error = QStringLiteral("The echo address may not carry a user name or a fragment.");
        return false;
    }
    // port(80) gives 80 when the address names no port.
    const int port = url.port(80);
    if (port < 1 || port > 65535) {
        *error = QStringLiteral("The echo address has no valid port.");
        return false;
    }
    // Encoded, so that nothing on the request line can break out of it.
    const QString host = url.host(QUrl::FullyEncoded);
    // An IPv6 host such as ::1 goes out as [::1], the form that the request line and Host need.
    target->host = (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host).toStdString();
    target->port = static_cast<unsigned short>(port);
    QUrl normal = url;
    if (normal.path().isEmpty())
        normal.setPath(QStringLiteral("/"));
    // The whole URL, scheme and authority included, is the request line's target: the absolute
    // form a proxy is asked with.
    target->uri = normal.toEncoded(QUrl::FullyEncoded).toStdString();
    return true;
}

namespace
{
// Largest echo body accepted; a declared length above it is refused before the body is read.
constexpr std::size_t kMaxEchoBytes = 64 * 1024;
// How many interim answer heads are read past before the next head is taken as the answer.
constexpr int kMaxInterim = 16;

class Probe : public std::enable_shared_from_this<Probe>
{
public:
    Probe(asio::io_context &io, std::shared_ptr<PortState> port, EchoTarget target, std::chrono::milliseconds deadline,
        std::function<void(QJsonObject)> done)
        : socket(io)
        , timer(io)
        , port(std::move(port))
        , target(std::move(target))
        , deadline(deadline)
        , done(std::move(done))
    {
    }

    void start()
    {
        // Set first, so that even the early failure below reports a round-trip time.
        started = std::chrono::steady_clock::now();
        // A port that another program holds would hand the test to that program.
        if (!port->listening) {
            return finish(failure(0,
                port->lastError.empty() ? "port " + std::to_string(port->port) + " is not listening"
                                        : port->lastError));
        }
        timer.expires_after(deadline);
        // The weak pointer keeps the timer from holding the probe alive. Closing the socket makes
        // the pending connect, write or read fail, and timedOut lets unanswered tell that failure
        // apart; a timer cancelled by finish gets an error and does nothing.
        timer.async_wait([weak = weak_from_this()](beast::error_code error) {
            if (auto self = weak.lock(); self && !error) {
                self->timedOut = true;
                beast::error_code ignored;
                self->socket.close(ignored);
            }
        });
        const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port->port));
        socket.async_connect(endpoint, [self = shared_from_this()](beast::error_code error) {
            if (error)
                return self->finish(self->failure(
                    0, "cannot connect to port " + std::to_string(self->port->port) + ": " + error.message()));
            self->send();
        });
    }

private:
    void send()
    {
        const std::string authority = target.host + (target.port == 80 ? "" : ":" + std::to_string(target.port));
        // Kept as a member because the buffer must outlive async_write; Connection: close lets the
        // answer end with the connection.
        request = "GET " + target.uri + " HTTP/1.1\r\nHost: " + authority
            + "\r\nAccept: application/json\r\nUser-Agent: oru-port-test\r\nConnection: close\r\n\r\n";
        asio::async_write(
            socket, asio::buffer(request), [self = shared_from_this()](beast::error_code error, std::size_t) {
                if (error)
                    return self->finish(self->failure(0, self->unanswered(error)));
                self->readAnswer();
            });
    }

    void readAnswer()
    {
        // A fresh parser for each head, while buffer keeps any bytes already read past the
        // previous head.
        parser.emplace();
        parser->header_limit(16 * 1024);
        parser->body_limit(kMaxEchoBytes);
        http::async_read_header(
            socket, buffer, *parser, [self = shared_from_this()](beast::error_code error, std::size_t) {
                if (error)
                    return self->onResponse(error);
                // Interim answers (103 Early Hints, 100 Continue) come before the echo's own; a few are read past.
                const unsigned status = self->parser->get().result_int();
                // 101 is not read past; after kMaxInterim interim heads the next one is taken as
                // the answer and, not being 200, is reported as a failure.
                if (status / 100 == 1 && status != 101 && ++self->interim <= kMaxInterim)
                    return self->readAnswer();
                // The parser's limit does not stop a body framed by its length: it would be read whole.
                const auto length = self->parser->content_length();
                if (length && *length > kMaxEchoBytes)
                    return self->onResponse(http::error::body_limit);
                http::async_read(self->socket, self->buffer, *self->parser,
                    [self](beast::error_code e, std::size_t) { self->onResponse(e); });
            });
    }

    std::string unanswered(beast::error_code error) const
    {
        // Checked first: after the timer closes the socket, the pending operation fails with
        // whatever error the close caused. The deadline is shown in whole seconds, so 2500 ms
        // reads as 2 s.
        if (timedOut)
            return "no answer within " + std::to_string(deadline.count() / 1000) + " s";
        if (error == http::error::body_limit || error == http::error::buffer_overflow)
            return "the echo's answer is larger than 64 KiB";
        if (error == http::error::header_limit)
            return "the echo's answer head is larger than 16 KiB";
        if (error == http::error::end_of_stream || error == asio::error::eof || error == asio::error::connection_reset)
            return "the port closed the connection without an answer";
        return "the port's answer could not be read: " + error.message();
    }

    void onResponse(beast::error_code error)
    {
        if (error)
            return finish(failure(0, unanswered(error)));
        const auto &response = parser->get();
        const int status = static_cast<int>(response.result_int());
        const std::string &body = response.body();
        if (status != 200) {
            // What a client prints: the proxy's one-line reason, or the status line's.
            std::string text = body.substr(0, body.find_first_of("\r\n"));
            if (text.empty())
                text = std::string(response.reason());
            return finish(failure(status, text.substr(0, 300)));
        }
        const QJsonDocument echo = QJsonDocument::fromJson(
            QByteArray(body.data(), static_cast<int>(std::min<std::size_t>(body.size(), kMaxEchoBytes))));
        const QJsonObject fields = echo.object();
        // Only ip is required, as a string; a missing or non-string country, state or city becomes
        // empty text through toString.
        if (!fields.value(QStringLiteral("ip")).isString()) {
            return finish(failure(status,
                "the echo answered without an address: " + body.substr(0, body.find_first_of("\r\n")).substr(0, 120)));
        }
        // error is present but empty, so success and failure both carry ok, status and error.
        QJsonObject data{{QStringLiteral("ok"), true}, {QStringLiteral("status"), status},
            {QStringLiteral("error"), QString()}, {QStringLiteral("ip"), fields.value(QStringLiteral("ip"))}};
        for (const char *key : {"country", "state", "city"})
            data.insert(QLatin1String(key), fields.value(QLatin1String(key)).toString());
        finish(data);
    }

    // status is 0 when no HTTP answer came back, otherwise the answer's own status.
    static QJsonObject failure(int status, const std::string &text)
    {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("status"), status},
            {QStringLiteral("error"), QString::fromStdString(text)}};
    }

    void finish(QJsonObject data)
    {
        // done is empty once a result was delivered, so a later call does nothing.
        if (!done)
            return;
        // Cancelling keeps the timer from closing the socket later; closing ends the connection
        // before the result goes out.
        timer.cancel();
        beast::error_code ignored;
        socket.close(ignored);
        const auto elapsed
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        data.insert(QStringLiteral("port"), port->port);
        data.insert(QStringLiteral("index"), port->index);
        // The sticky session this port went out with; a rotating port has none.
        data.insert(QStringLiteral("session"), QString::fromStdString(port->lastSession));
        data.insert(QStringLiteral("round_trip_ms"), static_cast<double>(elapsed.count()));
        // Cleared before the call, so anything the callback sets off cannot deliver a second
        // result.
        auto callback = std::move(done);
        done = nullptr;
        callback(data);
    }

    tcp::socket socket;
    asio::steady_timer timer;
    std::shared_ptr<PortState> port;
    EchoTarget target;
    std::chrono::milliseconds deadline;
    std::function<void(QJsonObject)> done;
    std::chrono::steady_clock::time_point started;
    // Set only by the timer, just before it closes the socket.
    bool timedOut = false;
    std::string request;
    beast::flat_buffer buffer;
    // Replaced for each head that is read, interim ones included.
    std::optional<http::response_parser<http::string_body>> parser;
    int interim = 0;
};
} // namespace

void porttest::run(asio::io_context &io, std::shared_ptr<PortState> port, EchoTarget target,
    std::chrono::milliseconds deadline, std::function<void(QJsonObject)> done)
{
    // Only the handlers that start schedules keep the probe alive; when start finishes without
    // scheduling any, the probe is freed at the end of this line.
    std::make_shared<Probe>(io, std::move(port), std::move(target), deadline, std::move(done))->start();
}
