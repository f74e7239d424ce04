#pragma once
// The one door of every accepted connection, proxy port and local API alike.
#include "connectionlimiter.h"
#include "peeraccess.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>
#include <utility>

// Starts the connection that makeConnection(socket) builds, if the peer may connect and the limiter has room for
// it; the limiter may make room by aborting an idle connection. A socket refused here is closed without a byte.
// The peer's owner may take the kernel a while to name: the socket waits for it without holding up the event
// loop, so makeConnection keeps what it uses by value, and access and limiter outlive the loop's run. A socket
// that waits so holds its descriptor, so it holds its slot from accept on: the limiter (and with it the
// descriptor budget) counts it, and, having said nothing yet, it is among the first to go when the door is full.
// Peers decided at once (other hosts) take a slot only once they are let in.
template <typename MakeConnection>
void admitConnection(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint &peer,
    PeerAccess &access, ConnectionLimiter &limiter, MakeConnection makeConnection)
{
    using Connection = typename decltype(makeConnection(std::declval<boost::asio::ip::tcp::socket>()))::element_type;
    struct Pending {
        boost::asio::ip::tcp::socket socket;
        ConnectionLimiter::SlotPtr slot;
        bool decided = false;
    };
    // What the limiter closes to make room: the socket while it waits for its owner, then its connection. Held
    // by the limiter's entry, so it refers to both weakly.
    struct Evictable {
        std::weak_ptr<Pending> pending;
        std::weak_ptr<Connection> connection;
    };
    boost::system::error_code error;
    const boost::asio::ip::tcp::endpoint local = socket.local_endpoint(error);
    if (error)
        return;
    auto pending = std::make_shared<Pending>(Pending{std::move(socket), nullptr, false});
    auto evictable = std::make_shared<Evictable>();
    evictable->pending = pending;
    const auto evict = [evictable] {
        if (auto connection = evictable->connection.lock())
            return connection->abort();
        if (auto waiting = evictable->pending.lock()) {
            boost::system::error_code ignored;
            waiting->socket.close(ignored);
        }
    };
    const std::string peerName = peer.address().to_string();
    access.check(peer, local, [pending, evictable, evict, peerName, limiter = &limiter, makeConnection](bool allowed) {
        pending->decided = true;
        // Refused, or closed to make room (or for want of it) while it waited.
        if (!allowed || !pending->socket.is_open())
            return;
        if (!pending->slot)
            pending->slot = limiter->acquire(peerName, evict);
        if (!pending->slot)
            return;
        auto connection = makeConnection(std::move(pending->socket));
        evictable->connection = connection;
        connection->start(std::move(pending->slot));
    });
    if (!pending->decided) {
        pending->slot = limiter.acquire(peerName, evict);
        if (!pending->slot) {
            boost::system::error_code ignored;
            pending->socket.close(ignored);
        }
    }
}
