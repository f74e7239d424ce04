#pragma once

#include "deadline.h"
#include "exittable.h"
#include "gatewaycontext.h"
#include "messagerelay.h"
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
// has room for one. An absolute-form request is carried here, one exchange per connection: its head rewritten
// for the target, bodies byte for byte as their framing runs, the answer without the fields of one connection.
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
    struct Refusal {
        int httpStatus = 0;
        unsigned char socksReply = proxyprotocol::socks::GeneralFailure;
        std::string message;
        PoolRefusal cause = PoolRefusal::None; // named to the client in a header, so that it need not read the text
    };
    static Refusal refusal(PoolRefusal cause, std::string message);

    // Reads more of the client's opening, then calls next.
    void readMore(std::function<void()> next);
    void socksGreeting();
    void socksAuthentication();
    void socksRequest();
    void httpHead();
    void onHttpHead();

    // The absolute-form exchange: the request goes up while the answer comes down.
    void startExchange();
    void sendRequest();
    void receiveResponse();
    bool onResponseHead();
    void targetLost(const boost::system::error_code &error);
    void exchangeStep();
    // The balance is used up: what is on its way is delivered, then the connection ends.
    bool balanceSpent();
    void watchIdle(std::chrono::steady_clock::duration wait);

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
    MessageRelay<true> requestRelay;
    MessageRelay<false> responseRelay;
    boost::beast::flat_buffer targetBuffer;
    std::string upOut, downOut; // bytes on their way to the target and to the client
    std::optional<TrafficCharge> charge;
    std::chrono::steady_clock::time_point lastActivity;
    bool headRequest = false;
    bool exchanging = false;
    bool responseDone = false, responseHeadSent = false, spent = false;
    int writes = 0; // writes on their way, to either side
    std::optional<ExitTable::Lease> lease;
    ConnectionLimits::Slot slot;
    bool closed = false;
};
