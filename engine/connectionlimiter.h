#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

// Counts every open connection of the engine from accept to close, whatever it is waiting for (a head, the
// pool, a reply the client does not read). Runs on the engine's thread only.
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

private:
    struct Entry {
        std::string peer;
        std::function<void()> evict;
        bool waiting = true; // no complete request or greeting yet
    };
    void release(std::list<Entry>::iterator entry);

    int maxConnections;
    int maxPerPeer;
    int openCount = 0;
    std::uint64_t refusedCount = 0;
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
