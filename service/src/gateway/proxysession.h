#pragma once

#include "deadline.h"
#include "exittable.h"
#include "gatewaycontext.h"
#include "httpexchange.h"
#include "poolrefusal.h"
#include "socks5.h"
#include "trafficcharge.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// One client connection of the gateway until its tunnel stands: tells HTTP from SOCKS5 by the first byte,
// reads the credentials and the target, checks account, targeting and balance, draws the exit and connects
// from it. Every refusal reaches the client in its own protocol, with a one-line reason where the protocol
// has room for one. Absolute-form requests are carried here, one exchange after the other on a kept-alive
// connection: each head rewritten for the target, bodies byte for byte as their framing runs, each answer without
// the fields of one connection. The account and its exit stay those of the first request.
class ProxySession : public std::enable_shared_from_this<ProxySession>, public ExchangeOwner
{
public:
    ProxySession(GatewayContext &context, boost::asio::ip::tcp::socket client, ConnectionLimits::Slot slot);
    ~ProxySession();
    ProxySession(const ProxySession &) = delete;
    ProxySession &operator=(const ProxySession &) = delete;

    void start();

private:
    static constexpr std::uint32_t kHeadLimit = 16 * 1024;

    enum class Protocol { Http, HttpConnect, Socks };
    struct Refusal {
        int httpStatus = 0;
        unsigned char socksReply = proxyprotocol::socks::GeneralFailure;
        std::string message;
        PoolRefusal cause = PoolRefusal::None; // named to the client in a header, so that it need not read the text
    };
    static Refusal refusal(PoolRefusal cause, std::string message);

    // Reads more of the client's opening, then calls next.
    void readMore(std::function<void()> next);
    // Takes the next message of a SOCKS5 opening from what the client sent. False when it is not complete yet
    // (again runs once more has come) or not SOCKS5 at all (the connection closes).
    template <class Message>
    bool takeSocks(proxyprotocol::Parsed (*parse)(const unsigned char *, std::size_t, Message *), Message *message,
        void (ProxySession::*again)());
    void socksGreeting();
    void socksAuthentication();
    void socksRequest();

    // The absolute-form exchanges, driven by the exchange: where each goes and what it costs.
    void requestHead() override;
    bool cover(std::size_t bytes) override;
    std::size_t allowance() override;
    void read(std::size_t bytes) override;
    void delivered(Way way, std::size_t bytes) override;
    void refuse(int status, const std::string &text) override;
    void finish(bool linger) override;

    // Checks the account, the targeting and the balance; false with the refusal filled in.
    bool authorize(const std::string &user, const std::string &password, Refusal *refusal);
    void connectTarget();
    void tryEndpoint(std::size_t index);
    void connected();
    void refuse(const Refusal &refusal);
    void socksReply(unsigned char code, std::function<void()> next);
    void sendAndClose(std::shared_ptr<std::string> bytes);
    // Stops sending, then reads what the client still sends until it closes or the time is up.
    void lingerThenClose();
    void close();

    GatewayContext &context;
    boost::asio::ip::tcp::socket client;
    boost::asio::ip::tcp::socket target;
    Deadline deadline;
    boost::beast::flat_buffer buffer;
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

    // Absolute-form
    HttpExchange exchange;
    // One charge for all the exchanges of the connection: the account's lock is not taken for each of them.
    std::optional<TrafficCharge> charge;
    bool clientKeepAlive = true; // the client may send another request after this answer
    std::string signedInWith; // the credentials of the first request, which every later one must repeat
    std::string openHost; // what the open target connection leads to
    unsigned short openPort = 0;
    bool exchanged = false; // an exchange has begun: the opening's deadline is over
    std::optional<ExitTable::Lease> lease;
    ConnectionLimits::Slot slot;
    bool closed = false;
};
