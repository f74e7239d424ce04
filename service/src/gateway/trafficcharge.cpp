/*
 * Keeps three counters against the account store: bytes reserved and not yet read, bytes reserved
 * and not yet charged, and bytes delivered and not yet charged. allowance and cover draw on
 * reservations, delivered turns delivered bytes into charges in 256 KiB batches, and the
 * destructor charges the rest and releases the unused reservation.
 */
#include "trafficcharge.h"

#include <algorithm>

namespace
{
constexpr std::int64_t chargeBatch = 256 * 1024;
// Balance reserved at a time: a share of what is left, so that one connection does not hold all of a small balance.
constexpr std::int64_t minGrant = 16 * 1024;
constexpr std::int64_t maxGrant = 1 << 20;
} // namespace

TrafficCharge::TrafficCharge(AccountStore &accounts, std::string account)
    : accounts(accounts)
    , account(std::move(account))
{
}

TrafficCharge::~TrafficCharge()
{
    if (uncharged > 0)
        accounts.charge(account, uncharged);
    if (held > uncharged)
        accounts.release(account, held - uncharged);
}

std::size_t TrafficCharge::allowance()
{
    if (mayRead <= 0)
        reserveMore();
    return std::size_t(std::max<std::int64_t>(0, mayRead));
}

void TrafficCharge::read(std::size_t bytes)
{
    mayRead -= std::int64_t(bytes);
}

bool TrafficCharge::cover(std::size_t bytes)
{
    // A reservation that yields nothing ends the loop; grants taken so far stay held and are
    // released when the charge ends.
    while (mayRead < std::int64_t(bytes)) {
        if (reserveMore() == 0)
            return false;
    }
    mayRead -= std::int64_t(bytes);
    return true;
}

void TrafficCharge::delivered(std::size_t bytes)
{
    uncharged += std::int64_t(bytes);
    if (uncharged < chargeBatch)
        return;
    accounts.charge(account, uncharged);
    held -= uncharged;
    uncharged = 0;
}

std::int64_t TrafficCharge::reserveMore()
{
    const std::int64_t left = accounts.bytesLeft(account);
    // With 10 MiB left, 163840 bytes are asked for; with 100 KiB left, 1600 would be asked, raised
    // to 16 KiB.
    const std::int64_t granted = accounts.reserve(account, std::clamp<std::int64_t>(left / 64, minGrant, maxGrant));
    mayRead += granted;
    held += granted;
    return granted;
}
