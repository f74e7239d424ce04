#include "listener.h"

#include <cerrno>
#include <sys/socket.h>

namespace asio = boost::asio;

boost::system::error_code prepareListener(asio::ip::tcp::acceptor &acceptor, const ListenOptions &options)
{
    // Linux never lets SO_REUSEADDR take a port that another socket listens on; it only skips connections in
    // TIME_WAIT, so that a restart binds at once.
    boost::system::error_code error;
    acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error && options.reusePort) {
        const int yes = 1;
        if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_REUSEPORT, &yes, sizeof(yes)) != 0)
            error = boost::system::error_code(errno, boost::system::system_category());
    }
    return error;
}
