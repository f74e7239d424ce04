#pragma once

#include <cstdint>
#include <string>

// The engine's share of the process's file descriptors. Every listening port takes one, every proxy connection
// two (the client and the pool); the local API keeps slots of its own, two descriptors each (its connection and,
// for a port test, the way to the port); a reserve stays for the account file, the log and the
// host's own needs; the tunnel relay's pipes (two descriptors each) get only what the ports and a full set of proxy
// connections leave over. A change whose ports would not fit beside the connections open now (and the pipes they
// hold) is refused before anything is stored, and proxy connections are admitted only as far as descriptors remain
// for them, so no port is told "saved" and then fails to listen, and no proxy client can take the API's
// descriptors.
class DescriptorBudget
{
public:
    static constexpr int kReserve = 64;
    // Ports never take the descriptors of the last few proxy connections.
    static constexpr int kMinConnections = 32;
    // The API's own slots: an eighth of the descriptors, within these bounds.
    static constexpr int kMinApiConnections = 16;
    static constexpr int kMaxApiConnections = 128;
    static constexpr int kApiDescriptorsEach = 2;
    static constexpr int kDescriptorsPerConnection = 2;
    static constexpr int kDescriptorsPerPipe = 2;

    // The limit the engine works with, per platform. Linux (descriptorbudget_linux.cpp): raises the soft
    // RLIMIT_NOFILE to the hard limit and returns the soft limit then in force; the hard limit is never raised,
    // a host that lowered it meant the engine to stay below it. Windows (descriptorbudget_windows.cpp): the
    // ports of the default dynamic range, which connections to the pool go out from.
    static std::int64_t raiseSoftLimit();
    // Descriptors (on Windows: handles) this process has open now.
    static int descriptorsInUse();

    DescriptorBudget(std::int64_t limit, int inUseAtStart);
    // A budget sized from this process: its limit after raiseSoftLimit() and what it holds already.
    static DescriptorBudget forThisProcess();

    std::int64_t limit() const { return limitValue; }
    int inUseAtStart() const { return inUse; }
    // Connections the API serves at once, whatever the proxy ports carry.
    int apiConnections() const;
    // Descriptors for listening ports and proxy connections together, the API's share and the reserve set aside.
    std::int64_t available() const;
    // The most listening ports the engine takes on.
    std::int64_t maxPorts() const;
    // Proxy connections that fit beside this many listening ports.
    int connectionsBeside(std::int64_t ports) const;
    // Relay pipes that fit beside this many listening ports and proxy connections.
    int pipesBeside(std::int64_t ports, int connections) const;
    // Why this many ports cannot listen beside the proxy connections open now and the relay pipes they hold;
    // empty when they can.
    std::string refusalFor(std::int64_t ports, int openConnections = 0, int heldPipes = 0) const;

private:
    std::int64_t limitValue;
    int inUse;
};
