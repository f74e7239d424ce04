#pragma once

#include "deadline.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <functional>
#include <memory>

// Ends a connection after a reply that refuses it, without losing that reply to a reset: our side stops sending,
// and what the peer still sends is read and dropped until it closes or the deadline passes. The deadline is one
// point in time, so a peer that trickles bytes does not keep the connection. owner is held until then; done runs
// once, at the end, and closes the socket.
void lingerClose(boost::asio::ip::tcp::socket &socket, Deadline &deadline, std::chrono::steady_clock::time_point until,
    std::shared_ptr<void> owner, std::function<void()> done);
