#include "peerowner_linux.h"
#include "lookupthread.h"
#include "peerowner.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <ifaddrs.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace ip = asio::ip;

namespace
{
std::vector<ip::address> interfaceList()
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

std::optional<UserId> scan(const char *file, const std::string &peerText, const std::string &localText)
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
            return std::to_string(uid);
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

// The question for the one socket whose local end is the peer and whose remote end is us (sock_diag): a lookup
// by address, where the tables in /proc list every socket of the machine.
struct DiagRequest {
    nlmsghdr header;
    inet_diag_req_v2 request;
};

DiagRequest diagRequest(std::uint32_t sequence, const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
{
    DiagRequest message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = sequence;
    message.request.sdiag_family = peer.address().is_v4() ? AF_INET : AF_INET6;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    message.request.id.idiag_sport = htons(peer.port());
    message.request.id.idiag_dport = htons(local.port());
    putAddress(peer.address(), message.request.id.idiag_src);
    putAddress(local.address(), message.request.id.idiag_dst);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    return message;
}

std::optional<UserId> tableLookup(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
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

ip::tcp::endpoint mappedEndpoint(const ip::tcp::endpoint &endpoint)
{
    if (!endpoint.address().is_v4())
        return endpoint;
    return ip::tcp::endpoint(ip::make_address_v6(ip::v4_mapped, endpoint.address().to_v4()), endpoint.port());
}
} // namespace

namespace
{
// The owner lookups of one event loop. The kernel answers a sock_diag question while it is being sent, so the
// answer is read at once as a rule; one that is late is awaited on the loop with a deadline, matched by its
// sequence number, and the /proc tables are read on a thread of their own. Nothing here blocks the loop.
class SockDiagOwners : public PeerOwners, public std::enable_shared_from_this<SockDiagOwners>
{
public:
    // Without kernel the lookups read the /proc tables alone, as on a kernel without sock_diag.
    SockDiagOwners(asio::any_io_executor executor, bool kernel)
        : executor(std::move(executor))
        , askKernel(kernel)
    {
    }

    ~SockDiagOwners() override { close(); }

    // Connections whose owner is not known yet.
    std::size_t waiting() const override { return unsettled; }

    // sock_diag for the peer as it is, then for an IPv4 peer as an IPv6 socket lists it; the /proc tables only
    // where the kernel could not tell (no sock_diag, or an error other than "no such socket").
    void lookup(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local, Done done) override
    {
        ++unsettled;
        auto finish = [weak = weak_from_this(), done = std::move(done)](std::optional<UserId> owner) {
            if (auto self = weak.lock())
                --self->unsettled;
            done(owner);
        };
        ask(peer, local, [weak = weak_from_this(), peer, local, finish](Answer first) {
            auto self = weak.lock();
            if (!self)
                return;
            if (first.kind == Answer::Owner)
                return finish(std::to_string(first.uid));
            if (!peer.address().is_v4()) {
                if (first.kind == Answer::NoSuchSocket)
                    return finish(std::nullopt);
                return self->readTables(peer, local, finish);
            }
            // A client on an IPv6 socket is listed there with the mapped address.
            self->ask(mappedEndpoint(peer), mappedEndpoint(local), [weak, peer, local, finish](Answer second) {
                auto self = weak.lock();
                if (!self)
                    return;
                if (second.kind == Answer::Owner)
                    return finish(std::to_string(second.uid));
                if (second.kind == Answer::NoSuchSocket)
                    return finish(std::nullopt);
                self->readTables(peer, local, finish);
            });
        });
    }

private:
    struct Answer {
        enum Kind { Owner, NoSuchSocket, Unknown } kind = Unknown;
        uid_t uid = 0;
    };
    using Answered = std::function<void(Answer)>;
    struct Pending {
        Answered answered;
        std::shared_ptr<asio::steady_timer> deadline;
    };
    // An answer that has not come by then is taken as lost: the kernel cannot say.
    static constexpr std::chrono::seconds kAnswerDeadline{1};

    bool open()
    {
        if (socket)
            return true;
        if (!askKernel)
            return false;
        const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_SOCK_DIAG);
        if (fd < 0)
            return false;
        socket.emplace(executor, fd);
        return true;
    }

    void close()
    {
        if (socket) {
            boost::system::error_code ignored;
            socket->close(ignored);
            socket.reset();
        }
        receiving = false;
    }

    void ask(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local, Answered answered)
    {
        if (!open())
            return answered(Answer{});
        const std::uint32_t sequence = ++lastSequence;
        const DiagRequest message = diagRequest(sequence, peer, local);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        const ssize_t sent = ::sendto(socket->native_handle(), &message, sizeof message, 0,
            reinterpret_cast<const sockaddr *>(&kernel), sizeof kernel);
        if (sent != sizeof message) {
            std::vector<Answered> orphans = dropAll();
            orphans.push_back(std::move(answered));
            for (auto &orphan : orphans)
                orphan(Answer{});
            return;
        }
        pending[sequence].answered = std::move(answered);
        receive();
        const auto still = pending.find(sequence);
        if (still == pending.end())
            return;
        auto timer = std::make_shared<asio::steady_timer>(executor, kAnswerDeadline);
        still->second.deadline = timer;
        timer->async_wait([weak = weak_from_this(), sequence](boost::system::error_code error) {
            auto self = weak.lock();
            if (error || !self)
                return;
            auto late = self->pending.find(sequence);
            if (late == self->pending.end())
                return;
            Answered answered = std::move(late->second.answered);
            self->pending.erase(late);
            answered(Answer{});
        });
        awaitReadable();
    }

    void awaitReadable()
    {
        if (receiving || pending.empty() || !socket)
            return;
        receiving = true;
        socket->async_wait(asio::posix::descriptor_base::wait_read,
            [weak = weak_from_this(), watched = &*socket](boost::system::error_code error) {
                auto self = weak.lock();
                if (error || !self || !self->socket || &*self->socket != watched)
                    return;
                self->receiving = false;
                self->receive();
                self->awaitReadable();
            });
    }

    // Reads every answer that has come and settles the questions they belong to; a late answer to a question
    // that is no longer waiting is dropped.
    void receive()
    {
        std::vector<std::pair<Answered, Answer>> settled;
        alignas(nlmsghdr) char buffer[8192];
        while (socket) {
            const ssize_t length = ::recv(socket->native_handle(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (length < 0 && errno == EINTR)
                continue;
            if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (length <= 0) {
                // Answers were lost (ENOBUFS) or the socket failed: it can no longer be trusted.
                for (auto &orphan : dropAll())
                    settled.emplace_back(std::move(orphan), Answer{});
                break;
            }
            int left = static_cast<int>(length);
            for (auto *reply = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(reply, left);
                 reply = NLMSG_NEXT(reply, left)) {
                auto question = pending.find(reply->nlmsg_seq);
                if (question == pending.end())
                    continue;
                Answer answer;
                if (reply->nlmsg_type == NLMSG_ERROR) {
                    // ENOENT: the kernel looked and found no such socket; anything else: it cannot tell.
                    const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(reply));
                    answer.kind = error->error == -ENOENT ? Answer::NoSuchSocket : Answer::Unknown;
                } else if (reply->nlmsg_type == SOCK_DIAG_BY_FAMILY) {
                    answer.kind = Answer::Owner;
                    answer.uid = static_cast<const inet_diag_msg *>(NLMSG_DATA(reply))->idiag_uid;
                } else {
                    continue;
                }
                if (question->second.deadline)
                    question->second.deadline->cancel();
                settled.emplace_back(std::move(question->second.answered), answer);
                pending.erase(question);
            }
        }
        // After the reading: an answer may ask the next question, which reads again.
        for (auto &entry : settled)
            entry.first(entry.second);
    }

    // A socket that failed gives no more answers: it is closed, and the questions still open on it are handed
    // back, to be told that the kernel cannot say.
    std::vector<Answered> dropAll()
    {
        std::vector<Answered> orphans;
        for (auto &entry : pending) {
            if (entry.second.deadline)
                entry.second.deadline->cancel();
            orphans.push_back(std::move(entry.second.answered));
        }
        pending.clear();
        close();
        return orphans;
    }

    // The tables in /proc, slower on a busy machine: read beside the loop, the answer comes back to it.
    void readTables(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local, Done done)
    {
        tables.run([peer, local] { return tableLookup(peer, local); }, std::move(done));
    }

    asio::any_io_executor executor;
    const bool askKernel;
    std::optional<asio::posix::stream_descriptor> socket;
    bool receiving = false;
    std::uint32_t lastSequence = 0;
    std::map<std::uint32_t, Pending> pending;
    LookupThread tables{executor};
    std::size_t unsettled = 0;
};
} // namespace

std::shared_ptr<PeerOwners> PeerOwners::create(asio::any_io_executor executor)
{
    return std::make_shared<SockDiagOwners>(std::move(executor), true);
}

std::optional<UserId> PeerOwners::ownerOf(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
{
    asio::io_context io;
    std::optional<UserId> owner;
    auto queries = std::make_shared<SockDiagOwners>(io.get_executor(), true);
    queries->lookup(peer, local, [&owner](std::optional<UserId> found) { owner = found; });
    io.run();
    return owner;
}

const UserId &currentUser()
{
    // Fixed for the process's life: asked once, not per connection.
    static const UserId self = std::to_string(::geteuid());
    return self;
}

std::vector<ip::address> machineAddresses()
{
    return interfaceList();
}

namespace LinuxPeerOwner
{
std::optional<UserId> tableOwner(const ip::tcp::endpoint &peer, const ip::tcp::endpoint &local)
{
    return tableLookup(peer, local);
}

std::shared_ptr<PeerOwners> tablesOnly(asio::any_io_executor executor)
{
    return std::make_shared<SockDiagOwners>(std::move(executor), false);
}
} // namespace LinuxPeerOwner
