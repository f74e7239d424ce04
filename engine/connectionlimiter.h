#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

// Counts the open connections of one door of the engine (the proxy ports, or the local API) from accept to close,
// whatever they are waiting for (a head, the pool, a reply the client does not read). Runs on the engine's thread;
// the figures and the limits may be read and set from any thread.
class ConnectionLimiter : public std::enable_shared_from_this<ConnectionLimiter>
{
public:
    class Slot;
    using SlotPtr = std::unique_ptr<Slot>;

    ConnectionLimiter(int maxConnections, int maxPerPeer);

    // A slot for a new connection of peer, or nothing when the engine is full. When full, the connection that
    // has waited longest for its first request is closed first (through its evict function), so idle sockets
    // cannot keep working clients out; one peer never holds more than its share.
    SlotPtr acquire(const std::string &peer, std::function<void()> evict);

    // New limits, for connections admitted from now on (the descriptors left beside the ports changed).
    void setLimits(int maxConnections, int maxPerPeer);
    int limit() const { return maxConnections; }
    int open() const { return openCount; }
    std::uint64_t refused() const { return refusedCount; }
    // Called on the engine's thread each time a connection has closed (its descriptors are free again).
    void setOnRelease(std::function<void()> released) { onRelease = std::move(released); }

private:
    struct Entry {
        std::string peer;
        std::function<void()> evict;
        bool waiting = true; // no complete request or greeting yet
    };
    void release(std::list<Entry>::iterator entry);

    std::atomic<int> maxConnections;
    std::atomic<int> maxPerPeer;
    std::atomic<int> openCount{0};
    std::atomic<std::uint64_t> refusedCount{0};
    std::function<void()> onRelease;
    std::list<Entry> entries; // in accept order
    std::map<std::string, int> perPeer;

public:
    class Slot
    {
    public:
        ~Slot();
        // The connection has delivered its request: it is no longer the first to go when the engine is full.
        void markActive() { entry->waiting = false; }

    private:
        friend class ConnectionLimiter;
        Slot(std::shared_ptr<ConnectionLimiter> owner, std::list<Entry>::iterator entry);
        std::shared_ptr<ConnectionLimiter> owner;
        std::list<Entry>::iterator entry;
    };
};
