#pragma once

#include "accountstore.h"
#include "catalogue.h"
#include "connectionlimits.h"
#include "exittable.h"
#include "signinguard.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <vector>

// What every connection of the gateway shares.
struct GatewayContext {
    AccountStore &accounts;
    const Catalogue &catalogue;
    ExitTable &exits;
    // The gateway's own listening addresses, which it refuses as targets (a loop would never end).
    std::vector<boost::asio::ip::tcp::endpoint> ownEndpoints;
    ConnectionLimits limits;
    SignInGuard signIns;
    // A real pool reaches only the internet: loopback, private and link-local targets are refused, all but the
    // echo's own address, unless the service was started to serve local origins (tests, benchmarks).
    bool allowLocalTargets = false;
    boost::asio::ip::tcp::endpoint echoEndpoint;
};

// Whether address lies in loopback, private (RFC 1918, unique local), link-local, unspecified or carrier-grade
// NAT space, an IPv4 address written as IPv6 included.
bool isLocalAddress(const boost::asio::ip::address &address);
