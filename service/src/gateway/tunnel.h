#pragma once

#include "exittable.h"
#include "gatewaycontext.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>

#include <cstdint>
#include <memory>
#include <string>

// Relays an established connection between a client and its target. Small exchanges are copied through a
// buffer on the stack; once a direction carries bulk data (a read fills that buffer) it switches to splice(2),
// where the bytes move from socket to pipe to socket inside the kernel. So a tunnel that only ever carried
// requests and answers holds no pipe and no heap buffer, just its two sockets. Every byte that passes is
// charged to the account.
class Tunnel : public std::enable_shared_from_this<Tunnel>
{
public:
    Tunnel(GatewayContext &context, boost::asio::ip::tcp::socket client, boost::asio::ip::tcp::socket target,
        std::string account, ExitTable::Lease lease, ConnectionLimits::Slot slot);
    ~Tunnel();
    Tunnel(const Tunnel &) = delete;
    Tunnel &operator=(const Tunnel &) = delete;

    // Sends initialUp (what the client sent beyond its proxy request) to the target, then relays both ways.
    void start(std::string initialUp);

private:
    struct Direction {
        boost::asio::ip::tcp::socket *from = nullptr;
        boost::asio::ip::tcp::socket *to = nullptr;
        int pipeRead = -1;
        int pipeWrite = -1;
        std::size_t inPipe = 0;
        std::string unsent; // what the other side could not take yet, in buffer mode
        bool bulk = false;
        bool eof = false;
        bool done = false;
    };

    void waitReadable(Direction &direction);
    void pump(Direction &direction);
    void waitWritable(Direction &direction);
    void finish(Direction &direction);
    void watchIdle(std::chrono::steady_clock::duration wait);
    void addCharge(std::size_t bytes);
    // Bytes this tunnel may still read, taking more of the account's balance when it has none; 0 when the
    // balance is used up.
    std::size_t allowance();
    // Reserves another share of the balance; returns how much was granted.
    std::int64_t reserveMore();
    void close();

    GatewayContext &context;
    boost::asio::ip::tcp::socket client;
    boost::asio::ip::tcp::socket target;
    std::string account;
    ExitTable::Lease lease;
    ConnectionLimits::Slot slot;
    // A tunnel with no byte either way for the idle time is closed. Traffic only stamps the time; the
    // timer looks at the stamp when it fires, so busy tunnels do not rearm it for every chunk.
    boost::asio::steady_timer idleTimer;
    std::chrono::steady_clock::time_point lastActivity;
    Direction up;
    Direction down;
    std::string initial;
    std::int64_t uncharged = 0;
    std::int64_t mayRead = 0; // reserved and not yet read
    std::int64_t held = 0; // reserved in the account and not yet charged
    bool closed = false;
};
