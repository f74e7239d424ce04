#include "relayio.h"

#include <winsock2.h>

#include <algorithm>

// Windows has no pipe between sockets: every stream goes through the relay's buffer.
namespace RelayIo
{
namespace
{
Result outcome(int moved)
{
    if (moved != SOCKET_ERROR)
        return {Result::Moved, std::size_t(moved)};
    switch (WSAGetLastError()) {
    case WSAEINTR:
        return {Result::Interrupted, 0};
    case WSAEWOULDBLOCK:
        return {Result::WouldBlock, 0};
    default:
        return {Result::Failed, 0};
    }
}

// One call moves at most what an int counts.
int clamp(std::size_t size)
{
    return static_cast<int>(std::min<std::size_t>(size, 1u << 30));
}
} // namespace

Result receive(boost::asio::ip::tcp::socket &from, char *data, std::size_t size)
{
    return outcome(::recv(from.native_handle(), data, clamp(size), 0));
}

Result send(boost::asio::ip::tcp::socket &to, const char *data, std::size_t size)
{
    return outcome(::send(to.native_handle(), data, clamp(size), 0));
}

bool pipesAvailable()
{
    return false;
}

bool Pipe::open(int)
{
    return false;
}

void Pipe::close() { }

Result Pipe::fill(boost::asio::ip::tcp::socket &, std::size_t)
{
    return {Result::Unsupported, 0};
}

Result Pipe::drain(boost::asio::ip::tcp::socket &, std::size_t)
{
    return {Result::Unsupported, 0};
}
} // namespace RelayIo
