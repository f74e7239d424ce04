/*
 * Hands out and tracks loopback exit addresses under one mutex. acquire draws a fresh address for
 * a rotating connection, or finds or creates the sticky session keyed by account, session name and
 * area. Each lease adds a user to its address's entry, and release takes that user away. An entry
 * is erased once it has no users and is not the current exit of a live session. sweepLocked runs
 * on every acquire and ends sessions whose time is up by popping endings in time order.
 */
#include "exittable.h"

#include <arpa/inet.h>

namespace
{

constexpr std::uint32_t rangeBase = 0x7f400000; // 127.64.0.0/10
constexpr std::uint32_t rangeSize = 1u << 22;
constexpr int defaultSessionMinutes = 10;

} // namespace

ExitTable::ExitTable()
    : generator(std::random_device{}())
{
}

void ExitTable::setMinuteLength(std::chrono::milliseconds length)
{
    std::lock_guard<std::mutex> lock(mutex);
    minute = length;
}

std::uint32_t ExitTable::drawAddressLocked()
{
    std::uniform_int_distribution<std::uint32_t> draw(0, rangeSize - 1);
    // Draws again until the last byte is neither 0 nor 255 and no entry already holds the address.
    while (true) {
        const std::uint32_t address = rangeBase + draw(generator);
        const std::uint32_t last = address & 0xff;
        // .0 and .255 look like network and broadcast addresses to people reading logs.
        if (last != 0 && last != 255 && !entries.count(address))
            return address;
    }
}

void ExitTable::dropIfUnusedLocked(std::uint32_t address)
{
    const auto it = entries.find(address);
    // An entry still held by a lease, or an address the table does not know, is left as it is.
    if (it == entries.end() || it->second.users > 0)
        return;
    if (!it->second.stickyKey.empty()) {
        const auto s = sticky.find(it->second.stickyKey);
        // A sticky exit stays known while its session lasts.
        if (s != sticky.end() && s->second.address == address)
            return;
    }
    entries.erase(it);
}

void ExitTable::sweepLocked(std::chrono::steady_clock::time_point now)
{
    while (!endings.empty() && endings.top().first <= now) {
        const std::uint32_t address = endings.top().second;
        endings.pop();
        const auto entry = entries.find(address);
        // An address that is already erased, or whose entry is rotating, has no session left to
        // end.
        if (entry == entries.end() || entry->second.stickyKey.empty())
            continue;
        const auto s = sticky.find(entry->second.stickyKey);
        // Still the session this item was for (the address may since serve a newer one that lasts longer).
        if (s == sticky.end() || s->second.address != address || s->second.expires > now)
            continue;
        sticky.erase(s);
        dropIfUnusedLocked(address);
    }
}

ExitTable::Lease ExitTable::acquire(const std::string &account, const Exit &area, int sessionMinutes)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    sweepLocked(now);
    Lease lease;
    // Rotating: a new address with exactly one user and no endings item, so it lives until release
    // drops it.
    if (area.session.empty()) {
        lease.address = drawAddressLocked();
        Entry &entry = entries[lease.address];
        entry.exit = area;
        entry.exit.address = lease.address;
        entry.users = 1;
        return lease;
    }
    lease.rotating = false;
    // The same session name with another area is another session.
    const std::string key = account + '\n' + area.session + '\n' + area.country + '\n' + area.state + '\n' + area.city;
    auto s = sticky.find(key);
    // A session that is found but has ended is dropped, together with its exit if no lease holds
    // it, and is then started anew on a fresh address.
    if (s != sticky.end() && s->second.expires <= now) {
        const std::uint32_t old = s->second.address;
        sticky.erase(s);
        dropIfUnusedLocked(old);
        s = sticky.end();
    }
    if (s == sticky.end()) {
        // sessionMinutes of 0 or less means 10. With the default 60000 ms minute that is 600000
        // ms; with a 100 ms test minute it is 1 s.
        const int minutes = sessionMinutes > 0 ? sessionMinutes : defaultSessionMinutes;
        const std::uint32_t address = drawAddressLocked();
        Entry &entry = entries[address];
        entry.exit = area;
        entry.exit.address = address;
        entry.stickyKey = key;
        s = sticky.emplace(key, Sticky{address, now + minute * minutes}).first;
        endings.emplace(s->second.expires, address);
    }
    lease.address = s->second.address;
    // Whether the session was reused or just created, this lease counts as one more user.
    ++entries[lease.address].users;
    return lease;
}

void ExitTable::release(const Lease &lease)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = entries.find(lease.address);
    if (it == entries.end())
        return;
    // An unknown address is ignored. At zero users a rotating exit is erased at once, while a
    // sticky exit waits for its session to end.
    --it->second.users;
    dropIfUnusedLocked(lease.address);
}

std::optional<ExitTable::Exit> ExitTable::lookup(std::uint32_t address) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = entries.find(address);
    if (it == entries.end())
        return std::nullopt;
    return it->second.exit;
}

std::optional<ExitTable::Exit> ExitTable::lookup(const std::string &address) const
{
    in_addr parsed{};
    // Only dotted IPv4 text parses, so IPv6 text gives nothing. The network-order result is turned
    // into host order to match the stored addresses.
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return std::nullopt;
    return lookup(ntohl(parsed.s_addr));
}
