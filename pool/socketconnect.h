#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <optional>

// Opens the socket for the endpoint, without delay and bound to source when one is given, and connects it. done
// runs at once when the outcome is known at once (always so for a peer on this machine), otherwise when the
// socket becomes writable.
void connectSocket(boost::asio::ip::tcp::socket &socket, const boost::asio::ip::tcp::endpoint &endpoint,
    const std::optional<boost::asio::ip::address> &source, std::function<void(const boost::system::error_code &)> done);

// The rest of it once the socket is open, per platform (socketconnect_linux.cpp, socketconnect_windows.cpp).
void connectOpened(boost::asio::ip::tcp::socket &socket, const boost::asio::ip::tcp::endpoint &endpoint,
    const std::optional<boost::asio::ip::address> &source, std::function<void(const boost::system::error_code &)> done);
