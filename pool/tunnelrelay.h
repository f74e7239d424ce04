#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "relayio.h"

// What the owner of a tunnel learns about its traffic, and how it may limit what the tunnel reads. The relay calls
// it once per chunk that a system call moved, never per byte.
class TunnelObserver
{
public:
    enum class Way { Up, Down }; // up: from the client to the target

    virtual ~TunnelObserver() = default;
    // Bytes the tunnel may still read, both ways together; 0 ends it once what it has read is delivered.
    virtual std::size_t allowance() { return std::numeric_limits<std::size_t>::max(); }
    // The tunnel read this many bytes (out of the allowance).
    virtual void read(std::size_t) { }
    // This many bytes reached the other side.
    virtual void delivered(Way way, std::size_t bytes) = 0;
    // The tunnel ends: called once, before its sockets close.
    virtual void closing() { }
};

// How many relay pipes the tunnels of one owner may hold at once (each pipe is two descriptors). A tunnel that
// finds none free carries its bulk stream through the buffer instead. Taken and given back on the relays' thread;
// the limit may be set from any thread, and lowering it takes no pipe away from a tunnel that holds one.
class PipeAllowance
{
public:
    explicit PipeAllowance(int limit = 0)
        : limitValue(limit)
    {
    }
    void setLimit(int limit) { limitValue = limit; }
    int limit() const { return limitValue; }
    int held() const { return heldCount; }
    bool take()
    {
        int now = heldCount;
        do {
            if (now >= limitValue)
                return false;
        } while (!heldCount.compare_exchange_weak(now, now + 1));
        return true;
    }
    void giveBack() { --heldCount; }

private:
    std::atomic<int> limitValue;
    std::atomic<int> heldCount{0};
};

// Relays an established connection between a client and its target, both ways at once. Requests and answers go
// through one read buffer of the thread; once a direction carries bulk data (a read fills that buffer) it moves
// through a kernel pipe, from socket to socket without a copy through the process (Linux's splice(2); Windows has
// none and buffers every stream), and goes back to the buffer when the stream slows down. So a tunnel at rest holds no
// pipe and no heap buffer, just its two sockets. Half-closes pass on; a tunnel with no byte either way for its idle
// time is closed.
class TunnelRelay : public std::enable_shared_from_this<TunnelRelay>
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Options {
        std::chrono::steady_clock::duration idle = std::chrono::minutes(5);
        // The clock the idle time is measured on (tests move it); the steady clock when empty.
        Clock clock;
        // Bytes a pipe holds (F_SETPIPE_SZ); 0 keeps the kernel's default of 64 KiB.
        int pipeSize = 0;
        // The pipes this tunnel shares with others; none: as many as the system gives.
        std::shared_ptr<PipeAllowance> pipes;
    };

    TunnelRelay(boost::asio::ip::tcp::socket client, boost::asio::ip::tcp::socket target,
        std::shared_ptr<TunnelObserver> observer, Options options);
    ~TunnelRelay();
    TunnelRelay(const TunnelRelay &) = delete;
    TunnelRelay &operator=(const TunnelRelay &) = delete;

    // toTarget and toClient: bytes that came with the handshake and go first, before anything read later.
    void start(std::string toTarget = {}, std::string toClient = {});
    void close();

private:
    // One way through the tunnel: the socket it reads and the one it writes, and what is on its way between them.
    struct Direction {
        Direction(TunnelObserver::Way way, boost::asio::ip::tcp::socket &from, boost::asio::ip::tcp::socket &to)
            : way(way)
            , from(from)
            , to(to)
        {
        }
        const TunnelObserver::Way way;
        boost::asio::ip::tcp::socket &from;
        boost::asio::ip::tcp::socket &to;
        std::string unsent; // read and not yet taken by the other side
        RelayIo::Pipe pipe;
        std::size_t inPipe = 0;
        PipeAllowance *allowance = nullptr; // where an open pipe was taken from, given back when it closes
        bool bulk = false;
        bool spliceUnavailable = false; // this pair of sockets cannot be spliced: buffers only
        bool woken = false; // the next splice is the first since the socket became readable
        bool slowed = false; // that splice moved little: the pipe goes once it is empty
        bool eof = false;
        bool done = false;

        bool holdsBytes() const { return !unsent.empty() || inPipe > 0; }
        void closePipe();
    };

    std::chrono::steady_clock::time_point now() const;
    void waitReadable(Direction &direction);
    void waitWritable(Direction &direction);
    void pump(Direction &direction);
    // Moves the direction's bytes by one system call; false when it has to wait or the tunnel ended.
    bool step(Direction &direction);
    // What a write to the other side did (its bytes already taken off): whether to go on.
    bool wrote(Direction &direction, RelayIo::Result written);
    bool readBuffered(Direction &direction, std::size_t may);
    bool readSpliced(Direction &direction, std::size_t may);
    void finish(Direction &direction);
    void watchIdle(std::chrono::steady_clock::duration wait);

    boost::asio::ip::tcp::socket client;
    boost::asio::ip::tcp::socket target;
    std::shared_ptr<TunnelObserver> observer;
    Options options;
    Direction up;
    Direction down;
    // Traffic only stamps the time; the timer looks at the stamp when it fires, so busy tunnels do not rearm it
    // for every chunk.
    boost::asio::steady_timer idleTimer;
    std::chrono::steady_clock::time_point lastActivity;
    bool closed = false;
};
