#pragma once

#include "accountstore.h"
#include "catalogue.h"
#include "connectionlimits.h"
#include "exittable.h"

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
};
