#include "peeraccess.h"
#include "enginelog.h"

#include <QDebug>

#include <boost/asio/post.hpp>

#include <mutex>

namespace asio = boost::asio;
namespace ip = asio::ip;

namespace
{
std::mutex lookupMutex;
PeerAccess::OwnerLookup ownerLookup;

ip::address unmapped(const ip::address &address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}
} // namespace

bool Cidr::parse(const std::string &text, Cidr *out)
{
    const auto slash = text.find('/');
    boost::system::error_code error;
    const ip::address network = ip::make_address(text.substr(0, slash), error);
    if (error)
        return false;
    const int maxPrefix = network.is_v4() ? 32 : 128;
    int prefix = maxPrefix;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        prefix = std::stoi(digits);
        if (prefix > maxPrefix)
            return false;
    }
    out->network = network;
    out->prefix = prefix;
    return true;
}

bool Cidr::contains(const ip::address &candidate) const
{
    const ip::address address = unmapped(candidate);
    if (address.is_v4() != network.is_v4())
        return false;
    std::vector<unsigned char> a, b;
    if (address.is_v4()) {
        const auto x = address.to_v4().to_bytes(), y = network.to_v4().to_bytes();
        a.assign(x.begin(), x.end());
        b.assign(y.begin(), y.end());
    } else {
        const auto x = address.to_v6().to_bytes(), y = network.to_v6().to_bytes();
        a.assign(x.begin(), x.end());
        b.assign(y.begin(), y.end());
    }
    int bits = prefix;
    for (std::size_t i = 0; i < a.size() && bits > 0; ++i, bits -= 8) {
        const unsigned char mask = bits >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - bits));
        if ((a[i] & mask) != (b[i] & mask))
            return false;
    }
    return true;
}

PeerAccess::PeerAccess(std::vector<Cidr> allow, asio::any_io_executor executor)
    : allow(std::move(allow))
    , ownAddresses(machineAddresses())
    , executor(executor)
    , owners(PeerOwners::create(std::move(executor)))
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

void PeerAccess::check(
    const ip::tcp::endpoint &peerEndpoint, const ip::tcp::endpoint &local, std::function<void(bool)> decided)
{
    const ip::address peer = unmapped(peerEndpoint.address());
    if (!isOwnAddress(peer, false) && !isOwnAddress(peer, true)) {
        for (const Cidr &range : allow) {
            if (range.contains(peer))
                return decided(true);
        }
        return decided(false);
    }
    if (owners->waiting() >= kMaxWaiting) {
        qCWarning(lcEngine) << "engine: a local connection was refused:" << kMaxWaiting
                            << "others are still waiting for the kernel to name their owners";
        return decided(false);
    }
    // Another user of this machine, or a socket we cannot place, may not spend this account, whatever range
    // the settings open to other hosts: a range that covers this machine's own addresses is no leave for its
    // other users.
    auto judge = [decided = std::move(decided)](
                     const std::optional<UserId> &owner) { decided(owner && *owner == currentUser()); };
    const ip::tcp::endpoint peerPlain(peer, peerEndpoint.port());
    const ip::tcp::endpoint localPlain(unmapped(local.address()), local.port());
    OwnerLookup lookup;
    {
        std::lock_guard<std::mutex> lock(lookupMutex);
        lookup = ownerLookup;
    }
    if (!lookup)
        return owners->lookup(peerPlain, localPlain, std::move(judge));
    // A stand-in may answer on its own thread; the decision is made on the loop all the same.
    lookup(peerPlain, localPlain, [executor = executor, judge = std::move(judge)](std::optional<UserId> owner) {
        asio::post(executor, [judge, owner] { judge(owner); });
    });
}

void PeerAccess::setOwnerLookup(OwnerLookup lookup)
{
    std::lock_guard<std::mutex> lock(lookupMutex);
    ownerLookup = std::move(lookup);
}
