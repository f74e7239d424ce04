#pragma once

#include "addressrange.h"
#include "peerowner.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Who may use the engine: this machine, and on it only the user who runs the engine; other hosts only when the
// settings allow their range. Decided once, at accept, before a byte is read or written. The owner of a local
// peer's socket comes from the platform's lookup (peerowner_*), or from a stand-in passed in.
class PeerAccess
{
public:
    using Answer = std::function<void(std::optional<UserId>)>;
    // Stands in for the platform's owner lookup (tests simulate another user's peer with it): either passes the
    // owner of the socket at the peer's end of a connection to local to answer (nothing when unknown), at once or
    // later, from any thread, and returns true; or returns false, leaving that peer to the platform's lookup.
    using OwnerLookup = std::function<bool(
        const boost::asio::ip::tcp::endpoint &peer, const boost::asio::ip::tcp::endpoint &local, Answer answer)>;

    // The lookups wait on executor's event loop, which runs every decision; standIn (if set) is asked first.
    PeerAccess(std::vector<Cidr> allow, boost::asio::any_io_executor executor, OwnerLookup standIn = {});
    ~PeerAccess();
    PeerAccess(const PeerAccess &) = delete;
    PeerAccess &operator=(const PeerAccess &) = delete;

    // Runs decided(allowed) on the executor's thread, from this call when the answer is at hand (a remote peer,
    // or the kernel answered at once), later otherwise; never waits for the kernel. Call it on that thread.
    void check(const boost::asio::ip::tcp::endpoint &peer, const boost::asio::ip::tcp::endpoint &local,
        std::function<void(bool allowed)> decided);

    // Connections whose owner is being looked up at most; more are refused until answers come.
    static constexpr std::size_t kMaxWaiting = 512;

private:
    bool isOwnAddress(const boost::asio::ip::address &address, bool refresh);
    bool allowedRemote(const boost::asio::ip::address &peer) const;

    std::vector<Cidr> allow;
    std::vector<boost::asio::ip::address> ownAddresses;
    boost::asio::any_io_executor executor;
    std::shared_ptr<PeerOwners> owners;
    OwnerLookup standIn;
};
