#include "socketconnect.h"

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

using tcp = boost::asio::ip::tcp;

namespace
{
boost::system::error_code systemError(int code)
{
    return boost::system::error_code(code, boost::system::system_category());
}

boost::system::error_code pendingError(int fd)
{
    int code = 0;
    socklen_t length = sizeof(code);
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &length) != 0)
        code = errno;
    return systemError(code);
}
} // namespace

void connectOpened(tcp::socket &socket, const tcp::endpoint &endpoint,
    const std::optional<boost::asio::ip::address> &source, std::function<void(const boost::system::error_code &)> done)
{
    boost::system::error_code error;
    socket.native_non_blocking(true, error);
    if (error)
        return done(error);
    const int fd = socket.native_handle();
    const int yes = 1;
    // Set before the connection exists, so that it costs no system call later.
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    if (source) {
        // The port is chosen at connect, not at bind, where the kernel would search for one that is free for
        // every destination.
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &yes, sizeof(yes));
        socket.bind(tcp::endpoint(*source, 0), error);
        if (error)
            return done(error);
    }
    // Connected by hand rather than by the event loop's connect operation: that one would keep the socket
    // registered for writability, and every acknowledgement from the peer would then wake the loop for nothing.
    // A peer on this machine has answered before connect returns, so one poll tells.
    if (::connect(fd, endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0)
        return done({});
    if (errno != EINPROGRESS)
        return done(systemError(errno));
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, 0) == 1)
        return done((ready.revents & (POLLERR | POLLHUP)) ? pendingError(fd) : boost::system::error_code());
    socket.async_wait(tcp::socket::wait_write, [fd, done = std::move(done)](boost::system::error_code e) {
        if (!e)
            e = pendingError(fd);
        done(e);
    });
}
