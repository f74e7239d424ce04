/*
 * Half-closes a TCP connection, reads and drops what the peer still sends until it closes or a
 * deadline fires, then finishes once. The read handler and the deadline callback share one
 * Lingering record, which keeps owner alive, and both leave through end().
 */
#include "lingerclose.h"

#include <array>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace
{
struct Lingering {
    tcp::socket &socket;
    Deadline &deadline;
    std::shared_ptr<void> owner;
    std::function<void()> done;
    std::array<char, 512> sink{};
    bool over = false;
};

void end(Lingering &lingering)
{
    // Whichever comes first, a read error or the deadline, finishes the linger; the later one
    // returns here, so done runs once.
    if (lingering.over)
        return;
    lingering.over = true;
    lingering.deadline.cancel();
    lingering.done();
}

void readOn(const std::shared_ptr<Lingering> &lingering)
{
    lingering->socket.async_read_some(
        asio::buffer(lingering->sink), [lingering](const boost::system::error_code &error, std::size_t) {
            if (error || lingering->over)
                return end(*lingering);
            readOn(lingering);
        });
}
} // namespace

void lingerClose(tcp::socket &socket, Deadline &deadline, std::chrono::steady_clock::time_point until,
    std::shared_ptr<void> owner, std::function<void()> done)
{
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    auto lingering = std::make_shared<Lingering>(Lingering{socket, deadline, std::move(owner), std::move(done)});
    deadline.expiresAt(until, [lingering] { end(*lingering); });
    readOn(lingering);
}
