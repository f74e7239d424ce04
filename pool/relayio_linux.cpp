/*
 * The Linux system calls of the relay: recv, send and splice on the raw descriptors, each result
 * folded by one helper into the relay's statuses. A Pipe owns both ends of a non-blocking kernel
 * pipe. fill splices from a socket into the pipe and drain splices from the pipe to a socket, so
 * bulk data stays inside the kernel.
 */
#include "relayio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace RelayIo
{
namespace
{
Result outcome(ssize_t moved)
{
    // A zero return from recv stays Moved with no bytes, which the relay reads as the end of the
    // stream.
    if (moved >= 0)
        return {Result::Moved, std::size_t(moved)};
    if (errno == EINTR)
        return {Result::Interrupted, 0};
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return {Result::WouldBlock, 0};
    // EINVAL and ENOSYS become Unsupported, on which the relay stops splicing that direction and
    // uses its buffer.
    if (errno == EINVAL || errno == ENOSYS)
        return {Result::Unsupported, 0};
    return {Result::Failed, 0};
}
} // namespace

Result receive(boost::asio::ip::tcp::socket &from, char *data, std::size_t size)
{
    return outcome(::recv(from.native_handle(), data, size, 0));
}

Result send(boost::asio::ip::tcp::socket &to, const char *data, std::size_t size)
{
    // A peer that went away must not end the process with SIGPIPE.
    return outcome(::send(to.native_handle(), data, size, MSG_NOSIGNAL));
}

bool pipesAvailable()
{
    return true;
}

bool Pipe::open(int size)
{
    int ends[2];
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
        return false;
    readEnd = ends[0];
    writeEnd = ends[1];
    // Big pipes mean few system calls per megabyte; the kernel may refuse and keep its default.
    if (size > 0)
        ::fcntl(writeEnd, F_SETPIPE_SZ, size);
    return true;
}

void Pipe::close()
{
    if (readEnd >= 0)
        ::close(readEnd);
    if (writeEnd >= 0)
        ::close(writeEnd);
    // Reset to -1 so that a later close, such as the destructor's after an explicit one, closes no
    // descriptor twice.
    readEnd = writeEnd = -1;
}

Result Pipe::fill(boost::asio::ip::tcp::socket &from, std::size_t size)
{
    return outcome(::splice(from.native_handle(), nullptr, writeEnd, nullptr, size, SPLICE_F_MOVE | SPLICE_F_NONBLOCK));
}

Result Pipe::drain(boost::asio::ip::tcp::socket &to, std::size_t size)
{
    return outcome(::splice(readEnd, nullptr, to.native_handle(), nullptr, size, SPLICE_F_MOVE | SPLICE_F_NONBLOCK));
}
} // namespace RelayIo
