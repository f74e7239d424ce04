#pragma once

#include "peerowner.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The owner of a loopback peer as a table of the machine's TCP connections tells it, each row naming the process
// that owns the socket (Windows' GetExtendedTcpTable). Plain logic, so that it is tested on any platform.
namespace TcpOwnerTable
{
struct Row {
    boost::asio::ip::tcp::endpoint local;
    boost::asio::ip::tcp::endpoint remote;
    std::uint32_t process = 0; // 0: the system does not say
};

struct Verdict {
    std::optional<UserId> owner; // nothing: it cannot be told, and the peer is not served
    // The table names no owner even for our own end of the connection: the system keeps no owners at all (as
    // under Wine), and the peer is taken for ours, since nothing on this machine could tell otherwise.
    bool ownersUntracked = false;
};

// The peer's socket is the row whose local end is peer and whose remote end is local; its process's user is the
// owner. userOf names a process's user (nothing when the process is gone or may not be asked); self is ours.
Verdict ownerOf(const std::vector<Row> &rows, const boost::asio::ip::tcp::endpoint &peer,
    const boost::asio::ip::tcp::endpoint &local, std::uint32_t ourProcess,
    const std::function<std::optional<UserId>(std::uint32_t process)> &userOf, const UserId &self);
} // namespace TcpOwnerTable
