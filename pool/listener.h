#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <memory>

struct ListenOptions {
    // Accepted sockets inherit it, so that no connection pays a system call for it.
    bool noDelay = false;
    // Several listening sockets on one address, one per event loop; the kernel hands each connection to one.
    // Linux only: elsewhere asking for it fails the listen.
    bool reusePort = false;
};

// The socket options of an opened acceptor before it binds, per platform (listener_linux.cpp,
// listener_windows.cpp). A listener may rebind over its own closed connections, but never share its port with
// another program's socket: a port that someone else holds must fail to bind, so that it shows as busy.
boost::system::error_code prepareListener(boost::asio::ip::tcp::acceptor &acceptor, const ListenOptions &options);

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
