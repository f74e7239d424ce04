#pragma once

#include "connectionlimiter.h"
#include "httpmessage.h"
#include "peeraccess.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>

struct EngineSettings;

// The local engine API over HTTP/1.1: one GET per connection, answered and closed. Heads are parsed by Beast
// with a limit large enough for a manual change of thousands of configurations in the request line.
class EngineServer
{
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;
    static constexpr std::size_t kMaxHeadBytes = 16 * 1024 * 1024;

    // The handler runs on handlerExecutor (the store's thread), so that slow store work never holds up the
    // sockets of io; the answer is written from io again.
    EngineServer(boost::asio::io_context &io, boost::asio::any_io_executor handlerExecutor, Handler handler,
        std::shared_ptr<PeerAccess> access, std::shared_ptr<ConnectionLimiter> limiter,
        std::shared_ptr<const EngineSettings> settings);
    ~EngineServer();

    bool listen(unsigned short port, std::string *error);
    void close();

    static HttpReply envelope(int status, int code, const QString &msg);
    // Why a request may not be served because a web page could have forged it; empty when it may be served.
    static QString refusalReason(const HttpRequest &request);
    static bool parseHead(const QByteArray &head, HttpRequest *request, QString *error);
    static QMap<QString, QString> parseQuery(const QByteArray &rawQuery);

private:
    void acceptNext();

    boost::asio::io_context &io;
    boost::asio::any_io_executor handlerExecutor;
    std::shared_ptr<Handler> handler;
    std::shared_ptr<PeerAccess> access;
    std::shared_ptr<ConnectionLimiter> limiter;
    std::shared_ptr<const EngineSettings> settings;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
};
