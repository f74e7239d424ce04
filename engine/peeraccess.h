#pragma once

#include "peerowner.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    // Finds the user that owns the socket at the peer's end of a connection to local and passes it to answer
    // (nothing when unknown), at once or later, from any thread.
    using OwnerLookup = std::function<void(const boost::asio::ip::tcp::endpoint &peer,
        const boost::asio::ip::tcp::endpoint &local, std::function<void(std::optional<UserId>)> answer)>;

    // The lookups wait on executor's event loop, which runs every decision.
    PeerAccess(std::vector<Cidr> allow, boost::asio::any_io_executor executor);
    ~PeerAccess();
    PeerAccess(const PeerAccess &) = delete;
    PeerAccess &operator=(const PeerAccess &) = delete;

    // Runs decided(allowed) on the executor's thread, from this call when the answer is at hand (a remote peer,
    // or the kernel answered at once), later otherwise; never waits for the kernel. Call it on that thread.
    void check(const boost::asio::ip::tcp::endpoint &peer, const boost::asio::ip::tcp::endpoint &local,
        std::function<void(bool allowed)> decided);

    // Replaces the owner lookup of every engine in the process (tests simulate another user's peer with it);
    // an empty function restores the real one.
    static void setOwnerLookup(OwnerLookup lookup);
    // Connections whose owner is being looked up at most; more are refused until answers come.
    static constexpr std::size_t kMaxWaiting = 512;

private:
    bool isOwnAddress(const boost::asio::ip::address &address, bool refresh);

    std::vector<Cidr> allow;
    std::vector<boost::asio::ip::address> ownAddresses;
    boost::asio::any_io_executor executor;
    std::shared_ptr<PeerOwners> owners;
};
