#include "engineserver.h"
#include "admission.h"
#include "authority.h"
#include "enginelog.h"
#include "enginesettings.h"
#include "listener.h"
#include "memoryrelease.h"

#include <QDebug>
#include <QJsonDocument>
#include <QRegularExpression>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <atomic>
#include <optional>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace
{
constexpr int kMaxHeaders = 100;
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr auto kDrainTimeout = std::chrono::seconds(2);
constexpr auto kLaterTimeout = std::chrono::seconds(90);

// A Host that names this machine by address or as localhost; anything else may be a rebound DNS name.
bool isLiteralHost(const QByteArray &hostHeader)
{
    const std::string text = hostHeader.trimmed().toStdString();
    std::string host;
    unsigned short port = 0;
    // "host:" with nothing after the colon is refused, though an authority may leave its port empty.
    if (text.empty() || text.back() == ':' || !proxyprotocol::splitAuthority(text, 80, &host, &port))
        return false;
    if (host.find(':') != std::string::npos)
        return true; // an IPv6 address: splitAuthority takes one only in brackets, and checks it
    if (QString::fromStdString(host).compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Dotted decimal only: inet_aton would also read "2130706433" or "0x7f.1" as addresses.
    static const QRegularExpression dottedQuad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
    boost::system::error_code error;
    asio::ip::make_address_v4(host, error);
    return !error && dottedQuad.match(QString::fromStdString(host)).hasMatch();
}

// Beast keeps a field's name and value lengths in 16 bits and throws std::length_error out of the read for a longer
// one; this parser refuses such a field, and more than kMaxHeaders of them, as a head over the limit instead.
template <class Body>
class BoundedParser : public http::request_parser<Body>
{
    void on_field_impl(
        http::field name, beast::string_view nameString, beast::string_view value, beast::error_code &error) override
    {
        if (nameString.size() > EngineServer::kMaxFieldBytes || value.size() > EngineServer::kMaxFieldBytes
            || ++fields > kMaxHeaders) {
            error = http::error::header_limit;
            return;
        }
        this->get().insert(name, nameString, value);
    }

    int fields = 0;
};

const char *reasonPhrase(int status)
{
    return http::obsolete_reason(static_cast<http::status>(status)).data();
}

bool fromMessage(const http::request_header<> &head, HttpRequest *request, Refusal *error)
{
    const beast::string_view target = head.target();
    if (target.empty() || target.front() != '/') {
        *error = Refusal{Reason::kBadRequest, QStringLiteral("Malformed request line.")};
        return false;
    }
    request->method = QByteArray(head.method_string().data(), static_cast<int>(head.method_string().size()));
    const QByteArray raw(target.data(), static_cast<int>(target.size()));
    const int question = raw.indexOf('?');
    request->path = QString::fromUtf8(QByteArray::fromPercentEncoding(question < 0 ? raw : raw.left(question)));
    const QByteArray rawQuery = question < 0 ? QByteArray() : raw.mid(question + 1);
    if (EngineServer::tooManyFields(rawQuery)) {
        *error = Refusal{Reason::kTooLarge, EngineServer::tooManyFieldsText()};
        return false;
    }
    request->query = EngineServer::parseQuery(rawQuery);
    for (const auto &field : head) {
        const QByteArray name = QByteArray(field.name_string().data(), static_cast<int>(field.name_string().size()));
        const QByteArray value = QByteArray(field.value().data(), static_cast<int>(field.value().size()));
        request->headers.append({name.toLower(), value.trimmed()});
    }
    return true;
}

// One connection of the API: a head within the deadline, one reply, closed.
class ApiConnection : public std::enable_shared_from_this<ApiConnection>
{
public:
    ApiConnection(tcp::socket socket, std::shared_ptr<EngineServer::Shared> shared)
        : socket(std::move(socket))
        , timer(this->socket.get_executor())
        , shared(std::move(shared))
    {
    }

    ~ApiConnection()
    {
        if (counted)
            shared->replies.release(payload);
    }

    void start(ConnectionLimiter::SlotPtr acquired)
    {
        slot = std::move(acquired);
        parser.emplace();
        parser->header_limit(static_cast<std::uint32_t>(EngineServer::kMaxHeadBytes));
        parser->body_limit(EngineServer::kMaxBodyBytes);
        arm(std::chrono::milliseconds(shared->settings->headTimeoutMs));
        http::async_read(socket, buffer, *parser, [self = shared_from_this()](beast::error_code error, std::size_t) {
            self->guarded([&] { self->onRead(error); });
        });
    }

    void abort()
    {
        beast::error_code ignored;
        socket.close(ignored);
        timer.cancel();
    }

private:
    // Nothing a request does may leave the event loop: a failure here ends this connection only.
    template <typename Work>
    void guarded(Work work)
    {
        try {
            work();
        } catch (const std::exception &e) {
            qCWarning(lcEngineApi) << "engine API connection failed:" << e.what();
            abort();
        } catch (...) {
            qCWarning(lcEngineApi) << "engine API connection failed";
            abort();
        }
    }

    void arm(std::chrono::steady_clock::duration after)
    {
        timer.expires_after(after);
        timer.async_wait([weak = weak_from_this()](beast::error_code error) {
            if (auto self = weak.lock(); self && !error)
                self->abort();
        });
    }

    void onRead(beast::error_code error)
    {
        if (error)
            return onReadError(error);
        slot->markActive();
        HttpRequest request;
        QByteArray form;
        if (!takeRequest(&request, &form))
            return;
        parser.reset();
        buffer.clear();
        buffer.shrink_to_fit();
        // A small form is read here; a large one, which only a change sends, on the store's thread.
        if (form.size() <= EngineServer::kSmallReplyBytes) {
            EngineServer::addFormParameters(&request, form);
            form.clear();
            // Reading paths are answered here from the latest saved state, even while a change is under way.
            const HttpReply atOnce = shared->atOnce(request);
            if (atOnce.later)
                return awaitLater(atOnce.later);
            if (atOnce.status != 0)
                return respond(atOnce);
        }
        queueForStore(std::move(request), std::move(form));
    }

    void onReadError(beast::error_code error)
    {
        if (error == http::error::header_limit)
            return respond(EngineServer::envelope(431, 0, QStringLiteral("Request too large."), Reason::kTooLarge));
        if (error == http::error::body_limit)
            return respond(
                EngineServer::envelope(413, 0, QStringLiteral("Request body too large."), Reason::kTooLarge));
        if (error == asio::error::operation_aborted || error == asio::error::eof || error == http::error::end_of_stream
            || error == asio::error::connection_reset || error == asio::error::bad_descriptor)
            return abort();
        respond(EngineServer::envelope(400, 0, QStringLiteral("Malformed request."), Reason::kBadRequest));
    }

    // The request that was read, with its form body (not yet split); false when it was refused (answered here).
    bool takeRequest(HttpRequest *request, QByteArray *form)
    {
        Refusal problem;
        if (!fromMessage(parser->get(), request, &problem))
            return refuse(EngineServer::envelope(400, 0, problem.msg, problem.reason));
        beast::error_code ignored;
        request->peerAddress = socket.remote_endpoint(ignored).address();
        request->localAddress = socket.local_endpoint(ignored).address();
        const QString refusal = EngineServer::refusalReason(*request);
        if (!refusal.isEmpty()) {
            qCDebug(lcEngineApi) << "engine refused:" << request->path << refusal;
            return refuse(EngineServer::envelope(403, 0, refusal, Reason::kFromWebPage));
        }
        if (request->method == "POST") {
            // Every path takes its parameters in a form body as well, so that a large change need not fit a
            // request line; parameters of the query come first.
            auto &body = parser->get().body();
            const QByteArray type = request->header("content-type").split(';').value(0).trimmed().toLower();
            if (!body.empty() && type != "application/x-www-form-urlencoded")
                return refuse(EngineServer::envelope(415, 0,
                    QStringLiteral("A request body must be application/x-www-form-urlencoded."), Reason::kBadRequest));
            // Refused before anything is split; the body goes with the parser.
            if (EngineServer::tooManyFields(QByteArray::fromRawData(body.data(), static_cast<int>(body.size()))))
                return refuse(EngineServer::envelope(413, 0, EngineServer::tooManyFieldsText(), Reason::kTooLarge));
            *form = QByteArray(body.data(), static_cast<int>(body.size()));
        } else if (request->method != "GET") {
            return refuse(EngineServer::envelope(
                405, 0, QStringLiteral("Only GET and POST requests are served."), Reason::kBadRequest));
        }
        return true;
    }

    bool refuse(const HttpReply &reply)
    {
        respond(reply);
        return false;
    }

    // The store works on its own thread, changes one after another. The head timer ends here; a request still
    // queued behind a long change after kHandlerDeadline is answered 503 and never carried out, and one that has
    // started gets its answer however long it takes.
    void queueForStore(HttpRequest request, QByteArray form)
    {
        timer.expires_after(EngineServer::kHandlerDeadline);
        timer.async_wait([weak = weak_from_this()](beast::error_code error) {
            auto self = weak.lock();
            int queued = Queued;
            if (!self || error || !self->stage.compare_exchange_strong(queued, Expired))
                return;
            self->guarded([&] {
                self->respond(EngineServer::envelope(503, 0,
                    QStringLiteral("The engine is busy with an earlier change; this request was not carried out. "
                                   "Try again shortly."),
                    Reason::kBusy));
            });
        });
        asio::post(shared->handlerExecutor,
            [self = shared_from_this(), request = std::move(request), form = std::move(form)]() mutable {
                int queued = Queued;
                if (!self->stage.compare_exchange_strong(queued, Running))
                    return;
                HttpReply reply = handleOnStoreThread(*self->shared, &request, &form);
                auto executor = self->socket.get_executor();
                asio::post(executor, [self = std::move(self), reply = std::move(reply)] {
                    self->guarded([&] {
                        if (reply.later)
                            return self->awaitLater(reply.later);
                        self->respond(reply);
                    });
                });
            });
    }

    // A request that fails inside the engine gets 500, and the engine goes on.
    static HttpReply handleOnStoreThread(const EngineServer::Shared &shared, HttpRequest *request, QByteArray *form)
    {
        try {
            EngineServer::addFormParameters(request, *form);
            form->clear();
            return shared.handler(*request);
        } catch (const std::exception &e) {
            qCWarning(lcEngineApi) << "engine request failed:" << request->path << e.what();
        } catch (...) {
            qCWarning(lcEngineApi) << "engine request failed:" << request->path;
        }
        return EngineServer::envelope(
            500, 0, QStringLiteral("The engine could not handle this request."), Reason::kInternal);
    }

    // The answer comes from work on this event loop; the deadline is only a backstop for work that never ends.
    void awaitLater(const std::function<void(std::function<void(const HttpReply &)>)> &later)
    {
        arm(kLaterTimeout);
        later([self = shared_from_this()](const HttpReply &reply) {
            asio::post(self->socket.get_executor(), [self, reply] {
                if (self->answered)
                    return;
                self->answered = true;
                self->guarded([&] { self->respond(reply); });
            });
        });
    }

    void respond(const HttpReply &reply)
    {
        int status = reply.status;
        payload = reply.serialised.isEmpty() ? EngineServer::serialise(reply.body) : reply.serialised;
        // Large replies that their clients have not read yet are held to a budget: beyond it the engine answers
        // 503 rather than grow with every client that asks and never reads.
        if (payload.size() > EngineServer::kSmallReplyBytes) {
            if (shared->replies.hold(payload)) {
                counted = true;
            } else {
                status = 503;
                payload = EngineServer::serialise(EngineServer::envelope(503, 0,
                    QStringLiteral("Too many large replies are waiting for their readers; try again shortly."),
                    Reason::kBusy)
                                                      .body);
            }
        }
        head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
            + "\r\nContent-Type: application/json; charset=utf-8\r\nCache-Control: no-store\r\n"
              "X-Content-Type-Options: nosniff\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(payload.size()) + "\r\n\r\n";
        const std::array<asio::const_buffer, 2> buffers{
            asio::buffer(head.constData(), static_cast<std::size_t>(head.size())),
            asio::buffer(payload.constData(), static_cast<std::size_t>(payload.size()))};
        // A client that does not read its reply keeps its slot until the deadline, then loses it.
        arm(kWriteTimeout);
        asio::async_write(socket, buffers, [self = shared_from_this()](beast::error_code error, std::size_t) {
            if (self->counted)
                self->shared->replies.release(self->payload);
            self->counted = false;
            self->payload.clear();
            if (error)
                return self->abort();
            beast::error_code ignored;
            self->socket.shutdown(tcp::socket::shutdown_send, ignored);
            self->drain();
        });
    }

    // Reads what the client still sends until it closes, so that unread bytes do not turn our close into a reset
    // that could destroy the answer before the client has read it.
    void drain()
    {
        arm(kDrainTimeout);
        drainMore();
    }

    void drainMore()
    {
        socket.async_read_some(
            asio::buffer(scratch), [self = shared_from_this()](beast::error_code error, std::size_t) {
                if (error)
                    return self->abort();
                self->drainMore();
            });
    }

    enum Stage { Queued, Running, Expired };

    std::array<char, 4096> scratch;
    tcp::socket socket;
    asio::steady_timer timer;
    std::shared_ptr<EngineServer::Shared> shared;
    beast::flat_buffer buffer;
    std::optional<BoundedParser<http::string_body>> parser;
    QByteArray head;
    QByteArray payload;
    bool counted = false; // payload is held in the reply budget
    std::atomic<int> stage{Queued};
    ConnectionLimiter::SlotPtr slot;
    bool answered = false;
};
} // namespace

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    return headerCount(name) > 0;
}

int HttpRequest::headerCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &entry : headers)
        count += entry.first == name ? 1 : 0;
    return count;
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first == name)
            return entry.second;
    }
    return QByteArray();
}

EngineServer::EngineServer(asio::io_context &io, asio::any_io_executor handlerExecutor, Handler handler, Handler atOnce,
    std::shared_ptr<PeerAccess> access, std::shared_ptr<ConnectionLimiter> limiter,
    std::shared_ptr<const EngineSettings> settings)
    : io(io)
    , shared(std::make_shared<Shared>())
    , access(std::move(access))
    , limiter(std::move(limiter))
{
    // Heads and bodies of up to 16 MiB come and go; their memory must not stay with the process.
    returnLargeBlocksWhenFreed();
    shared->handlerExecutor = std::move(handlerExecutor);
    shared->handler = std::move(handler);
    shared->atOnce = atOnce ? std::move(atOnce) : [](const HttpRequest &) {
        HttpReply notHere;
        notHere.status = 0;
        return notHere;
    };
    shared->settings = std::move(settings);
}

EngineServer::~EngineServer()
{
    close();
}

bool EngineServer::listen(unsigned short port, std::string *error)
{
    auto listener = std::make_shared<tcp::acceptor>(io);
    // All IPv4 addresses: the application reaches the engine through this machine's own LAN address.
    if (const beast::error_code ec = listenOn(*listener, tcp::endpoint(asio::ip::address_v4::any(), port), {})) {
        *error = ec.message();
        return false;
    }
    acceptor = listener;
    acceptConnections(listener, std::chrono::milliseconds(100), [this](tcp::socket socket, const tcp::endpoint &peer) {
        admitConnection(std::move(socket), peer, *access, *limiter, [shared = shared](tcp::socket admitted) {
            return std::make_shared<ApiConnection>(std::move(admitted), shared);
        });
    });
    return true;
}

void EngineServer::close()
{
    if (acceptor) {
        beast::error_code ignored;
        acceptor->close(ignored);
        acceptor.reset();
    }
}

bool EngineServer::ReplyBudget::hold(const QByteArray &body)
{
    std::lock_guard<std::mutex> lock(mutex);
    int &count = holders[body.constData()];
    if (count == 0) {
        if (bytes + body.size() > kReplyBudgetBytes) {
            holders.erase(body.constData());
            return false;
        }
        bytes += body.size();
    }
    ++count;
    return true;
}

void EngineServer::ReplyBudget::release(const QByteArray &body)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto found = holders.find(body.constData());
    if (found == holders.end() || --found->second > 0)
        return;
    holders.erase(found);
    bytes -= body.size();
}

std::int64_t EngineServer::ReplyBudget::pending() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return bytes;
}

QByteArray EngineServer::serialise(const QJsonObject &body)
{
    // Indented, so that a link opened in the browser reads well.
    return QJsonDocument(body).toJson(QJsonDocument::Indented);
}

HttpReply EngineServer::envelope(int status, int code, const QString &msg, const char *reason)
{
    HttpReply reply;
    reply.status = status;
    reply.body.insert(QStringLiteral("code"), code);
    reply.body.insert(QStringLiteral("msg"), msg);
    if (reason && *reason)
        reply.body.insert(QStringLiteral("reason"), QLatin1String(reason));
    return reply;
}

QString EngineServer::refusalReason(const HttpRequest &request)
{
    if (request.headerCount("host") > 1)
        return QStringLiteral("Refused: more than one Host header.");
    if (request.hasHeader("host") && !isLiteralHost(request.header("host")))
        return QStringLiteral("Refused: the Host header must be an IP address or localhost.");
    if (request.hasHeader("origin"))
        return QStringLiteral("Refused: requests sent by web pages (with an Origin header) are not served.");
    if (request.hasHeader("sec-fetch-site") && request.header("sec-fetch-site").trimmed() != "none")
        return QStringLiteral("Refused: requests sent by web pages (Sec-Fetch-Site other than none) are not served.");
    return QString();
}

bool EngineServer::tooManyFields(const QByteArray &rawQuery)
{
    // "config" takes the rest of the query, "&" included (see parseQuery).
    if (rawQuery.startsWith("config="))
        return false;
    return rawQuery.count('&') >= kMaxFormFields;
}

QString EngineServer::tooManyFieldsText()
{
    return QStringLiteral("Too many fields in the request (at most %1).").arg(kMaxFormFields);
}

QMap<QString, QString> EngineServer::parseQuery(const QByteArray &rawQuery)
{
    QMap<QString, QString> query;
    // Decoded as forms encode: "+" is a space, a plus sign travels as %2B.
    const auto decode
        = [](QByteArray text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text.replace('+', ' '))); };
    // "config" carries a JSON text that may arrive unencoded, "&" included: it takes the rest of the query.
    if (rawQuery.startsWith("config=")) {
        query.insert(QStringLiteral("config"), decode(rawQuery.mid(7)));
        return query;
    }
    for (const QByteArray &item : rawQuery.split('&')) {
        if (item.isEmpty())
            continue;
        const int equals = item.indexOf('=');
        const QString key = decode(equals < 0 ? item : item.left(equals));
        if (!query.contains(key))
            query.insert(key, equals < 0 ? QString() : decode(item.mid(equals + 1)));
    }
    return query;
}

void EngineServer::addFormParameters(HttpRequest *request, const QByteArray &form)
{
    if (form.isEmpty())
        return;
    const QMap<QString, QString> fields = parseQuery(form);
    for (auto field = fields.cbegin(); field != fields.cend(); ++field) {
        if (!request->query.contains(field.key()))
            request->query.insert(field.key(), field.value());
    }
}

bool EngineServer::parseHead(const QByteArray &head, HttpRequest *request, QString *error)
{
    BoundedParser<http::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
    parser.eager(false);
    beast::error_code ec;
    parser.put(asio::buffer(head.constData(), static_cast<std::size_t>(head.size())), ec);
    if (ec == http::error::header_limit) {
        *error = QStringLiteral("Request too large.");
        return false;
    }
    if (ec || !parser.is_header_done()) {
        *error = QStringLiteral("Malformed request line.");
        return false;
    }
    Refusal refusal;
    if (fromMessage(parser.get(), request, &refusal))
        return true;
    *error = refusal.msg;
    return false;
}
