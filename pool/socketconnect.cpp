/*
 * Closes any earlier descriptor, reopens the socket for the endpoint's address family and hands it
 * to the platform part; a failed open reports through done at once.
 */
#include "socketconnect.h"

using tcp = boost::asio::ip::tcp;

void connectSocket(tcp::socket &socket, const tcp::endpoint &endpoint,
    const std::optional<boost::asio::ip::address> &source, std::function<void(const boost::system::error_code &)> done)
{
    boost::system::error_code error;
    if (socket.is_open())
        socket.close(error);
    socket.open(endpoint.protocol(), error);
    if (error)
        return done(error);
    connectOpened(socket, endpoint, source, std::move(done));
}
