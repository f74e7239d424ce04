#pragma once
// What only the Linux owner lookup has: the /proc tables it falls back on where the kernel lacks sock_diag.
#include "peerowner.h"

namespace LinuxPeerOwner
{
// The lookup through /proc/net/tcp and /proc/net/tcp6 alone.
std::optional<UserId> tableOwner(
    const boost::asio::ip::tcp::endpoint &peer, const boost::asio::ip::tcp::endpoint &local);
// Lookups on executor's loop that read the /proc tables alone, as on a kernel without sock_diag.
std::shared_ptr<PeerOwners> tablesOnly(boost::asio::any_io_executor executor);
} // namespace LinuxPeerOwner
