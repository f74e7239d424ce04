/*
 * Opens listening acceptors and runs an accept loop on them. listenOn applies its steps in the
 * order open, platform preparation, bind, listen, and closes the acceptor on any failure.
 * acceptConnections keeps one AcceptLoop record alive through the shared pointers its handlers
 * capture. It queues a new async_accept at once after each success, or after a pause timer after a
 * failure.
 */
#include "listener.h"

#include <boost/asio/steady_timer.hpp>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

boost::system::error_code listenOn(tcp::acceptor &acceptor, const tcp::endpoint &endpoint, ListenOptions options)
{
    boost::system::error_code error;
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        error = prepareListener(acceptor, options);
    if (!error && options.noDelay)
        acceptor.set_option(tcp::no_delay(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    // Closing on failure lets listenOn be tried again on the same acceptor, whose open would
    // otherwise fail as already open.
    if (error) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
    }
    return error;
}

namespace
{
struct AcceptLoop {
    std::shared_ptr<tcp::acceptor> acceptor;
    std::chrono::milliseconds pause;
    std::function<void(tcp::socket, const tcp::endpoint &)> accepted;
    std::function<void(const boost::system::error_code &)> failed;
    tcp::endpoint peer; // filled in by each accept
};

void acceptNext(const std::shared_ptr<AcceptLoop> &loop)
{
    loop->acceptor->async_accept(loop->peer, [loop](const boost::system::error_code &error, tcp::socket socket) {
        // A cancelled accept or a closed acceptor ends the loop, and no further accept is queued.
        if (error == asio::error::operation_aborted || !loop->acceptor->is_open())
            return;
        if (!error) {
            loop->accepted(std::move(socket), loop->peer);
            return acceptNext(loop);
        }
        if (loop->failed)
            loop->failed(error);
        // Only its own handler's capture holds the timer, which keeps it alive until it fires.
        auto pause = std::make_shared<asio::steady_timer>(loop->acceptor->get_executor(), loop->pause);
        pause->async_wait([loop, pause](const boost::system::error_code &e) {
            if (!e && loop->acceptor->is_open())
                acceptNext(loop);
        });
    });
}
} // namespace

void acceptConnections(std::shared_ptr<tcp::acceptor> acceptor, std::chrono::milliseconds pause,
    std::function<void(tcp::socket, const tcp::endpoint &)> accepted,
    std::function<void(const boost::system::error_code &)> failed)
{
    acceptNext(std::make_shared<AcceptLoop>(
        AcceptLoop{std::move(acceptor), pause, std::move(accepted), std::move(failed), tcp::endpoint()}));
}
