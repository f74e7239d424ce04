#include "peeraccess.h"
#include "enginelog.h"

#include <QDebug>

#include <boost/asio/post.hpp>

namespace asio = boost::asio;
namespace ip = asio::ip;

PeerAccess::PeerAccess(std::vector<Cidr> allow, asio::any_io_executor executor, OwnerLookup standIn)
    : allow(std::move(allow))
    , ownAddresses(machineAddresses())
    , executor(executor)
    , owners(PeerOwners::create(std::move(executor)))
    , standIn(std::move(standIn))
{
}

PeerAccess::~PeerAccess() = default;

bool PeerAccess::isOwnAddress(const ip::address &address, bool refresh)
{
    if (address.is_loopback())
        return true;
    if (refresh)
        ownAddresses = machineAddresses(); // addresses come and go (DHCP, VPN)
    for (const ip::address &own : ownAddresses) {
        if (own == address)
            return true;
    }
    return false;
}

bool PeerAccess::allowedRemote(const ip::address &peer) const
{
    for (const Cidr &range : allow) {
        if (range.contains(peer))
            return true;
    }
    return false;
}

void PeerAccess::check(
    const ip::tcp::endpoint &peerEndpoint, const ip::tcp::endpoint &local, std::function<void(bool)> decided)
{
    const ip::address peer = unmappedAddress(peerEndpoint.address());
    if (!isOwnAddress(peer, false) && !isOwnAddress(peer, true))
        return decided(allowedRemote(peer));
    if (owners->waiting() >= kMaxWaiting) {
        qCWarning(lcEngine) << "engine: a local connection was refused:" << kMaxWaiting
                            << "others are still waiting for the kernel to name their owners";
        return decided(false);
    }
    // Another user of this machine, or a socket we cannot place, may not spend this account, whatever range
    // the settings open to other hosts: a range that covers this machine's own addresses is no leave for its
    // other users.
    auto judge = std::make_shared<PeerOwners::Done>(
        [decided = std::move(decided)](std::optional<UserId> owner) { decided(owner && *owner == currentUser()); });
    const ip::tcp::endpoint peerPlain(peer, peerEndpoint.port());
    const ip::tcp::endpoint localPlain(unmappedAddress(local.address()), local.port());
    // A stand-in may answer on its own thread; the decision is made on the loop all the same.
    if (standIn && standIn(peerPlain, localPlain, [executor = executor, judge](std::optional<UserId> owner) {
            asio::post(executor, [judge, owner] { (*judge)(owner); });
        }))
        return;
    owners->lookup(peerPlain, localPlain, [judge](std::optional<UserId> owner) { (*judge)(owner); });
}
