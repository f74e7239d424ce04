#pragma once

#include <cstdint>
#include <string>

// The engine's share of the process's file descriptors. Every listening port takes one, every proxy connection
// two (the client and the pool), an API connection one; a reserve stays for the account file, the log and the
// host's own needs. A change whose ports would not fit is refused before anything is stored, and connections are
// admitted only as far as descriptors remain for them, so no port is told "saved" and then fails to listen.
class DescriptorBudget
{
public:
    static constexpr int kReserve = 64;
    // Ports never take the descriptors of the last few connections: the API must stay reachable.
    static constexpr int kMinConnections = 32;

    // Raises the soft RLIMIT_NOFILE to the hard limit and returns the soft limit then in force. The hard limit
    // is never raised: a host that lowered it meant the engine to stay below it.
    static std::int64_t raiseSoftLimit();
    // Descriptors this process has open now.
    static int descriptorsInUse();

    DescriptorBudget(std::int64_t limit, int inUseAtStart);
    // A budget sized from this process: its limit after raiseSoftLimit() and what it holds already.
    static DescriptorBudget forThisProcess();

    std::int64_t limit() const { return limitValue; }
    int inUseAtStart() const { return inUse; }
    // Descriptors for ports and connections together.
    std::int64_t available() const;
    // The most listening ports the engine takes on.
    std::int64_t maxPorts() const;
    // Connections that fit beside this many listening ports.
    int connectionsBeside(std::int64_t ports) const;
    // Why a set of this many ports cannot be served; empty when it can.
    std::string refusalFor(std::int64_t ports) const;

private:
    std::int64_t limitValue;
    int inUse;
};
