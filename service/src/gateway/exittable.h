#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The simulated exits of the pool. Every exit is a loopback address drawn from 127.64.0.0/10 (all of
// 127.0.0.0/8 is the loopback device on Linux), so a target on this machine sees it as the caller's address.
// A sticky session keeps its exit for its minutes; a rotating connection gets a fresh one that lives as long
// as the connection.
class ExitTable
{
public:
    struct Exit {
        std::uint32_t address = 0; // IPv4, host order
        std::string country, state, city, session;
    };
    struct Lease {
        std::uint32_t address = 0;
        bool rotating = true;
    };

    ExitTable();

    // Length of a session minute; tests shorten it.
    void setMinuteLength(std::chrono::milliseconds length);

    // The exit for a connection. An empty session is rotating. Every lease is handed back with release().
    Lease acquire(const std::string &account, const Exit &area, int sessionMinutes);
    void release(const Lease &lease);

    std::optional<Exit> lookup(std::uint32_t address) const;
    std::optional<Exit> lookup(const std::string &address) const;

private:
    struct Entry {
        Exit exit;
        int users = 0;
        std::string stickyKey; // empty for rotating
    };
    struct Sticky {
        std::uint32_t address;
        std::chrono::steady_clock::time_point expires;
    };
    std::uint32_t drawAddressLocked();
    void dropIfUnusedLocked(std::uint32_t address);
    void sweepLocked(std::chrono::steady_clock::time_point now);

    mutable std::mutex mutex;
    std::chrono::milliseconds minute{60000};
    std::unordered_map<std::uint32_t, Entry> entries;
    std::unordered_map<std::string, Sticky> sticky;
    // Every sticky session's end, soonest first, so that a sweep touches only the sessions that have ended: a
    // client that opens a new session per connection (as the engine does for rotating ports) leaves thousands
    // of live ones, which walking them all on every sweep would make ever slower. An item whose session was
    // renewed or dropped in the meantime is skipped when it comes up.
    using Ending = std::pair<std::chrono::steady_clock::time_point, std::uint32_t>; // end, exit address
    std::priority_queue<Ending, std::vector<Ending>, std::greater<Ending>> endings;
    std::mt19937 generator;
};
