#pragma once

#include "connectionlimiter.h"
#include "httpmessage.h"
#include "peeraccess.h"
#include "refusal.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

struct EngineSettings;

// The local engine API over HTTP/1.1: one GET or POST per connection, answered and closed. Heads are parsed by
// Beast with a limit large enough for a manual change of thousands of configurations in the request line; the
// same parameters may come in a form body instead.
class EngineServer
{
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;
    static constexpr std::size_t kMaxHeadBytes = 16 * 1024 * 1024;
    // One header field's name or value; longer ones get 431 like a head over kMaxHeadBytes (the request line
    // itself may be as long as the head).
    static constexpr std::size_t kMaxFieldBytes = 65000;
    // A POST body of form fields: as large as a head may be.
    static constexpr std::size_t kMaxBodyBytes = kMaxHeadBytes;

    // A request still waiting for the store's thread this long after its head arrived is answered 503.
    static constexpr std::chrono::seconds kHandlerDeadline{60};
    // Replies larger than kSmallReplyBytes that are built but not yet sent, together; beyond it: 503.
    static constexpr std::int64_t kSmallReplyBytes = 64 * 1024;
    static constexpr std::int64_t kReplyBudgetBytes = 64 * 1024 * 1024;

    // atOnce answers on io what needs no store work (a reply with status 0 otherwise); handler runs on
    // handlerExecutor (the store's thread), so that slow store work never holds up the sockets of io, and the
    // answer is written from io again.
    EngineServer(boost::asio::io_context &io, boost::asio::any_io_executor handlerExecutor, Handler handler,
        Handler atOnce, std::shared_ptr<PeerAccess> access, std::shared_ptr<ConnectionLimiter> limiter,
        std::shared_ptr<const EngineSettings> settings);
    ~EngineServer();

    bool listen(unsigned short port, std::string *error);
    void close();

    // reason: the refusal's code (engine/refusal.h), sent as "reason" beside "code" and "msg" when given.
    static HttpReply envelope(int status, int code, const QString &msg, const char *reason = nullptr);
    static QByteArray serialise(const QJsonObject &body);

    // Large replies built and not yet sent. One body that several replies share (the list, serialised once
    // per change) counts once.
    class ReplyBudget
    {
    public:
        // False when the body does not fit; otherwise it counts until release(body).
        bool hold(const QByteArray &body);
        void release(const QByteArray &body);
        std::int64_t pending() const;

    private:
        mutable std::mutex mutex;
        std::unordered_map<const char *, int> holders;
        std::int64_t bytes = 0;
    };

    // What every connection of the server uses.
    struct Shared {
        boost::asio::any_io_executor handlerExecutor;
        Handler handler;
        Handler atOnce;
        std::shared_ptr<const EngineSettings> settings;
        ReplyBudget replies;
    };
    // Why a request may not be served because a web page could have forged it; empty when it may be served.
    static QString refusalReason(const HttpRequest &request);
    static bool parseHead(const QByteArray &head, HttpRequest *request, QString *error);
    // Decodes application/x-www-form-urlencoded text, the query of a request line or a POST body.
    static QMap<QString, QString> parseQuery(const QByteArray &rawQuery);
    // Fields of one query or form body: the API takes a few, and a body of millions of tiny fields would cost
    // seconds and memory to split. Counted before anything is split.
    static constexpr int kMaxFormFields = 256;
    static bool tooManyFields(const QByteArray &rawQuery);
    static QString tooManyFieldsText();
    // Adds the fields of a form body that the query does not already give.
    static void addFormParameters(HttpRequest *request, const QByteArray &form);

private:
    boost::asio::io_context &io;
    std::shared_ptr<Shared> shared;
    std::shared_ptr<PeerAccess> access;
    std::shared_ptr<ConnectionLimiter> limiter;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
};
