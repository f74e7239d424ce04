#include "peeraccess.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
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
void putAddress(const ip::address &address, __be32 *words)
{
    if (address.is_v4()) {
        const auto bytes = address.to_v4().to_bytes();
        std::memcpy(words, bytes.data(), 4);
    } else {
        const auto bytes = address.to_v6().to_bytes();
        std::memcpy(words, bytes.data(), 16);
    }
}

// Asks the kernel for the one socket whose local end is the peer and whose remote end is us (sock_diag): a lookup
// by address, where the tables in /proc list every socket of the machine. fd is a NETLINK_SOCK_DIAG socket kept
// open between lookups; it is closed and set to -1 when it can no longer be trusted (a reply did not come).
std::optional<uid_t> diagOwner(
    int &fd, std::uint32_t &sequence, const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local, bool *answered)
{
    *answered = false;
    if (fd < 0) {
        fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (fd < 0)
            return std::nullopt;
        timeval timeout{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = ++sequence;
    message.request.sdiag_family = peer.address().is_v4() ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(peer.port());
    message.request.id.idiag_dport = htons(local.port());
    putAddress(peer.address(), message.request.id.idiag_src);
    putAddress(local.address(), message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    bool settled = false;
    if (::sendto(fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        == sizeof message) {
        alignas(nlmsghdr) char buffer[8192];
        // A late answer to an earlier question may come first: only the answer with our number counts.
        for (int attempt = 0; attempt < 4 && !settled; ++attempt) {
            const ssize_t length = ::recv(fd, buffer, sizeof buffer, 0);
            if (length <= 0)
                break;
            int left = static_cast<int>(length);
            for (auto *reply = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(reply, left);
                 reply = NLMSG_NEXT(reply, left)) {
                if (reply->nlmsg_seq != sequence)
                    continue;
                settled = true;
                if (reply->nlmsg_type == NLMSG_ERROR) {
                    // ENOENT: the kernel looked and found no such socket; anything else: it cannot tell.
                    const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(reply));
                    *answered = error->error == -ENOENT;
                } else if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
                    owner = static_cast<const inet_diag_msg *>(NLMSG_DATA(reply))->idiag_uid;
                    *answered = true;
                }
                break;
            }
        }
    }
    if (!settled) {
        ::close(fd);
        fd = -1;
    }
    return owner;
}

std::optional<uid_t> tableLookup(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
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

std::optional<uid_t> lookupOwner(
    int &fd, std::uint32_t &sequence, const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
{
    bool answered = false;
    if (auto owner = diagOwner(fd, sequence, peer, local, &answered))
        return owner;
    if (peer.address().is_v4()) {
        // A client on an IPv6 socket is listed there with the mapped address.
        const ip::address mappedLocal = local.address().is_v4()
            ? ip::address(ip::make_address_v6(ip::v4_mapped, local.address().to_v4()))
            : local.address();
        bool answeredMapped = false;
        if (auto owner = diagOwner(fd, sequence,
                ip::tcp::endpoint(ip::make_address_v6(ip::v4_mapped, peer.address().to_v4()), peer.port()),
                ip::tcp::endpoint(mappedLocal, local.port()), &answeredMapped))
            return owner;
        answered = answeredMapped;
    }
    if (answered)
        return std::nullopt;
    // Without sock_diag in the kernel: the tables in /proc, slower on a busy machine.
    return tableLookup(peer, local);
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

PeerAccess::~PeerAccess()
{
    if (diagSocket >= 0)
        ::close(diagSocket);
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
        const std::optional<uid_t> owner
            = lookup ? lookup(peerPlain, localPlain) : lookupOwner(diagSocket, diagSequence, peerPlain, localPlain);
        // Another user of this machine, or a socket we cannot place, may not spend this account, whatever range
        // the settings open to other hosts: a range that covers this machine's own addresses is no leave for its
        // other users.
        static const uid_t self = geteuid(); // fixed for the process's life: asked once, not per connection
        return owner && *owner == self;
    }
    for (const Cidr &range : allow) {
        if (range.contains(peer))
            return true;
    }
    return false;
}

std::optional<uid_t> PeerAccess::procOwner(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
{
    int fd = -1;
    std::uint32_t sequence = 0;
    const auto owner = lookupOwner(fd, sequence, peer, local);
    if (fd >= 0)
        ::close(fd);
    return owner;
}

std::optional<uid_t> PeerAccess::tableOwner(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
{
    return tableLookup(peer, local);
}

void PeerAccess::setOwnerLookup(OwnerLookup lookup)
{
    std::lock_guard<std::mutex> lock(lookupMutex);
    ownerLookup = std::move(lookup);
}
