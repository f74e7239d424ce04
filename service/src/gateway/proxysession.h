#pragma once

#include "deadline.h"
#include "exittable.h"
#include "gatewaycontext.h"
#include "poolrefusal.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// One client connection of the gateway until its tunnel stands: tells HTTP from SOCKS5 by the first byte,
// reads the credentials and the target, checks account, targeting and balance, draws the exit and connects
// from it. Every refusal reaches the client in its own protocol, with a one-line reason where the protocol
// has room for one.
class ProxySession : public std::enable_shared_from_this<ProxySession>
{
public:
    ProxySession(GatewayContext &context, boost::asio::ip::tcp::socket client, ConnectionLimits::Slot slot);
    ~ProxySession();
    ProxySession(const ProxySession &) = delete;
    ProxySession &operator=(const ProxySession &) = delete;

    void start();

private:
    enum class Protocol { Http, HttpConnect, Socks };
    // SOCKS5 reply codes (RFC 1928).
    enum SocksReply : unsigned char {
        SocksOk = 0,
        SocksFailure = 1,
        SocksNotAllowed = 2,
        SocksNetworkUnreachable = 3,
        SocksHostUnreachable = 4,
        SocksRefused = 5,
        SocksCommandUnsupported = 7,
        SocksAddressUnsupported = 8,
    };
    struct Refusal {
        int httpStatus = 0;
        SocksReply socksReply = SocksFailure;
        std::string message;
        PoolRefusal cause = PoolRefusal::None; // named to the client in a header, so that it need not read the text
    };
    static Refusal refusal(PoolRefusal cause, std::string message);

    void need(std::size_t bytes, std::function<void()> next);
    void socksGreeting();
    void socksAuthentication();
    void socksRequest();
    void httpHead();
    void onHttpHead();

    // Checks the account, the targeting and the balance; false with the refusal filled in.
    bool authorize(const std::string &user, const std::string &password, Refusal *refusal);
    void connectTarget();
    void tryEndpoint(std::size_t index);
    void connected();
    void refuse(const Refusal &refusal);
    void socksReply(SocksReply code, std::function<void()> next);
    void sendAndClose(std::shared_ptr<std::string> bytes);
    void close();

    GatewayContext &context;
    boost::asio::ip::tcp::socket client;
    boost::asio::ip::tcp::socket target;
    Deadline deadline;
    boost::beast::flat_buffer buffer;
    std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> parser;
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
    boost::system::error_code lastConnectError;
    bool localTargetRefused = false;

    Protocol protocol = Protocol::Http;
    std::string accountName;
    ExitTable::Exit area;
    int sessionMinutes = 0;
    std::optional<Refusal> pendingRefusal; // SOCKS5: known at authentication, told at the request
    std::string host;
    unsigned short port = 0;
    std::string forwardHead; // absolute-form: the request head as the target gets it
    std::optional<ExitTable::Lease> lease;
    ConnectionLimits::Slot slot;
    bool closed = false;
};
