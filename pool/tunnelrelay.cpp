#include "tunnelrelay.h"

#include <algorithm>
#include <array>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace
{
// What one read takes through the buffer; a read that fills it marks bulk data, which goes by splice.
constexpr std::size_t kBufferChunk = 64 * 1024;
constexpr std::size_t kDefaultPipe = 64 * 1024;
} // namespace

void TunnelRelay::Direction::closePipe()
{
    if (pipe.isOpen() && allowance)
        allowance->giveBack();
    pipe.close();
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
    up.spliceUnavailable = down.spliceUnavailable = !RelayIo::pipesAvailable();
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
    if (!direction.unsent.empty()) {
        const RelayIo::Result sent = RelayIo::send(direction.to, direction.unsent.data(), direction.unsent.size());
        if (sent.bytes > 0) {
            direction.unsent.erase(0, sent.bytes);
            if (direction.unsent.empty())
                std::string().swap(direction.unsent); // the memory goes back while the stream waits
        }
        return wrote(direction, sent);
    }
    if (direction.inPipe > 0) {
        const RelayIo::Result moved = direction.pipe.drain(direction.to, direction.inPipe);
        direction.inPipe -= moved.bytes;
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

bool TunnelRelay::wrote(Direction &direction, RelayIo::Result written)
{
    if (written.bytes > 0) {
        observer->delivered(direction.way, written.bytes);
        return true;
    }
    if (written.status == RelayIo::Result::Interrupted)
        return true;
    if (written.status == RelayIo::Result::WouldBlock)
        waitWritable(direction);
    else
        close();
    return false;
}

bool TunnelRelay::readBuffered(Direction &direction, std::size_t may)
{
    // Not zeroed per use: 64 KiB of memset per read would cost more than the relay.
    static thread_local std::array<char, kBufferChunk> scratch;
    const RelayIo::Result got = RelayIo::receive(direction.from, scratch.data(), std::min(scratch.size(), may));
    const std::size_t received = got.bytes;
    if (got.status == RelayIo::Result::Moved && received > 0) {
        observer->read(received);
        direction.bulk = received == scratch.size();
        direction.woken = false;
        const RelayIo::Result out = RelayIo::send(direction.to, scratch.data(), received);
        if (out.status != RelayIo::Result::Moved && out.status != RelayIo::Result::WouldBlock
            && out.status != RelayIo::Result::Interrupted) {
            close();
            return false;
        }
        const std::size_t sent = out.bytes;
        if (sent > 0)
            observer->delivered(direction.way, sent);
        if (sent < received) {
            // The other side is slower: the rest waits in the direction's own buffer until it has gone out.
            direction.unsent.assign(scratch.data() + sent, received - sent);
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
    if (got.status == RelayIo::Result::Moved) {
        direction.eof = true;
        return true;
    }
    if (got.status == RelayIo::Result::Interrupted)
        return true;
    if (got.status == RelayIo::Result::WouldBlock)
        waitReadable(direction);
    else
        close();
    return false;
}

bool TunnelRelay::readSpliced(Direction &direction, std::size_t may)
{
    if (!direction.pipe.isOpen()) {
        PipeAllowance *allowance = options.pipes.get();
        const bool allowed = !allowance || allowance->take();
        if (!allowed || !direction.pipe.open(options.pipeSize)) {
            if (allowed && allowance)
                allowance->giveBack();
            // No pipe within the allowance, or out of descriptors: the buffer carries the stream.
            direction.bulk = false;
            return true;
        }
        direction.allowance = allowance;
    }
    const std::size_t chunk = options.pipeSize > 0 ? std::size_t(options.pipeSize) : kDefaultPipe;
    const RelayIo::Result moved = direction.pipe.fill(direction.from, std::min(chunk, may));
    if (moved.status == RelayIo::Result::Moved && moved.bytes > 0) {
        observer->read(moved.bytes);
        direction.inPipe = moved.bytes;
        // Judged on the first splice after a wake-up: later ones find only what came meanwhile.
        if (direction.woken)
            direction.slowed = moved.bytes < kBufferChunk / 2;
        direction.woken = false;
        return true;
    }
    if (moved.status == RelayIo::Result::Moved) {
        direction.closePipe();
        direction.eof = true;
        return true;
    }
    if (moved.status == RelayIo::Result::Interrupted)
        return true;
    if (moved.status == RelayIo::Result::WouldBlock) {
        waitReadable(direction);
        return false;
    }
    if (moved.status == RelayIo::Result::Unsupported) {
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
