#pragma once
// The one door of every accepted connection, proxy port and local API alike.
#include "connectionlimiter.h"
#include "peeraccess.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <utility>

// Starts the connection that makeConnection(socket) builds, if the peer may connect and the limiter has room for
// it; the limiter may make room by aborting an idle connection. A socket refused here is closed without a byte.
// The peer's owner may take the kernel a while to name: the socket waits for it without holding up the event
// loop, so makeConnection keeps what it uses by value, and access and limiter outlive the loop's run.
template <typename MakeConnection>
void admitConnection(boost::asio::ip::tcp::socket socket, const boost::asio::ip::tcp::endpoint &peer,
    PeerAccess &access, ConnectionLimiter &limiter, MakeConnection makeConnection)
{
    boost::system::error_code error;
    const boost::asio::ip::tcp::endpoint local = socket.local_endpoint(error);
    if (error)
        return;
    auto waiting = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket));
    access.check(peer, local,
        [waiting, peerName = peer.address().to_string(), limiter = &limiter, makeConnection](bool allowed) {
            if (!allowed)
                return;
            auto connection = makeConnection(std::move(*waiting));
            std::weak_ptr<typename decltype(connection)::element_type> weak = connection;
            if (auto slot = limiter->acquire(peerName, [weak] {
                    if (auto alive = weak.lock())
                        alive->abort();
                }))
                connection->start(std::move(slot));
        });
}
