#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Who owns the far end of a connection made on this machine, one file per platform: peerowner_linux.cpp asks the
// kernel (sock_diag, else /proc/net/tcp*), peerowner_windows.cpp reads the TCP table's owner process and the user
// of its token.

// A user as the system names it: the uid in decimal on Linux, the SID in its text form on Windows.
using UserId = std::string;

// The user this process runs as.
const UserId &currentUser();

// The owner lookups of one event loop. Nothing here blocks the loop: what takes time runs beside it, and the
// answer comes back on the loop.
class PeerOwners
{
public:
    using Done = std::function<void(std::optional<UserId>)>;

    // This platform's lookups on executor's loop.
    static std::shared_ptr<PeerOwners> create(boost::asio::any_io_executor executor);
    // The same lookup, waited for.
    static std::optional<UserId> ownerOf(
        const boost::asio::ip::tcp::endpoint &peer, const boost::asio::ip::tcp::endpoint &local);

    virtual ~PeerOwners() = default;
    // Finds the user owning the socket whose local end is peer and whose remote end is local, and passes it to
    // done on the loop's thread (nothing when it cannot be told), from this call or later. Call it on that thread.
    virtual void lookup(
        const boost::asio::ip::tcp::endpoint &peer, const boost::asio::ip::tcp::endpoint &local, Done done)
        = 0;
    // Lookups whose answer has not come yet.
    virtual std::size_t waiting() const = 0;
};

// Every address of this machine's interfaces (getifaddrs on Linux, GetAdaptersAddresses on Windows).
std::vector<boost::asio::ip::address> machineAddresses();
