#include "tunnel.h"

#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// Big pipes mean few system calls per megabyte; the kernel may refuse and keep its default.
constexpr int pipeSize = 1 << 20;
constexpr std::size_t spliceChunk = 1 << 20;
// Reads of requests and answers fit here; a read that fills it marks bulk data, which goes by splice.
constexpr std::size_t smallChunk = 16 * 1024;
// Charges are gathered so that the accounts' lock is not taken for every chunk.
constexpr std::int64_t chargeBatch = 256 * 1024;
// Balance reserved at a time: a share of what is left, so that one tunnel does not hold all of a small balance.
constexpr std::int64_t minGrant = 16 * 1024;
constexpr std::int64_t maxGrant = 1 << 20;

void closePipe(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

Tunnel::Tunnel(GatewayContext &context, boost::asio::ip::tcp::socket client, boost::asio::ip::tcp::socket target,
    std::string account, ExitTable::Lease lease, ConnectionLimits::Slot slot)
    : context(context)
    , client(std::move(client))
    , target(std::move(target))
    , account(std::move(account))
    , lease(lease)
    , slot(std::move(slot))
    , idleTimer(this->client.get_executor())
{
    up.from = &this->client;
    up.to = &this->target;
    down.from = &this->target;
    down.to = &this->client;
}

Tunnel::~Tunnel()
{
    if (uncharged > 0)
        context.accounts.charge(account, uncharged);
    if (held > uncharged)
        context.accounts.release(account, held - uncharged);
    for (Direction *direction : {&up, &down}) {
        closePipe(direction->pipeRead);
        closePipe(direction->pipeWrite);
    }
    context.exits.release(lease);
}

void Tunnel::start(std::string initialUp)
{
    // The relay calls recv, send and splice itself, on descriptors that must not block. The handshake's
    // asynchronous operations have made them so already, and both have no delay since they were made, so
    // only what is missing costs a system call.
    boost::system::error_code ignored;
    for (boost::asio::ip::tcp::socket *socket : {&client, &target}) {
        if (!socket->native_non_blocking())
            socket->native_non_blocking(true, ignored);
    }
    lastActivity = std::chrono::steady_clock::now();
    watchIdle(context.limits.options().idleTime);
    waitReadable(down);
    if (initialUp.empty()) {
        waitReadable(up);
        return;
    }
    initial = std::move(initialUp);
    // What goes to the target first is paid for like the rest.
    while (mayRead < std::int64_t(initial.size())) {
        if (reserveMore() == 0)
            return close();
    }
    mayRead -= std::int64_t(initial.size());
    boost::asio::async_write(target, boost::asio::buffer(initial),
        [self = shared_from_this()](const boost::system::error_code &error, std::size_t written) {
            if (error)
                return self->close();
            self->addCharge(written);
            self->initial.clear();
            self->initial.shrink_to_fit();
            self->waitReadable(self->up);
        });
}

void Tunnel::waitReadable(Direction &direction)
{
    if (closed)
        return;
    direction.from->async_wait(boost::asio::socket_base::wait_read,
        [self = shared_from_this(), &direction](const boost::system::error_code &error) {
            if (error)
                return self->close();
            self->pump(direction);
        });
}

void Tunnel::waitWritable(Direction &direction)
{
    direction.to->async_wait(boost::asio::socket_base::wait_write,
        [self = shared_from_this(), &direction](const boost::system::error_code &error) {
            if (error)
                return self->close();
            self->pump(direction);
        });
}

void Tunnel::watchIdle(std::chrono::steady_clock::duration wait)
{
    idleTimer.expires_after(wait);
    idleTimer.async_wait([self = shared_from_this()](const boost::system::error_code &error) {
        if (error || self->closed)
            return;
        const auto idleTime = std::chrono::steady_clock::duration(self->context.limits.options().idleTime);
        const auto quiet = std::chrono::steady_clock::now() - self->lastActivity;
        if (quiet >= idleTime)
            return self->close();
        self->watchIdle(idleTime - quiet);
    });
}

void Tunnel::pump(Direction &direction)
{
    lastActivity = std::chrono::steady_clock::now();
    const int from = direction.from->native_handle();
    const int to = direction.to->native_handle();
    while (!closed) {
        if (!direction.unsent.empty()) {
            const ssize_t sent = ::send(to, direction.unsent.data(), direction.unsent.size(), MSG_NOSIGNAL);
            if (sent > 0) {
                direction.unsent.erase(0, std::size_t(sent));
                if (direction.unsent.empty())
                    std::string().swap(direction.unsent);
                addCharge(std::size_t(sent));
                continue;
            }
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent < 0 && errno == EAGAIN)
                return waitWritable(direction);
            return close();
        }
        if (direction.inPipe > 0) {
            const ssize_t moved = ::splice(
                direction.pipeRead, nullptr, to, nullptr, direction.inPipe, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (moved > 0) {
                direction.inPipe -= std::size_t(moved);
                addCharge(std::size_t(moved));
                continue;
            }
            if (moved < 0 && errno == EINTR)
                continue;
            if (moved < 0 && errno == EAGAIN)
                return waitWritable(direction);
            return close();
        }
        if (direction.eof)
            return finish(direction);
        // Nothing is read that the balance has not reserved.
        const std::size_t may = allowance();
        if (may == 0) {
            // The balance is used up: what the other way holds already is delivered (it is paid for), then
            // the tunnel ends.
            const Direction &other = &direction == &up ? down : up;
            if (other.unsent.empty() && other.inPipe == 0)
                return close();
            return;
        }
        if (!direction.bulk) {
            char buffer[smallChunk];
            const ssize_t received = ::recv(from, buffer, std::min(sizeof(buffer), may), 0);
            if (received > 0) {
                mayRead -= received;
                direction.bulk = std::size_t(received) == sizeof(buffer);
                ssize_t sent = ::send(to, buffer, std::size_t(received), MSG_NOSIGNAL);
                if (sent < 0 && errno != EAGAIN && errno != EINTR)
                    return close();
                sent = std::max<ssize_t>(sent, 0);
                addCharge(std::size_t(sent));
                if (sent < received) {
                    direction.unsent.assign(buffer + sent, std::size_t(received - sent));
                    continue;
                }
                // A short read has most likely emptied the socket: wait rather than pay for a recv that
                // finds nothing. Arming the wait looks at the socket afresh, so what came meanwhile is not
                // missed.
                if (!direction.bulk)
                    return waitReadable(direction);
                continue;
            }
            if (received == 0) {
                direction.eof = true;
                continue;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return waitReadable(direction);
            return close();
        }
        if (direction.pipeRead < 0) {
            int fds[2];
            if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
                return close();
            direction.pipeRead = fds[0];
            direction.pipeWrite = fds[1];
            ::fcntl(fds[1], F_SETPIPE_SZ, pipeSize);
        }
        const ssize_t moved = ::splice(
            from, nullptr, direction.pipeWrite, nullptr, std::min(spliceChunk, may), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (moved > 0) {
            mayRead -= moved;
            direction.inPipe += std::size_t(moved);
            continue;
        }
        if (moved == 0) {
            direction.eof = true;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN)
            return waitReadable(direction);
        return close();
    }
}

void Tunnel::finish(Direction &direction)
{
    direction.done = true;
    // Both ends have said all: closing sends the last FIN (nothing is left unread that would turn it into a
    // reset), so no separate shutdown is needed.
    if (up.done && down.done)
        return close();
    // Half-close: the other side learns that no more is coming but may still answer.
    boost::system::error_code ignored;
    direction.to->shutdown(boost::asio::socket_base::shutdown_send, ignored);
}

void Tunnel::addCharge(std::size_t bytes)
{
    uncharged += std::int64_t(bytes);
    if (uncharged < chargeBatch)
        return;
    context.accounts.charge(account, uncharged);
    held -= uncharged;
    uncharged = 0;
}

std::size_t Tunnel::allowance()
{
    if (mayRead <= 0)
        reserveMore();
    return std::size_t(std::max<std::int64_t>(0, mayRead));
}

std::int64_t Tunnel::reserveMore()
{
    const std::int64_t left = context.accounts.bytesLeft(account);
    const std::int64_t granted
        = context.accounts.reserve(account, std::clamp<std::int64_t>(left / 64, minGrant, maxGrant));
    mayRead += granted;
    held += granted;
    return granted;
}

void Tunnel::close()
{
    if (closed)
        return;
    closed = true;
    // The place goes back before the sockets close, so that whoever sees them closed finds it free.
    slot.release();
    idleTimer.cancel();
    boost::system::error_code ignored;
    client.close(ignored);
    target.close(ignored);
}
