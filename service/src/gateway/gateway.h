#pragma once

#include "gatewaycontext.h"
#include "ipecho.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

struct GatewayOptions {
    // The pool hosts that sign-in hands out, in the order common, Europe, Asia, North America.
    std::vector<std::string> poolHosts{"127.0.7.1", "127.0.7.2", "127.0.7.3", "127.0.7.4"};
    unsigned short port = 7777; // 0: a free port, the same on every pool host
    std::string echoAddress = "127.0.0.1";
    unsigned short echoPort = 18080; // 0: a free port
    int threads = 2;
    bool allowLocalTargets = false; // relay to loopback, private and link-local targets too
    ConnectionLimits::Options limits;
    SignInGuard::Options signIns;
};

// The stand-in proxy pool: HTTP and SOCKS5 on every pool host, and the plain-HTTP IP echo. Each connection
// lives on one of a few event loops, one thread each.
class Gateway
{
public:
    Gateway(AccountStore &accounts, const Catalogue &catalogue, ExitTable &exits);
    ~Gateway();
    Gateway(const Gateway &) = delete;
    Gateway &operator=(const Gateway &) = delete;

    // Binds every listener; returns an empty text on success, otherwise the reason. Serving starts with run().
    std::string listen(const GatewayOptions &options);
    void run();
    void stop();

    unsigned short port() const { return boundPort; }
    unsigned short echoPort() const;
    std::vector<std::string> endpoints() const;

private:
    GatewayContext context;
    std::vector<std::unique_ptr<boost::asio::io_context>> loops;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> listeners;
    std::unique_ptr<IpEchoServer> echo;
    std::vector<std::thread> threads;
    unsigned short boundPort = 0;
};
