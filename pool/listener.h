#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <memory>

struct ListenOptions {
    // Accepted sockets inherit it, so that no connection pays a system call for it.
    bool noDelay = false;
    // Several listening sockets on one address, one per event loop; the kernel hands each connection to one.
    bool reusePort = false;
};

// Opens the acceptor, binds it to endpoint and listens; the error that stopped it, if any.
boost::system::error_code listenOn(
    boost::asio::ip::tcp::acceptor &acceptor, const boost::asio::ip::tcp::endpoint &endpoint, ListenOptions options);

// Accepts connections until the acceptor closes, handing each socket with its peer's address (which comes with
// the accept itself, not from a getpeername per connection) to accepted. A failed accept (out of descriptors or
// memory) leaves the connection queued: failed hears of it, if set, and the next try comes after pause instead of
// spinning on the same failure.
void acceptConnections(std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor, std::chrono::milliseconds pause,
    std::function<void(boost::asio::ip::tcp::socket, const boost::asio::ip::tcp::endpoint &)> accepted,
    std::function<void(const boost::system::error_code &)> failed = {});
