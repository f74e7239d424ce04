#pragma once

#include "exittable.h"
#include "gatewaycontext.h"
#include "trafficcharge.h"
#include "tunnelrelay.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

// The account's side of an established connection between a client and its target: the shared relay carries the
// bytes, every byte that passes is charged to the account, and nothing is read that the balance has not reserved.
// The exit's lease and the connection's place are held while the tunnel runs.
class Tunnel : public TunnelObserver, public std::enable_shared_from_this<Tunnel>
{
public:
    Tunnel(GatewayContext &context, boost::asio::ip::tcp::socket client, boost::asio::ip::tcp::socket target,
        std::string account, ExitTable::Lease lease, ConnectionLimits::Slot slot);
    ~Tunnel() override;
    Tunnel(const Tunnel &) = delete;
    Tunnel &operator=(const Tunnel &) = delete;

    // Sends initialUp (what the client sent beyond its proxy request) to the target, then relays both ways.
    void start(std::string initialUp);

private:
    std::size_t allowance() override;
    void read(std::size_t bytes) override;
    void delivered(Way way, std::size_t bytes) override;
    void closing() override;

    GatewayContext &context;
    boost::asio::ip::tcp::socket client; // until the relay takes them
    boost::asio::ip::tcp::socket target;
    ExitTable::Lease lease;
    ConnectionLimits::Slot slot;
    TrafficCharge charge;
};
