#include "connectionlimiter.h"

ConnectionLimiter::ConnectionLimiter(int maxConnections, int maxPerPeer)
    : maxConnections(maxConnections < 1 ? 1 : maxConnections)
    , maxPerPeer(maxPerPeer < 1 ? 1 : maxPerPeer)
{
}

void ConnectionLimiter::setLimits(int newMax, int newPerPeer)
{
    maxConnections = newMax < 1 ? 1 : newMax;
    maxPerPeer = newPerPeer < 1 ? 1 : newPerPeer;
}

ConnectionLimiter::SlotPtr ConnectionLimiter::acquire(const std::string &peer, std::function<void()> evict)
{
    const bool peerFull = perPeer[peer] >= maxPerPeer;
    if (peerFull || openCount >= maxConnections) {
        // Make room by closing the oldest connection (of this peer, when it is the peer that is full) that still
        // has not said what it wants.
        auto oldest = entries.begin();
        while (oldest != entries.end() && (!oldest->waiting || (peerFull && oldest->peer != peer)))
            ++oldest;
        if (oldest == entries.end()) {
            ++refusedCount;
            return nullptr;
        }
        oldest->waiting = false; // evicted once
        const std::function<void()> close = oldest->evict;
        if (close)
            close(); // its slot goes when it has closed; the new connection counts from now
    }
    ++openCount;
    ++perPeer[peer];
    entries.push_back(Entry{peer, std::move(evict), true});
    return SlotPtr(new Slot(shared_from_this(), std::prev(entries.end())));
}

void ConnectionLimiter::release(std::list<Entry>::iterator entry)
{
    --openCount;
    auto count = perPeer.find(entry->peer);
    if (count != perPeer.end() && --count->second <= 0)
        perPeer.erase(count);
    entries.erase(entry);
    if (onRelease)
        onRelease();
}

ConnectionLimiter::Slot::Slot(std::shared_ptr<ConnectionLimiter> owner, std::list<Entry>::iterator entry)
    : owner(std::move(owner))
    , entry(entry)
{
}

ConnectionLimiter::Slot::~Slot()
{
    owner->release(entry);
}
