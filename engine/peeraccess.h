#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

// An address range such as 192.168.1.0/24 or fd00::/8; a bare address is a range of one.
struct Cidr {
    boost::asio::ip::address network;
    int prefix = 0;

    static bool parse(const std::string &text, Cidr *out);
    bool contains(const boost::asio::ip::address &address) const;
};

// Who may use the engine: this machine, and on it only the user who runs the engine; other hosts only when the
// settings allow their range. Decided once, at accept, before a byte is read or written.
class PeerAccess
{
public:
    // Finds the user that owns the socket at the peer's end of a connection to local; nothing when unknown.
    using OwnerLookup = std::function<std::optional<uid_t>(
        const boost::asio::ip::tcp::endpoint &peer, const boost::asio::ip::tcp::endpoint &local)>;

    explicit PeerAccess(std::vector<Cidr> allow);
    ~PeerAccess();
    PeerAccess(const PeerAccess &) = delete;
    PeerAccess &operator=(const PeerAccess &) = delete;

    bool allows(const boost::asio::ip::tcp::endpoint &peer, const boost::asio::ip::tcp::endpoint &local);

    // The lookup that allows() makes: asks the kernel (sock_diag), or reads the tables in /proc where it cannot.
    static std::optional<uid_t> procOwner(
        const boost::asio::ip::tcp::endpoint &peer, const boost::asio::ip::tcp::endpoint &local);
    // The lookup through /proc/net/tcp and /proc/net/tcp6 alone.
    static std::optional<uid_t> tableOwner(
        const boost::asio::ip::tcp::endpoint &peer, const boost::asio::ip::tcp::endpoint &local);
    // Replaces the owner lookup of every engine in the process (tests simulate another user's peer with it);
    // an empty function restores the real one.
    static void setOwnerLookup(OwnerLookup lookup);

private:
    bool isOwnAddress(const boost::asio::ip::address &address, bool refresh);

    std::vector<Cidr> allow;
    std::vector<boost::asio::ip::address> ownAddresses;
    // The sock_diag socket of the owner lookups, kept open between them: opening one per connection cost more
    // than the lookup itself. Only the engine's thread uses it.
    int diagSocket = -1;
    std::uint32_t diagSequence = 0;
};
