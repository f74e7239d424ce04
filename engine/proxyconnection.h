#pragma once

#include "connectionlimiter.h"
#include "deadline.h"
#include "httpexchange.h"
#include "poolrefusal.h"
#include "portstate.h"
#include "tunnelrelay.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <functional>
#include <memory>
#include <optional>

struct EngineSettings;

// One client of a proxy port. The first byte tells the protocol: 5 is a SOCKS5 greeting, anything else an HTTP
// request (CONNECT, or absolute-form of any method). Every connection goes on through the pool gateway with
// HTTP CONNECT, carrying the account and the port's targeting in the proxy user name.
class ProxyConnection : public std::enable_shared_from_this<ProxyConnection>, public ExchangeOwner
{
public:
    ProxyConnection(boost::asio::ip::tcp::socket socket, std::shared_ptr<PortState> port,
        std::shared_ptr<PipeAllowance> pipes, std::shared_ptr<const EngineSettings> settings,
        std::shared_ptr<const Credentials> credentials);
    ~ProxyConnection() override;

    void start(ConnectionLimiter::SlotPtr slot);
    void abort();
    void lingerClose();

private:
    using tcp = boost::asio::ip::tcp;
    using Done = std::function<void(PoolRefusal, const std::string &)>;

    void arm(std::chrono::milliseconds after);
    void onFirstBytes();

    // SOCKS5
    void readMore(std::function<void()> then);
    void socksGreeting();
    void socksRequest();
    void socksReply(unsigned char code, bool thenRelay);

    // HTTP: the exchange driver reads each request and relays it with its answer; the port chooses the way.
    void requestHead() override;
    void refuse(int status, const std::string &text) override;
    void finish(bool linger) override;
    void httpError(int status, const std::string &text);

    // The pool
    std::string upstreamUser();
    void dial(const std::string &host, unsigned short port, Done done);
    void onDialed(const Done &done);
    void fail(const Done &done, PoolRefusal failure, const std::string &text);

    // Bytes both ways once the tunnel stands, counted for the port (and those of each exchange).
    void startRelay();
    void delivered(Way way, std::size_t bytes) override;
    void closing() override;

    tcp::socket client;
    tcp::socket upstream;
    tcp::resolver resolver;
    Deadline deadline;
    std::shared_ptr<PortState> port;
    std::shared_ptr<PipeAllowance> pipes; // what its tunnel may take for splicing
    std::shared_ptr<const EngineSettings> settings;
    std::shared_ptr<const Credentials> credentials;
    ConnectionLimiter::SlotPtr slot;
    bool closed = false;
    bool poolSilent = false; // the pool did not answer within its deadline: the failure says so

    boost::beast::flat_buffer clientBuffer;
    boost::beast::flat_buffer upstreamBuffer;

    // SOCKS5 target / HTTP tunnel target
    std::string targetHost;
    unsigned short targetPort = 0;
    std::string tunnelHost; // the target the open upstream tunnel leads to (absolute-form reuse)
    unsigned short tunnelPort = 0;
    std::string connectRequest;
    std::optional<boost::beast::http::response_parser<boost::beast::http::string_body>> connectReply;

    HttpExchange exchange;
    bool lingering = false;
    std::string reply; // SOCKS replies and error replies

    std::weak_ptr<TunnelRelay> tunnel; // once the tunnel stands, it owns both sockets
};
