#include "gateway.h"

#include "proxysession.h"

#include <boost/asio/executor_work_guard.hpp>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Gateway::Gateway(AccountStore &accounts, const Catalogue &catalogue, ExitTable &exits)
    : context{accounts, catalogue, exits, {}}
{
}

Gateway::~Gateway()
{
    stop();
}

std::string Gateway::listen(const GatewayOptions &options)
{
    const int count = std::max(1, options.threads);
    for (int i = 0; i < count; ++i)
        loops.push_back(std::make_unique<asio::io_context>(1));

    unsigned short port = options.port;
    for (const std::string &host : options.poolHosts) {
        boost::system::error_code error;
        const auto address = asio::ip::make_address(host, error);
        if (error)
            return "invalid pool host address: " + host;
        auto acceptor = std::make_unique<tcp::acceptor>(*loops[0]);
        const tcp::endpoint endpoint(address, port);
        acceptor->open(endpoint.protocol(), error);
        if (!error)
            acceptor->set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            acceptor->bind(endpoint, error);
        if (!error)
            acceptor->listen(asio::socket_base::max_listen_connections, error);
        if (error)
            return "cannot listen on " + host + ":" + std::to_string(port) + " (" + error.message() + ")";
        // With port 0 the first host picks a free port and the others follow it.
        port = acceptor->local_endpoint().port();
        context.ownEndpoints.push_back(acceptor->local_endpoint());
        acceptors.push_back(std::move(acceptor));
    }
    boundPort = port;

    boost::system::error_code error;
    const auto echoAddress = asio::ip::make_address(options.echoAddress, error);
    if (error)
        return "invalid echo address: " + options.echoAddress;
    echo = std::make_unique<IpEchoServer>(*loops[0], context.exits);
    if (std::string failure = echo->listen(tcp::endpoint(echoAddress, options.echoPort)); !failure.empty())
        return failure;
    return {};
}

void Gateway::run()
{
    for (auto &acceptor : acceptors)
        accept(*acceptor);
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
    acceptors.clear();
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

void Gateway::accept(tcp::acceptor &acceptor)
{
    // Connections are spread over the loops; each stays on its loop, so a connection needs no locks.
    asio::io_context &loop = *loops[nextLoop++ % loops.size()];
    acceptor.async_accept(loop, [this, &acceptor](const boost::system::error_code &error, tcp::socket socket) {
        if (error == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (!error)
            std::make_shared<ProxySession>(context, std::move(socket))->start();
        accept(acceptor);
    });
}
