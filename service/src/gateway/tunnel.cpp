#include "tunnel.h"

namespace
{
// Big pipes mean few system calls per megabyte.
constexpr int pipeSize = 1 << 20;
} // namespace

Tunnel::Tunnel(GatewayContext &context, boost::asio::ip::tcp::socket client, boost::asio::ip::tcp::socket target,
    std::string account, ExitTable::Lease lease, ConnectionLimits::Slot slot)
    : context(context)
    , client(std::move(client))
    , target(std::move(target))
    , lease(lease)
    , slot(std::move(slot))
    , charge(context.accounts, std::move(account))
{
}

Tunnel::~Tunnel()
{
    context.exits.release(lease);
}

void Tunnel::start(std::string initialUp)
{
    // What goes to the target first is paid for like the rest.
    if (!charge.cover(initialUp.size()))
        return closing(); // the sockets close with this tunnel
    TunnelRelay::Options options;
    options.idle = context.limits.options().idleTime;
    options.pipeSize = pipeSize;
    auto relay = std::make_shared<TunnelRelay>(std::move(client), std::move(target), shared_from_this(), options);
    relay->start(std::move(initialUp));
}

std::size_t Tunnel::allowance()
{
    return charge.allowance();
}

void Tunnel::read(std::size_t bytes)
{
    charge.read(bytes);
}

void Tunnel::delivered(Way, std::size_t bytes)
{
    charge.delivered(bytes);
}

void Tunnel::closing()
{
    // The place goes back before the sockets close, so that whoever sees them closed finds it free.
    slot.release();
}
