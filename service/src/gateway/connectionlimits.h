#pragma once

#include "poolrefusal.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

// The gateway's bounds on connections: a cap on all that are open, and a share of it per client, so that
// one client cannot take every slot. A connection counts against its peer address until it has signed in,
// and against its account from then on: the engine connects from 127.0.0.1 for all of its tunnels, so its
// address alone says little about who holds them.
class ConnectionLimits
{
public:
    struct Options {
        // By default an account's share is the engine's default cap (kAccountConnectionShare).
        std::size_t maxConnections = 2 * kAccountConnectionShare;
        std::size_t perClient = 0; // 0: half of maxConnections
        std::chrono::milliseconds openingTime{30000}; // request head, or SOCKS greeting, sign-in and request
        std::chrono::milliseconds idleTime{10 * 60 * 1000}; // a tunnel with no byte either way
    };

    // One admitted connection. It gives its place back when it is destroyed, whatever path ends it.
    class Slot
    {
    public:
        Slot() = default;
        ~Slot() { release(); }
        Slot(Slot &&other) noexcept;
        Slot &operator=(Slot &&other) noexcept;
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

        bool isValid() const { return owner != nullptr; }
        void release();

    private:
        friend class ConnectionLimits;
        ConnectionLimits *owner = nullptr;
        std::string key;
    };

    // Set before the gateway serves.
    void configure(const Options &options);
    const Options &options() const { return settings; }
    std::size_t perClient() const { return share; }

    // A place for a new connection from this peer address, or an invalid slot when the cap or the peer's
    // share is reached (the refusal is counted and logged).
    Slot admit(const std::string &peerAddress);
    // Moves a signed-in connection from its peer's share to its account's; false when the account already
    // holds its share (the slot then stays with the peer).
    bool moveToAccount(Slot &slot, const std::string &account);

    std::size_t openConnections() const;
    std::uint64_t refusals() const;

private:
    void releaseKey(const std::string &key);
    void logRefusalLocked(const std::string &what);

    Options settings;
    std::size_t share = kAccountConnectionShare;
    mutable std::mutex mutex;
    std::size_t open = 0;
    std::uint64_t refused = 0;
    std::uint64_t reportedRefusals = 0;
    std::chrono::steady_clock::time_point logWindow;
    int linesInWindow = 0;
    std::unordered_map<std::string, std::size_t> held;
};
