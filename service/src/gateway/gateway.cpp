#include "gateway.h"

#include "listener.h"
#include "proxysession.h"

#include <boost/asio/executor_work_guard.hpp>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Gateway::Gateway(AccountStore &accounts, const Catalogue &catalogue, ExitTable &exits)
    : context{accounts, catalogue, exits, {}, {}, {}, false, {}}
{
}

Gateway::~Gateway()
{
    stop();
}

std::string Gateway::listen(const GatewayOptions &options)
{
    context.limits.configure(options.limits);
    context.allowLocalTargets = options.allowLocalTargets;
    context.signIns.configure(options.signIns);
    const int count = std::max(1, options.threads);
    for (int i = 0; i < count; ++i)
        loops.push_back(std::make_unique<asio::io_context>(1));

    unsigned short port = options.port;
    for (const std::string &host : options.poolHosts) {
        boost::system::error_code error;
        const auto address = asio::ip::make_address(host, error);
        if (error)
            return "invalid pool host address: " + host;
        // Each loop has a listening socket of its own on the same address (SO_REUSEPORT), and the kernel
        // hands every connection to one of them: a connection starts on the thread that serves it, and no
        // other thread wakes for it. Sharing also admits another program of this user that asks for it, so
        // first make sure that nobody answers there.
        if (port != 0) {
            asio::io_context probeContext;
            tcp::socket probe(probeContext);
            probe.connect(tcp::endpoint(address, port), error);
            if (!error)
                return "cannot listen on " + host + ":" + std::to_string(port) + " (another program serves it)";
        }
        for (std::size_t i = 0; i < loops.size(); ++i) {
            auto acceptor = std::make_shared<tcp::acceptor>(*loops[i]);
            ListenOptions listenOptions;
            listenOptions.reusePort = true;
            // Accepted sockets inherit it: the handshakes are short messages each way, and none of them may
            // wait for an acknowledgement.
            listenOptions.noDelay = true;
            error = listenOn(*acceptor, tcp::endpoint(address, port), listenOptions);
            if (error)
                return "cannot listen on " + host + ":" + std::to_string(port) + " (" + error.message() + ")";
            // With port 0 the first socket picks a free port and the others follow it.
            port = acceptor->local_endpoint().port();
            if (i == 0)
                context.ownEndpoints.push_back(acceptor->local_endpoint());
            listeners.push_back(std::move(acceptor));
        }
    }
    boundPort = port;

    boost::system::error_code error;
    const auto echoAddress = asio::ip::make_address(options.echoAddress, error);
    if (error)
        return "invalid echo address: " + options.echoAddress;
    echo = std::make_unique<IpEchoServer>(*loops[0], context.exits);
    if (std::string failure = echo->listen(tcp::endpoint(echoAddress, options.echoPort)); !failure.empty())
        return failure;
    context.echoEndpoint = tcp::endpoint(echoAddress, echo->port());
    return {};
}

bool isLocalAddress(const asio::ip::address &address)
{
    if (address.is_v6()) {
        const auto v6 = address.to_v6();
        if (v6.is_v4_mapped())
            return isLocalAddress(asio::ip::make_address_v4(asio::ip::v4_mapped, v6));
        const auto bytes = v6.to_bytes();
        return v6.is_loopback() || v6.is_unspecified() || v6.is_link_local() || v6.is_site_local()
            || (bytes[0] & 0xfe) == 0xfc; // unique local fc00::/7
    }
    const std::uint32_t v4 = address.to_v4().to_uint();
    const auto in = [v4](std::uint32_t network, int bits) { return (v4 >> (32 - bits)) == (network >> (32 - bits)); };
    return in(0x00000000, 8) || in(0x7f000000, 8) || in(0x0a000000, 8) || in(0xac100000, 12) || in(0xc0a80000, 16)
        || in(0xa9fe0000, 16) || in(0x64400000, 10);
}

void Gateway::run()
{
    for (auto &acceptor : listeners) {
        // A connection stays on the loop that accepted it, so it needs no locks.
        acceptConnections(
            acceptor, std::chrono::milliseconds(50), [this](tcp::socket socket, const tcp::endpoint &peer) {
                // Over the cap or the peer's share: closed at once, without a byte (the refusal is logged).
                ConnectionLimits::Slot slot = context.limits.admit(peer.address().to_string());
                if (slot.isValid())
                    std::make_shared<ProxySession>(context, std::move(socket), std::move(slot))->start();
            });
    }
    for (auto &loop : loops) {
        threads.emplace_back([context = loop.get()] {
            auto work = asio::make_work_guard(*context);
            context->run();
        });
    }
}

void Gateway::stop()
{
    for (auto &loop : loops)
        loop->stop();
    for (auto &thread : threads) {
        if (thread.joinable())
            thread.join();
    }
    threads.clear();
    // Dropping the loops ends every connection, and with it charges what the tunnels still owe.
    for (auto &acceptor : listeners) {
        boost::system::error_code ignored;
        acceptor->close(ignored);
    }
    listeners.clear();
    echo.reset();
    loops.clear();
}

unsigned short Gateway::echoPort() const
{
    return echo ? echo->port() : 0;
}

std::vector<std::string> Gateway::endpoints() const
{
    std::vector<std::string> list;
    for (const auto &endpoint : context.ownEndpoints)
        list.push_back(endpoint.address().to_string() + ":" + std::to_string(endpoint.port()));
    return list;
}
