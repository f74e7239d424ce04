#include "tunnelrelay.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace
{
// What one read takes through the buffer; a read that fills it marks bulk data, which goes by splice.
constexpr std::size_t kBufferChunk = 64 * 1024;
constexpr std::size_t kDefaultPipe = 64 * 1024;

bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK;
}
} // namespace

void TunnelRelay::Direction::closePipe()
{
    if (pipeRead >= 0)
        ::close(pipeRead);
    if (pipeWrite >= 0)
        ::close(pipeWrite);
    pipeRead = pipeWrite = -1;
    inPipe = 0;
    slowed = false;
}

TunnelRelay::TunnelRelay(
    tcp::socket clientSocket, tcp::socket targetSocket, std::shared_ptr<TunnelObserver> owner, Options relayOptions)
    : client(std::move(clientSocket))
    , target(std::move(targetSocket))
    , observer(std::move(owner))
    , options(std::move(relayOptions))
    , up(TunnelObserver::Way::Up, client, target)
    , down(TunnelObserver::Way::Down, target, client)
    , idleTimer(client.get_executor())
{
}

TunnelRelay::~TunnelRelay()
{
    up.closePipe();
    down.closePipe();
}

std::chrono::steady_clock::time_point TunnelRelay::now() const
{
    return options.clock ? options.clock() : std::chrono::steady_clock::now();
}

void TunnelRelay::start(std::string toTarget, std::string toClient)
{
    // recv, send and splice go straight to the descriptors, which must not block. The handshakes' asynchronous
    // operations have made them so already, so only what is missing costs a system call.
    boost::system::error_code ignored;
    for (tcp::socket *socket : {&client, &target}) {
        if (!socket->native_non_blocking())
            socket->native_non_blocking(true, ignored);
    }
    lastActivity = now();
    watchIdle(options.idle);
    up.unsent = std::move(toTarget);
    down.unsent = std::move(toClient);
    for (Direction *direction : {&up, &down}) {
        if (direction->unsent.empty())
            waitReadable(*direction);
        else
            pump(*direction);
    }
}

void TunnelRelay::waitReadable(Direction &direction)
{
    if (closed)
        return;
    direction.from.async_wait(
        tcp::socket::wait_read, [self = shared_from_this(), &direction](const boost::system::error_code &error) {
            if (error)
                return self->close();
            direction.woken = true;
            self->pump(direction);
        });
}

void TunnelRelay::waitWritable(Direction &direction)
{
    if (closed)
        return;
    direction.to.async_wait(
        tcp::socket::wait_write, [self = shared_from_this(), &direction](const boost::system::error_code &error) {
            if (error)
                return self->close();
            self->pump(direction);
        });
}

void TunnelRelay::pump(Direction &direction)
{
    lastActivity = now();
    while (!closed && step(direction)) { }
}

bool TunnelRelay::step(Direction &direction)
{
    const int to = direction.to.native_handle();
    if (!direction.unsent.empty()) {
        const ssize_t sent = ::send(to, direction.unsent.data(), direction.unsent.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            direction.unsent.erase(0, std::size_t(sent));
            if (direction.unsent.empty())
                std::string().swap(direction.unsent); // the memory goes back while the stream waits
        }
        return wrote(direction, sent);
    }
    if (direction.inPipe > 0) {
        const ssize_t moved
            = ::splice(direction.pipeRead, nullptr, to, nullptr, direction.inPipe, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (moved > 0)
            direction.inPipe -= std::size_t(moved);
        return wrote(direction, moved);
    }
    if (direction.slowed) {
        // The stream has slowed down: the pipe goes, and the buffer takes small pieces again.
        direction.closePipe();
        direction.bulk = false;
    }
    if (direction.eof) {
        finish(direction);
        return false;
    }
    // Nothing is read that the owner has not allowed.
    const std::size_t may = observer->allowance();
    if (may == 0) {
        // What the other way holds is delivered (it was allowed), then the tunnel ends.
        const Direction &other = &direction == &up ? down : up;
        if (!other.holdsBytes())
            close();
        return false;
    }
    if (direction.bulk && !direction.spliceUnavailable)
        return readSpliced(direction, may);
    return readBuffered(direction, may);
}

bool TunnelRelay::wrote(Direction &direction, ssize_t written)
{
    if (written > 0) {
        observer->delivered(direction.way, std::size_t(written));
        return true;
    }
    if (written < 0 && errno == EINTR)
        return true;
    if (written < 0 && wouldBlock())
        waitWritable(direction);
    else
        close();
    return false;
}

bool TunnelRelay::readBuffered(Direction &direction, std::size_t may)
{
    // Not zeroed per use: 64 KiB of memset per read would cost more than the relay.
    static thread_local std::array<char, kBufferChunk> scratch;
    const ssize_t received = ::recv(direction.from.native_handle(), scratch.data(), std::min(scratch.size(), may), 0);
    if (received > 0) {
        observer->read(std::size_t(received));
        direction.bulk = std::size_t(received) == scratch.size();
        direction.woken = false;
        ssize_t sent = ::send(direction.to.native_handle(), scratch.data(), std::size_t(received), MSG_NOSIGNAL);
        if (sent < 0 && !wouldBlock() && errno != EINTR) {
            close();
            return false;
        }
        sent = std::max<ssize_t>(sent, 0);
        if (sent > 0)
            observer->delivered(direction.way, std::size_t(sent));
        if (sent < received) {
            // The other side is slower: the rest waits in the direction's own buffer until it has gone out.
            direction.unsent.assign(scratch.data() + sent, std::size_t(received - sent));
            return true;
        }
        // A short read has most likely emptied the socket: wait rather than pay for a recv that finds nothing.
        // Arming the wait looks at the socket afresh, so what came meanwhile is not missed.
        if (!direction.bulk) {
            waitReadable(direction);
            return false;
        }
        return true;
    }
    if (received == 0) {
        direction.eof = true;
        return true;
    }
    if (errno == EINTR)
        return true;
    if (wouldBlock())
        waitReadable(direction);
    else
        close();
    return false;
}

bool TunnelRelay::readSpliced(Direction &direction, std::size_t may)
{
    if (direction.pipeRead < 0) {
        int ends[2];
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
            // Out of descriptors or similar: the buffer carries the stream.
            direction.bulk = false;
            return true;
        }
        direction.pipeRead = ends[0];
        direction.pipeWrite = ends[1];
        // Big pipes mean few system calls per megabyte; the kernel may refuse and keep its default.
        if (options.pipeSize > 0)
            ::fcntl(ends[1], F_SETPIPE_SZ, options.pipeSize);
    }
    const std::size_t chunk = options.pipeSize > 0 ? std::size_t(options.pipeSize) : kDefaultPipe;
    const ssize_t moved = ::splice(direction.from.native_handle(), nullptr, direction.pipeWrite, nullptr,
        std::min(chunk, may), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (moved > 0) {
        observer->read(std::size_t(moved));
        direction.inPipe = std::size_t(moved);
        // Judged on the first splice after a wake-up: later ones find only what came meanwhile.
        if (direction.woken)
            direction.slowed = std::size_t(moved) < kBufferChunk / 2;
        direction.woken = false;
        return true;
    }
    if (moved == 0) {
        direction.closePipe();
        direction.eof = true;
        return true;
    }
    if (errno == EINTR)
        return true;
    if (wouldBlock()) {
        waitReadable(direction);
        return false;
    }
    if (errno == EINVAL || errno == ENOSYS) {
        // This pair of sockets cannot be spliced: buffers from now on.
        direction.closePipe();
        direction.spliceUnavailable = true;
        direction.bulk = false;
        return true;
    }
    close();
    return false;
}

void TunnelRelay::finish(Direction &direction)
{
    direction.done = true;
    // Both ends have said all: closing sends the last FIN (nothing is left unread that would turn it into a
    // reset), so no separate shutdown is needed.
    if (up.done && down.done)
        return close();
    // Half-close passes on: the other side learns that no more bytes come, and may still answer.
    boost::system::error_code ignored;
    direction.to.shutdown(tcp::socket::shutdown_send, ignored);
}

void TunnelRelay::watchIdle(std::chrono::steady_clock::duration wait)
{
    idleTimer.expires_after(wait);
    idleTimer.async_wait([self = shared_from_this()](const boost::system::error_code &error) {
        if (error || self->closed)
            return;
        const auto quiet = self->now() - self->lastActivity;
        if (quiet >= self->options.idle)
            return self->close();
        self->watchIdle(self->options.idle - quiet);
    });
}

void TunnelRelay::close()
{
    if (closed)
        return;
    closed = true;
    observer->closing();
    idleTimer.cancel();
    boost::system::error_code ignored;
    client.close(ignored);
    target.close(ignored);
    up.closePipe();
    down.closePipe();
}
