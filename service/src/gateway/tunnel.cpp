#include "tunnel.h"

#include <algorithm>

namespace
{
// Big pipes mean few system calls per megabyte.
constexpr int pipeSize = 1 << 20;
// Charges are gathered so that the accounts' lock is not taken for every chunk.
constexpr std::int64_t chargeBatch = 256 * 1024;
// Balance reserved at a time: a share of what is left, so that one tunnel does not hold all of a small balance.
constexpr std::int64_t minGrant = 16 * 1024;
constexpr std::int64_t maxGrant = 1 << 20;
} // namespace

Tunnel::Tunnel(GatewayContext &context, boost::asio::ip::tcp::socket client, boost::asio::ip::tcp::socket target,
    std::string account, ExitTable::Lease lease, ConnectionLimits::Slot slot)
    : context(context)
    , client(std::move(client))
    , target(std::move(target))
    , account(std::move(account))
    , lease(lease)
    , slot(std::move(slot))
{
}

Tunnel::~Tunnel()
{
    if (uncharged > 0)
        context.accounts.charge(account, uncharged);
    if (held > uncharged)
        context.accounts.release(account, held - uncharged);
    context.exits.release(lease);
}

void Tunnel::start(std::string initialUp)
{
    // What goes to the target first is paid for like the rest.
    while (mayRead < std::int64_t(initialUp.size())) {
        if (reserveMore() == 0)
            return closing(); // the sockets close with this tunnel
    }
    mayRead -= std::int64_t(initialUp.size());
    TunnelRelay::Options options;
    options.idle = context.limits.options().idleTime;
    options.pipeSize = pipeSize;
    auto relay = std::make_shared<TunnelRelay>(std::move(client), std::move(target), shared_from_this(), options);
    relay->start(std::move(initialUp));
}

std::size_t Tunnel::allowance()
{
    if (mayRead <= 0)
        reserveMore();
    return std::size_t(std::max<std::int64_t>(0, mayRead));
}

void Tunnel::read(std::size_t bytes)
{
    mayRead -= std::int64_t(bytes);
}

void Tunnel::delivered(Way, std::size_t bytes)
{
    uncharged += std::int64_t(bytes);
    if (uncharged < chargeBatch)
        return;
    context.accounts.charge(account, uncharged);
    held -= uncharged;
    uncharged = 0;
}

std::int64_t Tunnel::reserveMore()
{
    const std::int64_t left = context.accounts.bytesLeft(account);
    const std::int64_t granted
        = context.accounts.reserve(account, std::clamp<std::int64_t>(left / 64, minGrant, maxGrant));
    mayRead += granted;
    held += granted;
    return granted;
}

void Tunnel::closing()
{
    // The place goes back before the sockets close, so that whoever sees them closed finds it free.
    slot.release();
}
