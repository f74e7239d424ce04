#pragma once

#include "exittable.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

// The answer to "GET /ip": the caller's address and, when it is an exit, the exit's area and session.
std::string ipEchoReply(const ExitTable &exits, const std::string &address);

// Plain-HTTP server of "GET /ip" (keep-alive; everything else is 404).
class IpEchoServer
{
public:
    IpEchoServer(boost::asio::io_context &context, const ExitTable &exits);
    ~IpEchoServer();
    // Returns an empty text on success, otherwise the reason.
    std::string listen(const boost::asio::ip::tcp::endpoint &endpoint);
    unsigned short port() const;
    void close();

private:
    std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    const ExitTable &exits;
};
