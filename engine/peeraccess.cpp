#include "peeraccess.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace ip = boost::asio::ip;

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

std::vector<ip::address> interfaceAddresses()
{
    std::vector<ip::address> list;
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0)
        return list;
    for (ifaddrs *entry = all; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
            list.push_back(ip::address_v4(ntohl(in->sin_addr.s_addr)));
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr);
            ip::address_v6::bytes_type bytes;
            std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr), bytes.begin());
            list.push_back(ip::address_v6(bytes));
        }
    }
    freeifaddrs(all);
    return list;
}

// The kernel writes addresses as the 32-bit words of the address in host order, each in hex.
std::string procHex(const ip::address &address)
{
    char text[40];
    std::string out;
    const auto word = [&](const unsigned char *b) {
        uint32_t value;
        std::memcpy(&value, b, 4);
        std::snprintf(text, sizeof text, "%08X", value);
        out += text;
    };
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        word(bytes.data());
    } else {
        const auto bytes = address.to_v6().to_bytes();
        for (int i = 0; i < 16; i += 4)
            word(bytes.data() + i);
    }
    return out;
}

std::string procEndpoint(const ip::address &address, unsigned short port)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", port);
    return procHex(address) + ':' + text;
}

std::optional<uid_t> scan(const char *file, const std::string &peerText, const std::string &localText)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line); // the column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits;
        long uid = -1;
        if (!(fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> uid))
            continue;
        // The peer's own socket: its local end is the peer, its remote end is us.
        if (localAddress == peerText && remoteAddress == localText && uid >= 0)
            return static_cast<uid_t>(uid);
    }
    return std::nullopt;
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

PeerAccess::PeerAccess(std::vector<Cidr> allow)
    : allow(std::move(allow))
    , ownAddresses(interfaceAddresses())
{
}

bool PeerAccess::isOwnAddress(const ip::address &address, bool refresh)
{
    if (address.is_loopback())
        return true;
    if (refresh)
        ownAddresses = interfaceAddresses(); // addresses come and go (DHCP, VPN)
    for (const ip::address &own : ownAddresses) {
        if (own == address)
            return true;
    }
    return false;
}

bool PeerAccess::allows(const ip::tcp::endpoint &peerEndpoint, const ip::tcp::endpoint &local)
{
    const ip::address peer = unmapped(peerEndpoint.address());
    if (isOwnAddress(peer, false) || isOwnAddress(peer, true)) {
        OwnerLookup lookup;
        {
            std::lock_guard<std::mutex> lock(lookupMutex);
            lookup = ownerLookup;
        }
        const ip::tcp::endpoint peerPlain(peer, peerEndpoint.port());
        const ip::tcp::endpoint localPlain(unmapped(local.address()), local.port());
        const std::optional<uid_t> owner = lookup ? lookup(peerPlain, localPlain) : procOwner(peerPlain, localPlain);
        // Another user of this machine, or a socket we cannot place, may not spend this account.
        if (owner && *owner == geteuid())
            return true;
    }
    for (const Cidr &range : allow) {
        if (range.contains(peer))
            return true;
    }
    return false;
}

std::optional<uid_t> PeerAccess::procOwner(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
{
    if (peer.address().is_v4()) {
        if (auto owner = scan("/proc/net/tcp", procEndpoint(peer.address(), peer.port()),
                procEndpoint(local.address(), local.port())))
            return owner;
        // A client on an IPv6 socket shows there with the mapped address.
        const ip::address mappedPeer = ip::make_address_v6(ip::v4_mapped, peer.address().to_v4());
        const ip::address mappedLocal = local.address().is_v4()
            ? ip::address(ip::make_address_v6(ip::v4_mapped, local.address().to_v4()))
            : local.address();
        return scan("/proc/net/tcp6", procEndpoint(mappedPeer, peer.port()), procEndpoint(mappedLocal, local.port()));
    }
    return scan(
        "/proc/net/tcp6", procEndpoint(peer.address(), peer.port()), procEndpoint(local.address(), local.port()));
}

void PeerAccess::setOwnerLookup(OwnerLookup lookup)
{
    std::lock_guard<std::mutex> lock(lookupMutex);
    ownerLookup = std::move(lookup);
}
