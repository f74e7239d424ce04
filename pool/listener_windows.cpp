#include "listener.h"

#include <winsock2.h>

namespace asio = boost::asio;

namespace
{
// Winsock's SO_REUSEADDR would let this socket take a port that another program listens on, and that program's
// plain bind would take ours; SO_EXCLUSIVEADDRUSE refuses both, so a held port fails to bind and shows busy.
using ExclusiveAddressUse = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
} // namespace

boost::system::error_code prepareListener(asio::ip::tcp::acceptor &acceptor, const ListenOptions &options)
{
    if (options.reusePort)
        return asio::error::operation_not_supported;
    boost::system::error_code error;
    acceptor.set_option(ExclusiveAddressUse(true), error);
    return error;
}
