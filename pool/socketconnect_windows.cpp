#include "socketconnect.h"

using tcp = boost::asio::ip::tcp;

void connectOpened(tcp::socket &socket, const tcp::endpoint &endpoint,
    const std::optional<boost::asio::ip::address> &source, std::function<void(const boost::system::error_code &)> done)
{
    boost::system::error_code error;
    socket.set_option(tcp::no_delay(true), error);
    if (!error && source)
        socket.bind(tcp::endpoint(*source, 0), error);
    if (error)
        return done(error);
    // Winsock completes a connect through the completion port; the socket stays registered for nothing else.
    socket.async_connect(endpoint, std::move(done));
}
