/*
 * Decides which user owns the far end of a loopback TCP connection, working from a snapshot of the
 * machine's connection rows. Endpoints are first normalised so that IPv4-mapped IPv6 addresses
 * compare equal to plain IPv4. ownerOf then looks for the peer's row, whose local end is the peer
 * and whose remote end is our side, and turns that row's process into a user through userOf, or
 * into self when the process is our own.
 */
#include "tcpownertable.h"

namespace ip = boost::asio::ip;

namespace TcpOwnerTable
{
namespace
{
ip::tcp::endpoint plain(const ip::tcp::endpoint &endpoint)
{
    const ip::address address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return {ip::make_address_v4(ip::v4_mapped, address.to_v6()), endpoint.port()};
    return endpoint;
}

const Row *find(const std::vector<Row> &rows, const ip::tcp::endpoint &local, const ip::tcp::endpoint &remote)
{
    for (const Row &row : rows) {
        // Only the row's ends are normalised here; ownerOf normalises its own endpoints before it
        // calls find.
        if (plain(row.local) == local && plain(row.remote) == remote)
            return &row;
    }
    return nullptr;
}
} // namespace

Verdict ownerOf(const std::vector<Row> &rows, const ip::tcp::endpoint &peerEndpoint,
    const ip::tcp::endpoint &localEndpoint, std::uint32_t ourProcess,
    const std::function<std::optional<UserId>(std::uint32_t)> &userOf, const UserId &self)
{
    const ip::tcp::endpoint peer = plain(peerEndpoint), local = plain(localEndpoint);
    const Row *theirs = find(rows, peer, local);
    if (!theirs)
        return {};
    if (theirs->process != 0) {
        if (theirs->process == ourProcess)
            return {self};
        return {userOf(theirs->process)};
    }
    // Process 0 is no owner. Only where our own end is unnamed too does the system keep no owners at all.
    const Row *ours = find(rows, local, peer);
    if (ours && ours->process == 0)
        return {self, true};
    return {};
}
} // namespace TcpOwnerTable
