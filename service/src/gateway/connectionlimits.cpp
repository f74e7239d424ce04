/*
 * Counts the gateway's open connections under one mutex. admit checks the overall cap and then the
 * peer's share, and hands out a Slot that remembers the key it is counted under. moveToAccount
 * moves that count to the account after sign-in. The Slot's release, which its destructor also
 * runs, gives the counts back through releaseKey. Keys carry a "peer " or "account " prefix, so an
 * address and an account name never share an entry in held.
 */
#include "connectionlimits.h"

#include <algorithm>
#include <cstdio>

ConnectionLimits::Slot::Slot(Slot &&other) noexcept
    : owner(other.owner)
    , key(std::move(other.key))
{
    // Nulling the source leaves exactly one slot owning the place, so the moved-from slot's
    // destructor releases nothing and the count is not given back twice.
    other.owner = nullptr;
}

ConnectionLimits::Slot &ConnectionLimits::Slot::operator=(Slot &&other) noexcept
{
    if (this != &other) {
        // The slot being overwritten gives back its own place first.
        release();
        owner = other.owner;
        key = std::move(other.key);
        other.owner = nullptr;
    }
    return *this;
}

void ConnectionLimits::Slot::release()
{
    if (owner)
        owner->releaseKey(key);
    // Cleared so that a second release, or the destructor after it, changes no count.
    owner = nullptr;
}

void ConnectionLimits::configure(const Options &options)
{
    std::lock_guard<std::mutex> lock(mutex);
    settings = options;
    // With perClient 0 and maxConnections 10 the share is 5. With maxConnections 1 it is max(1, 0)
    // = 1, so the share is never 0.
    share = options.perClient ? options.perClient : std::max<std::size_t>(1, options.maxConnections / 2);
}

ConnectionLimits::Slot ConnectionLimits::admit(const std::string &peerAddress)
{
    Slot slot;
    std::string key = "peer " + peerAddress;
    std::lock_guard<std::mutex> lock(mutex);
    if (open >= settings.maxConnections) {
        logRefusalLocked(
            "a connection from " + peerAddress + ": " + std::to_string(open) + " connections are open (the limit)");
        return slot;
    }
    // operator[] adds a zero entry for a new peer. A refusal happens only when the count already
    // reaches the share, so a refusal never leaves an empty entry behind.
    std::size_t &count = held[key];
    if (count >= share) {
        logRefusalLocked("a connection from " + peerAddress + ": it already holds " + std::to_string(count)
            + " connections that have not signed in (its share)");
        return slot;
    }
    ++count;
    ++open;
    slot.owner = this;
    slot.key = std::move(key);
    return slot;
}

bool ConnectionLimits::moveToAccount(Slot &slot, const std::string &account)
{
    if (!slot.owner)
        return false;
    std::string key = "account " + account;
    std::lock_guard<std::mutex> lock(mutex);
    std::size_t &count = held[key];
    // The connection's place in open stays as it is; only the key it is charged to moves. The
    // account is counted up before the peer is counted down.
    if (count >= share) {
        logRefusalLocked("a tunnel of the account " + account + ": it already holds " + std::to_string(count)
            + " connections (its share)");
        if (count == 0)
            held.erase(key);
        return false;
    }
    ++count;
    if (const auto previous = held.find(slot.key); previous != held.end() && --previous->second == 0)
        held.erase(previous);
    slot.key = std::move(key);
    return true;
}

void ConnectionLimits::releaseKey(const std::string &key)
{
    std::lock_guard<std::mutex> lock(mutex);
    // Every admitted slot added one to open and one to its key, so both come down together.
    --open;
    if (const auto it = held.find(key); it != held.end() && --it->second == 0)
        held.erase(it);
}

void ConnectionLimits::logRefusalLocked(const std::string &what)
{
    ++refused;
    // A flood of refusals gives a few lines a second; the next line tells how many went unreported.
    const auto now = std::chrono::steady_clock::now();
    // At most five lines are printed in any one-second window. Example: refusals 1 to 5 are logged
    // and 6 to 20 fall in the same second. Refusal 21, in a later second, prints "21 refused in
    // all; 15 earlier ones went unlogged", since 21 - 1 - 5 = 15.
    if (now - logWindow >= std::chrono::seconds(1)) {
        logWindow = now;
        linesInWindow = 0;
    }
    if (linesInWindow >= 5)
        return;
    ++linesInWindow;
    std::printf("gateway refused %s (%llu refused in all; %llu earlier ones went unlogged)\n", what.c_str(),
        static_cast<unsigned long long>(refused), static_cast<unsigned long long>(refused - 1 - reportedRefusals));
    std::fflush(stdout);
    reportedRefusals = refused;
}

std::size_t ConnectionLimits::openConnections() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return open;
}

std::uint64_t ConnectionLimits::refusals() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return refused;
}
