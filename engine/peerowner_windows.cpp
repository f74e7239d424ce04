/*
 * Finds the owner of a local connection on Windows. It reads the extended TCP tables of both
 * address families into rows, lets TcpOwnerTable choose the owning process, and turns that
 * process's token user into its SID string. TcpTableOwners runs each table read on a LookupThread
 * beside the loop, while ownerOf reads on the caller's thread and blocks. machineAddresses lists
 * the unicast interface addresses that the own-address check compares peers with.
 */
#include "enginelog.h"
#include "lookupthread.h"
#include "peerowner.h"
#include "tcpownertable.h"

#include <QDebug>

#include <atomic>

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h:
#include <iphlpapi.h>
#include <sddl.h>
#include <windows.h>

namespace asio = boost::asio;
namespace ip = asio::ip;

namespace
{
std::optional<UserId> tokenUser(HANDLE process)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::nullopt;
    std::optional<UserId> user;
    DWORD size = 0;
    // This first call is asked for no data: it fails and only reports the buffer size needed, and
    // a size of zero leaves the user unknown.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    LPSTR text = nullptr;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)
        && ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &text)) {
        // The SID text comes from LocalAlloc, so it is copied into the UserId first and then freed
        // with LocalFree.
        user = UserId(text);
        LocalFree(text);
    }
    CloseHandle(token);
    return user;
}

std::optional<UserId> userOfProcess(std::uint32_t id)
{
    // Another user's process may not be opened at all: its connections stay unknown, and are not served.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    // A process that cannot be opened gives nullopt, the same answer as a connection with no row.
    if (!process)
        return std::nullopt;
    std::optional<UserId> user = tokenUser(process);
    CloseHandle(process);
    return user;
}

// The table of one address family, grown until the system's answer fits (connections come while it is asked).
template <typename Table>
std::vector<unsigned char> readTable(ULONG family)
{
    // The table starts at 16 KiB and gets at most 8 tries. Any error other than a short buffer, or
    // running out of tries, returns an empty buffer, which the caller reads as no rows for that
    // family.
    std::vector<unsigned char> buffer(16 * 1024);
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD result
            = GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (result == NO_ERROR)
            return buffer;
        if (result != ERROR_INSUFFICIENT_BUFFER)
            break;
        // Each retry adds a quarter of the reported size plus one table header, for rows that
        // appear between calls; a reported 40000 bytes becomes 50000 + sizeof(Table).
        buffer.resize(size + size / 4 + sizeof(Table));
    }
    return {};
}

std::vector<TcpOwnerTable::Row> connectionTable()
{
    std::vector<TcpOwnerTable::Row> rows;
    // The table keeps each port in the low 16 bits of a DWORD in network order, so the value is
    // truncated first and then byte-swapped.
    const auto port = [](DWORD networkOrder) { return ntohs(static_cast<u_short>(networkOrder)); };
    const std::vector<unsigned char> v4 = readTable<MIB_TCPTABLE_OWNER_PID>(AF_INET);
    if (!v4.empty()) {
        const auto *table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID *>(v4.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID &row = table->table[i];
            // The IPv4 addresses are in network order, and ntohl turns them into the host value
            // that address_v4 expects.
            rows.push_back({{ip::address_v4(ntohl(row.dwLocalAddr)), port(row.dwLocalPort)},
                {ip::address_v4(ntohl(row.dwRemoteAddr)), port(row.dwRemotePort)}, row.dwOwningPid});
        }
    }
    const std::vector<unsigned char> v6 = readTable<MIB_TCP6TABLE_OWNER_PID>(AF_INET6);
    if (!v6.empty()) {
        const auto *table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID *>(v6.data());
        // IPv6 addresses are raw 16-byte arrays, copied unchanged into address_v6's byte order.
        const auto address = [](const UCHAR *bytes) {
            ip::address_v6::bytes_type copy;
            std::copy(bytes, bytes + 16, copy.begin());
            return ip::address_v6(copy);
        };
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID &row = table->table[i];
            rows.push_back({{address(row.ucLocalAddr), port(row.dwLocalPort)},
                {address(row.ucRemoteAddr), port(row.dwRemotePort)}, row.dwOwningPid});
        }
    }
    return rows;
}

std::optional<UserId> lookupNow(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
{
    const TcpOwnerTable::Verdict verdict
        = TcpOwnerTable::ownerOf(connectionTable(), peer, local, GetCurrentProcessId(), userOfProcess, currentUser());
    // The warning is logged at most once per process; the atomic exchange lets only the first
    // caller log it, even when lookups run on several threads.
    if (verdict.ownersUntracked) {
        static std::atomic<bool> told{false};
        if (!told.exchange(true))
            qCWarning(lcEngine) << "engine: this system names no owner of its connections; local connections "
                                   "are served without telling whose they are";
    }
    return verdict.owner;
}
} // namespace

namespace
{
// The table is read on a thread of its own: on a busy machine it lists many thousand connections.
class TcpTableOwners : public PeerOwners
{
public:
    explicit TcpTableOwners(asio::any_io_executor executor)
        : tables(std::move(executor))
    {
    }

    std::size_t waiting() const override { return tables.waiting(); }

    void lookup(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local, Done done) override
    {
        tables.run([peer, local] { return lookupNow(peer, local); }, std::move(done));
    }

private:
    LookupThread tables;
};
} // namespace

std::shared_ptr<PeerOwners> PeerOwners::create(asio::any_io_executor executor)
{
    return std::make_shared<TcpTableOwners>(std::move(executor));
}

std::optional<UserId> PeerOwners::ownerOf(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
{
    return lookupNow(peer, local);
}

const UserId &currentUser()
{
    // This is read once and kept for the process's life, and a token that cannot be read leaves an
    // empty UserId.
    static const UserId self = tokenUser(GetCurrentProcess()).value_or(UserId());
    return self;
}

std::vector<ip::address> machineAddresses()
{
    std::vector<ip::address> list;
    // Anycast, multicast and DNS server entries are skipped, and the loop below walks only the
    // unicast lists.
    const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> buffer(16 * 1024);
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // On ERROR_BUFFER_OVERFLOW, size holds the length needed, and the buffer grows to it for the
    // next of at most 4 tries. Any other failure returns an empty list, so that only loopback
    // addresses are taken as this machine's own.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        ULONG size = static_cast<ULONG>(buffer.size());
        result = GetAdaptersAddresses(
            AF_UNSPEC, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
        if (result == ERROR_BUFFER_OVERFLOW)
            buffer.resize(size);
    }
    if (result != NO_ERROR)
        return list;
    for (auto *adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()); adapter; adapter = adapter->Next) {
        for (auto *unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const sockaddr *address = unicast->Address.lpSockaddr;
            // Families other than IPv4 and IPv6 are skipped.
            if (address->sa_family == AF_INET) {
                const auto *in = reinterpret_cast<const sockaddr_in *>(address);
                list.push_back(ip::address_v4(ntohl(in->sin_addr.s_addr)));
            } else if (address->sa_family == AF_INET6) {
                const auto *in6 = reinterpret_cast<const sockaddr_in6 *>(address);
                ip::address_v6::bytes_type bytes;
                std::copy(std::begin(in6->sin6_addr.s6_addr), std::end(in6->sin6_addr.s6_addr), bytes.begin());
                list.push_back(ip::address_v6(bytes));
            }
        }
    }
    return list;
}
