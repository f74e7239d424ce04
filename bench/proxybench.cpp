// oru-bench-proxy: measures proxies side by side on loopback against a target of its own, and a direct
// connection as the limit. Run through bench/proxy-bench, which starts the peers and the gateway.
//
//   oru-bench-proxy [--only rate,...] NAME=direct NAME=http://[user:password@]host:port[#pid,pid]
//   NAME=socks5://...[#pids] ...
//
// For each proxy, the best of --rounds rounds (3): bulk throughput of one tunnel and of 64 parallel tunnels (the target
// sends, the client discards), absolute-form exchanges per second on one kept-alive connection (small chunked and
// length-delimited answers, checked byte for byte, with the CPU time the proxy processes spent per exchange), new
// tunnels per second (connect, one small request, close) with the
// CPU time that the proxy processes (their pids after "#") spent per tunnel meanwhile, which depends less on other work
// of the machine than the rate does, the time of one such tunnel (p50, p99, and what it adds to the direct one), and
// the resident memory that 1,000 idle tunnels cost the proxy processes.
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sstream>
#include <string>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

struct Proxy {
    std::string name;
    std::string kind; // direct, http, socks5
    std::string user, password;
    std::string host;
    unsigned short port = 0;
    std::vector<int> pids;
};

// Which parts of a round run (--only); the others print as 0.
struct Phases {
    bool bulk = true, parallel = true, latency = true, rate = true, idle = true, absolute = true;
};

struct Result {
    double bulkOne = 0, bulkMany = 0, rate = 0, p50 = 0, p99 = 0, idleKiB = -1;
    double cpuPerTunnel = -1; // µs of CPU that the proxy processes spent per tunnel in the tunnel-rate phase
    double chunkedPerSecond = 0, lengthPerSecond = 0; // absolute-form exchanges on one kept-alive connection
    double cpuPerExchange = -1; // µs of CPU that the proxy processes spent per absolute-form exchange
    bool ok = true;
};

std::string base64(const std::string &data)
{
    static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
        unsigned block = static_cast<unsigned char>(data[i]) << 16;
        if (i + 1 < data.size())
            block |= static_cast<unsigned char>(data[i + 1]) << 8;
        if (i + 2 < data.size())
            block |= static_cast<unsigned char>(data[i + 2]);
        out += table[(block >> 18) & 63];
        out += table[(block >> 12) & 63];
        out += i + 1 < data.size() ? table[(block >> 6) & 63] : '=';
        out += i + 2 < data.size() ? table[block & 63] : '=';
    }
    return out;
}

bool sendAll(int fd, const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool readExactly(int fd, char *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::recv(fd, data + done, size - done, 0);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

int connectTo(const std::string &host, unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    return fd;
}

// --- The target ---------------------------------------------------------------------------------------------

class Target
{
public:
    Target()
    {
        // The bulk data comes from a memory file by sendfile, so the target spends little of the CPU.
        data = ::memfd_create("bench-data", MFD_CLOEXEC);
        std::vector<char> block(dataSize, 'x');
        if (::write(data, block.data(), block.size()) != ssize_t(block.size()))
            std::perror("memfd");
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int yes = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(listener, 4096);
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        // Small requests are answered by one event loop, so that the target costs little per connection;
        // a bulk transfer gets a thread of its own.
        std::thread(&Target::loop, this).detach();
    }
    unsigned short port = 0;

private:
    void loop()
    {
        const int poller = ::epoll_create1(EPOLL_CLOEXEC);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = listener;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
        std::vector<std::string> lines;
        epoll_event events[256];
        while (true) {
            const int count = ::epoll_wait(poller, events, 256, -1);
            for (int i = 0; i < count; ++i) {
                const int fd = events[i].data.fd;
                if (fd == listener) {
                    int connection;
                    while ((connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0) {
                        const int yes = 1;
                        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
                        if (std::size_t(connection) >= lines.size())
                            lines.resize(std::size_t(connection) + 1);
                        lines[std::size_t(connection)].clear();
                        epoll_event add{};
                        add.events = EPOLLIN;
                        add.data.fd = connection;
                        ::epoll_ctl(poller, EPOLL_CTL_ADD, connection, &add);
                    }
                    continue;
                }
                char buffer[256];
                const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
                if (n < 0 && errno == EAGAIN)
                    continue;
                if (n <= 0) {
                    ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                    ::close(fd);
                    continue;
                }
                std::string &line = lines[std::size_t(fd)];
                line.append(buffer, std::size_t(n));
                std::size_t end;
                while ((end = line.find('\n')) != std::string::npos) {
                    const std::string command = line.substr(0, end);
                    line.erase(0, end + 1);
                    if (command[0] == 'B') {
                        ::epoll_ctl(poller, EPOLL_CTL_DEL, fd, nullptr);
                        std::thread(&Target::sendBulk, this, fd, std::stoull(command.substr(2))).detach();
                        break;
                    }
                    // Small answers fit the socket's buffer at once.
                    ::send(fd, command[0] == 'P' ? "pong\n" : "ok\n", command[0] == 'P' ? 5 : 3, MSG_NOSIGNAL);
                }
            }
        }
    }

    void sendBulk(int fd, std::size_t left)
    {
        const int flags = ::fcntl(fd, F_GETFL);
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        while (left > 0) {
            off_t offset = 0;
            const ssize_t n = ::sendfile(fd, data, &offset, std::min(left, dataSize));
            if (n <= 0)
                break;
            left -= std::size_t(n);
        }
        ::close(fd);
    }

    static constexpr std::size_t dataSize = 16 << 20;
    int data = -1;
    int listener = -1;
};

// --- Clients ----------------------------------------------------------------------------------------------

// An HTTP origin for the absolute-form phase: every request on a kept-alive connection gets a small answer,
// chunked (8 chunks of 64 bytes) for paths starting with /c, else with a Content-Length of the same 512 bytes.
class HttpOrigin
{
public:
    HttpOrigin()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener, 64);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        std::thread([this] {
            for (;;) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                std::thread([fd] { serve(fd); }).detach();
            }
        }).detach();
    }
    unsigned short port = 0;

    static std::string chunked()
    {
        std::string text = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (int i = 0; i < 8; ++i)
            text += "40\r\n" + std::string(64, char('a' + i)) + "\r\n";
        return text + "0\r\n\r\n";
    }
    static std::string withLength()
    {
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 512\r\n\r\n" + std::string(512, 'x');
    }

private:
    static void serve(int fd)
    {
        const int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        const std::string chunkedAnswer = chunked(), lengthAnswer = withLength();
        std::string pending;
        char buffer[16384];
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return (void)::close(fd);
                pending.append(buffer, std::size_t(n));
            }
            const bool isChunked = pending.find(" /c") < pending.find("\r\n");
            pending.erase(0, end + 4);
            if (!sendAll(fd, isChunked ? chunkedAnswer : lengthAnswer))
                return (void)::close(fd);
        }
    }
    int listener = -1;
};

// Exchanges per second on one kept-alive connection: absolute-form through an HTTP proxy, origin-form directly.
// Every answer is read to its end and its body checked against the origin's bytes; 0 when they differ.
double httpExchanges(
    const Proxy &proxy, unsigned short originPort, bool chunked, std::chrono::milliseconds duration, long *count)
{
    const int fd = proxy.kind == "direct" ? connectTo("127.0.0.1", originPort) : connectTo(proxy.host, proxy.port);
    if (fd < 0)
        return 0;
    // A proxy that sends less than the origin did would otherwise be waited for without end.
    timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::string where = "127.0.0.1:" + std::to_string(originPort);
    std::string request = "GET " + (proxy.kind == "direct" ? std::string() : "http://" + where)
        + (chunked ? "/c" : "/l") + " HTTP/1.1\r\nHost: " + where + "\r\n";
    if (!proxy.user.empty())
        request += "Proxy-Authorization: Basic " + base64(proxy.user + ':' + proxy.password) + "\r\n";
    request += "\r\n";
    const std::string expected = chunked ? HttpOrigin::chunked() : HttpOrigin::withLength();
    const std::size_t bodyStart = expected.find("\r\n\r\n") + 4;
    const std::string expectedBody = expected.substr(bodyStart);
    long exchanges = 0;
    const auto start = Clock::now();
    std::string pending;
    char buffer[16384];
    while (Clock::now() - start < duration) {
        if (!sendAll(fd, request))
            break;
        // The answer's head (the proxy may change its fields), then exactly the body the origin sent.
        std::size_t end;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return ::close(fd), 0;
            pending.append(buffer, std::size_t(n));
        }
        pending.erase(0, end + 4);
        while (pending.size() < expectedBody.size()) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return ::close(fd), 0;
            pending.append(buffer, std::size_t(n));
        }
        if (pending.compare(0, expectedBody.size(), expectedBody) != 0)
            return ::close(fd), 0;
        pending.erase(0, expectedBody.size());
        ++exchanges;
    }
    ::close(fd);
    *count += exchanges;
    return exchanges / std::chrono::duration<double>(Clock::now() - start).count();
}

// A connection to the target through the proxy, ready for commands; -1 on failure.
int openTunnel(const Proxy &proxy, unsigned short targetPort)
{
    if (proxy.kind == "direct")
        return connectTo("127.0.0.1", targetPort);
    const int fd = connectTo(proxy.host, proxy.port);
    if (fd < 0)
        return -1;
    auto fail = [fd] {
        ::close(fd);
        return -1;
    };
    if (proxy.kind == "http") {
        std::string request = "CONNECT 127.0.0.1:" + std::to_string(targetPort)
            + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(targetPort) + "\r\n";
        if (!proxy.user.empty())
            request += "Proxy-Authorization: Basic " + base64(proxy.user + ':' + proxy.password) + "\r\n";
        if (!sendAll(fd, request + "\r\n"))
            return fail();
        // The target says nothing before it is asked, so whatever arrives now is the proxy's answer.
        std::string head;
        char buffer[1024];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return fail();
            head.append(buffer, std::size_t(n));
        }
        if (head.compare(9, 3, "200") != 0)
            return fail();
        return fd;
    }
    const bool auth = !proxy.user.empty();
    if (!sendAll(fd, auth ? std::string("\x05\x01\x02", 3) : std::string("\x05\x01\x00", 3)))
        return fail();
    char reply[32];
    if (!readExactly(fd, reply, 2) || reply[0] != 5 || reply[1] != (auth ? 2 : 0))
        return fail();
    if (auth) {
        std::string message = std::string(1, '\x01') + char(proxy.user.size()) + proxy.user
            + char(proxy.password.size()) + proxy.password;
        if (!sendAll(fd, message) || !readExactly(fd, reply, 2) || reply[1] != 0)
            return fail();
    }
    std::string request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
    request += char(targetPort >> 8);
    request += char(targetPort & 0xff);
    if (!sendAll(fd, request) || !readExactly(fd, reply, 4) || reply[1] != 0)
        return fail();
    const std::size_t rest = reply[3] == 4 ? 18 : (reply[3] == 1 ? 6 : 0);
    if (rest == 0 || !readExactly(fd, reply, rest))
        return fail();
    return fd;
}

// The messages of one tunnel in the tunnel-rate phase, each with the length of the answer it waits for: the
// proxy's opening (as openTunnel sends it), then one small request to the target.
struct Exchange {
    std::string send;
    // 0 while the answer so far is incomplete, else its full length; -1 when it is a refusal.
    std::function<long(const std::string &)> complete;
};

std::vector<Exchange> tunnelScript(const Proxy &proxy, unsigned short targetPort)
{
    const auto exactly = [](std::size_t length) {
        return [length](const std::string &answer) { return answer.size() >= length ? long(length) : 0L; };
    };
    std::vector<Exchange> script;
    if (proxy.kind == "http") {
        std::string request = "CONNECT 127.0.0.1:" + std::to_string(targetPort)
            + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(targetPort) + "\r\n";
        if (!proxy.user.empty())
            request += "Proxy-Authorization: Basic " + base64(proxy.user + ':' + proxy.password) + "\r\n";
        script.push_back({request + "\r\n", [](const std::string &answer) {
                              const std::size_t end = answer.find("\r\n\r\n");
                              if (end == std::string::npos)
                                  return 0L;
                              return answer.compare(9, 3, "200") == 0 ? long(end + 4) : -1L;
                          }});
    } else if (proxy.kind == "socks5") {
        const bool auth = !proxy.user.empty();
        script.push_back({auth ? std::string("\x05\x01\x02", 3) : std::string("\x05\x01\x00", 3), exactly(2)});
        if (auth) {
            script.push_back({std::string(1, '\x01') + char(proxy.user.size()) + proxy.user
                    + char(proxy.password.size()) + proxy.password,
                exactly(2)});
        }
        std::string request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
        request += char(targetPort >> 8);
        request += char(targetPort & 0xff);
        script.push_back({request, [](const std::string &answer) {
                              if (answer.size() < 4)
                                  return 0L;
                              if (answer[1] != 0)
                                  return -1L;
                              const std::size_t length = answer[3] == 4 ? 22 : 10;
                              return answer.size() >= length ? long(length) : 0L;
                          }});
    }
    script.push_back({"P\n", exactly(5)});
    return script;
}

// New tunnels per second: `clients` connections at once, each opening a tunnel, sending one small request and
// closing, again and again until the time is up. One thread drives them all with epoll, so the load generator
// is one runnable thread whatever the proxy's design: with a thread per client it would outnumber an
// event-loop proxy's threads and take most of the CPU from it on a small machine.
double tunnelRate(const Proxy &proxy, unsigned short targetPort, int clients, std::chrono::milliseconds duration,
    bool *ok, long *tunnels)
{
    const std::vector<Exchange> script = tunnelScript(proxy, targetPort);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(proxy.kind == "direct" ? targetPort : proxy.port);
    inet_pton(AF_INET, proxy.kind == "direct" ? "127.0.0.1" : proxy.host.c_str(), &address.sin_addr);
    struct Client {
        int fd = -1;
        std::size_t step = 0;
        bool connecting = false;
        std::string answer;
    };
    std::vector<Client> list(static_cast<std::size_t>(clients));
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    const auto until = Clock::now() + duration;
    long count = 0;
    int active = 0;
    *ok = true;
    auto fail = [&](Client &client) {
        *ok = false;
        ::close(client.fd);
        client.fd = -1;
        --active;
    };
    auto open = [&](Client &client) {
        client.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int yes = 1;
        ::setsockopt(client.fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        client.step = 0;
        client.answer.clear();
        client.connecting = true;
        ++active;
        epoll_event event{};
        event.events = EPOLLOUT;
        event.data.ptr = &client;
        if (::connect(client.fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 && errno != EINPROGRESS)
            return fail(client);
        ::epoll_ctl(poller, EPOLL_CTL_ADD, client.fd, &event);
    };
    auto sendStep = [&](Client &client) {
        const std::string &data = script[client.step].send;
        if (::send(client.fd, data.data(), data.size(), MSG_NOSIGNAL) != ssize_t(data.size()))
            return fail(client);
    };
    for (Client &client : list)
        open(client);
    const auto start = Clock::now();
    epoll_event events[64];
    while (active > 0 && *ok) {
        const int n = ::epoll_wait(poller, events, 64, 1000);
        if (n <= 0) {
            *ok = false; // nothing moves for a second: a proxy that stalls fails the phase
            break;
        }
        for (int i = 0; i < n; ++i) {
            Client &client = *static_cast<Client *>(events[i].data.ptr);
            if (client.fd < 0)
                continue;
            if (client.connecting) {
                int error = 0;
                socklen_t length = sizeof(error);
                ::getsockopt(client.fd, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error != 0)
                    fail(client);
                if (error != 0)
                    continue;
                client.connecting = false;
                epoll_event event{};
                event.events = EPOLLIN;
                event.data.ptr = &client;
                ::epoll_ctl(poller, EPOLL_CTL_MOD, client.fd, &event);
                sendStep(client);
                continue;
            }
            char buffer[1024];
            const ssize_t received = ::recv(client.fd, buffer, sizeof(buffer), 0);
            if (received < 0 && errno == EAGAIN)
                continue;
            if (received <= 0) {
                fail(client);
                continue;
            }
            client.answer.append(buffer, std::size_t(received));
            const long length = script[client.step].complete(client.answer);
            if (length < 0)
                fail(client);
            if (length <= 0)
                continue;
            client.answer.erase(0, std::size_t(length));
            if (++client.step < script.size()) {
                sendStep(client);
                continue;
            }
            // Done: closed (the kernel drops it from the poller), counted, and opened anew while time is left.
            ::close(client.fd);
            client.fd = -1;
            --active;
            ++count;
            if (Clock::now() < until)
                open(client);
        }
    }
    for (Client &client : list) {
        if (client.fd >= 0)
            ::close(client.fd);
    }
    ::close(poller);
    *tunnels = count;
    return count / std::chrono::duration<double>(Clock::now() - start).count();
}

bool ping(int fd, const char *command = "P\n")
{
    char answer[8];
    const std::size_t expected = command[0] == 'P' ? 5 : 3;
    return sendAll(fd, command) && readExactly(fd, answer, expected);
}

// Receives and discards the given number of bytes.
bool drain(int fd, std::size_t bytes)
{
    while (bytes > 0) {
        const ssize_t n = ::recv(fd, nullptr, std::min<std::size_t>(bytes, 4 << 20), MSG_TRUNC);
        if (n <= 0)
            return false;
        bytes -= std::size_t(n);
    }
    return true;
}

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// CPU time (user and system, of every thread the processes ever had) in µs.
double cpuMicros(const std::vector<int> &pids)
{
    double ticks = 0;
    for (const int pid : pids) {
        std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The fields after the command name, which may hold spaces: state is the 3rd, utime the 14th.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14)
                ticks += std::stod(field);
        }
    }
    return ticks * 1e6 / double(::sysconf(_SC_CLK_TCK));
}

long residentKiB(const std::vector<int> &pids)
{
    long total = 0;
    for (const int pid : pids) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0)
                total += std::stol(line.substr(6));
        }
    }
    return total;
}

Result measure(
    const Proxy &proxy, const Target &target, const Phases &phases, std::size_t bulkBytes, int parallel, int idleCount)
{
    Result result;
    const unsigned short port = target.port;
    // One tunnel.
    if (phases.bulk) {
        const int fd = openTunnel(proxy, port);
        const auto start = Clock::now();
        result.ok = fd >= 0 && sendAll(fd, "B " + std::to_string(bulkBytes) + "\n") && drain(fd, bulkBytes);
        result.bulkOne = bulkBytes / seconds(start) / (1 << 20);
        ::close(fd);
        if (!result.ok)
            return result;
    }
    // Parallel tunnels sharing the same amount.
    if (phases.parallel) {
        std::vector<int> fds;
        for (int i = 0; i < parallel; ++i)
            fds.push_back(openTunnel(proxy, port));
        const std::size_t each = bulkBytes / std::size_t(parallel);
        std::atomic<bool> ok{true};
        const auto start = Clock::now();
        std::vector<std::thread> threads;
        for (const int fd : fds) {
            threads.emplace_back([fd, each, &ok] {
                if (fd < 0 || !sendAll(fd, "B " + std::to_string(each) + "\n") || !drain(fd, each))
                    ok = false;
            });
        }
        for (auto &thread : threads)
            thread.join();
        result.bulkMany = each * fds.size() / seconds(start) / (1 << 20);
        for (const int fd : fds)
            ::close(fd);
        if (!(result.ok = ok))
            return result;
    }
    // Time of one tunnel (connect, one request, close), one after another.
    if (phases.latency) {
        std::vector<double> times;
        for (int i = 0; i < 600; ++i) {
            const auto start = Clock::now();
            const int fd = openTunnel(proxy, port);
            if (fd < 0 || !ping(fd))
                return result.ok = false, result;
            ::close(fd);
            times.push_back(seconds(start) * 1e6);
        }
        times.erase(times.begin(), times.begin() + 100); // warm-up
        std::sort(times.begin(), times.end());
        result.p50 = times[times.size() / 2];
        result.p99 = times[times.size() * 99 / 100];
    }
    // New tunnels per second, from 16 clients at once (enough to keep the proxy, not the clients, busy).
    if (phases.rate) {
        bool ok = true;
        long tunnels = 0;
        const double cpuBefore = cpuMicros(proxy.pids);
        result.rate = tunnelRate(proxy, port, 16, std::chrono::milliseconds(1500), &ok, &tunnels);
        if (!proxy.pids.empty() && tunnels > 0)
            result.cpuPerTunnel = (cpuMicros(proxy.pids) - cpuBefore) / double(tunnels);
        if (!(result.ok = ok))
            return result;
    }
    // Many small answers, chunked and with a length, on one kept-alive connection in absolute-form.
    if (phases.absolute && (proxy.kind == "http" || proxy.kind == "direct")) {
        static HttpOrigin origin;
        long exchanges = 0;
        const double cpuBefore = cpuMicros(proxy.pids);
        result.chunkedPerSecond = httpExchanges(proxy, origin.port, true, std::chrono::milliseconds(1000), &exchanges);
        result.lengthPerSecond = httpExchanges(proxy, origin.port, false, std::chrono::milliseconds(1000), &exchanges);
        if (!proxy.pids.empty() && exchanges > 0)
            result.cpuPerExchange = (cpuMicros(proxy.pids) - cpuBefore) / double(exchanges);
    }
    // Memory of idle tunnels: each has carried one small exchange and then waits.
    if (phases.idle && !proxy.pids.empty() && idleCount > 0) {
        const long before = residentKiB(proxy.pids);
        std::vector<int> fds;
        for (int i = 0; i < idleCount; ++i) {
            const int fd = openTunnel(proxy, port);
            if (fd < 0 || !ping(fd, "I\n")) {
                result.ok = false;
                if (fd >= 0)
                    ::close(fd);
                break;
            }
            fds.push_back(fd);
        }
        const long after = residentKiB(proxy.pids);
        if (result.ok)
            result.idleKiB = double(after - before) / idleCount;
        for (const int fd : fds)
            ::close(fd);
    }
    return result;
}

bool parseProxy(const std::string &text, Proxy *proxy)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        return false;
    proxy->name = text.substr(0, equals);
    std::string rest = text.substr(equals + 1);
    if (rest == "direct") {
        proxy->kind = "direct";
        return true;
    }
    const std::size_t scheme = rest.find("://");
    if (scheme == std::string::npos)
        return false;
    proxy->kind = rest.substr(0, scheme);
    rest = rest.substr(scheme + 3);
    if (const std::size_t hash = rest.find('#'); hash != std::string::npos) {
        std::string pids = rest.substr(hash + 1);
        rest.erase(hash);
        std::size_t from = 0;
        while (from < pids.size()) {
            const std::size_t comma = pids.find(',', from);
            proxy->pids.push_back(std::stoi(pids.substr(from, comma - from)));
            from = comma == std::string::npos ? pids.size() : comma + 1;
        }
    }
    if (const std::size_t at = rest.rfind('@'); at != std::string::npos) {
        const std::string credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const std::size_t colon = credentials.find(':');
        proxy->user = credentials.substr(0, colon);
        proxy->password = colon == std::string::npos ? "" : credentials.substr(colon + 1);
    }
    const std::size_t colon = rest.rfind(':');
    if (colon == std::string::npos)
        return false;
    proxy->host = rest.substr(0, colon);
    proxy->port = static_cast<unsigned short>(std::stoi(rest.substr(colon + 1)));
    return proxy->kind == "http" || proxy->kind == "socks5";
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<Proxy> proxies;
    std::size_t bulkMiB = 1024;
    int idleCount = 1000;
    int rounds = 3;
    Phases phases;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--only" && i + 1 < argc) {
            const std::string list = std::string(",") + argv[++i] + ",";
            auto has
                = [&list](const char *name) { return list.find(std::string(",") + name + ",") != std::string::npos; };
            phases = {has("bulk"), has("parallel"), has("latency"), has("rate"), has("idle"), has("absolute")};
            continue;
        }
        if (arg == "--bulk-mib" && i + 1 < argc) {
            bulkMiB = std::stoul(argv[++i]);
            continue;
        }
        if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::stoi(argv[++i]));
            continue;
        }
        if (arg == "--idle" && i + 1 < argc) {
            idleCount = std::stoi(argv[++i]);
            continue;
        }
        Proxy proxy;
        if (!parseProxy(arg, &proxy)) {
            std::fprintf(stderr,
                "usage: oru-bench-proxy [--bulk-mib N] [--idle N] [--rounds N] [--only "
                "bulk,parallel,latency,rate,idle,absolute] "
                "NAME=direct "
                "NAME=http://[user:password@]host:port[#pid,...] NAME=socks5://...\n");
            return 2;
        }
        proxies.push_back(proxy);
    }
    Target target;
    std::printf("%-22s %12s %12s %11s %9s %10s %10s %10s %12s\n", "", "1 tunnel", "64 tunnels", "tunnels/s", "CPU µs/t",
        "p50 µs", "p99 µs", "+p50 µs", "idle KiB/t");
    std::fflush(stdout);
    // Each figure is the best of a few rounds, taken in turn, since other work on a shared machine only ever
    // makes a figure worse.
    std::vector<Result> results(proxies.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < proxies.size(); ++i) {
            const Proxy &proxy = proxies[i];
            const Result r
                = measure(proxy, target, phases, bulkMiB << 20, 64, round == 0 && !proxy.pids.empty() ? idleCount : 0);
            Result &best = results[i];
            if (round == 0) {
                best = r;
                continue;
            }
            best.ok = best.ok && r.ok;
            best.bulkOne = std::max(best.bulkOne, r.bulkOne);
            best.bulkMany = std::max(best.bulkMany, r.bulkMany);
            best.rate = std::max(best.rate, r.rate);
            if (r.cpuPerTunnel >= 0 && (best.cpuPerTunnel < 0 || r.cpuPerTunnel < best.cpuPerTunnel))
                best.cpuPerTunnel = r.cpuPerTunnel;
            best.chunkedPerSecond = std::max(best.chunkedPerSecond, r.chunkedPerSecond);
            best.lengthPerSecond = std::max(best.lengthPerSecond, r.lengthPerSecond);
            if (r.cpuPerExchange >= 0 && (best.cpuPerExchange < 0 || r.cpuPerExchange < best.cpuPerExchange))
                best.cpuPerExchange = r.cpuPerExchange;
            if (r.p50 < best.p50) {
                best.p50 = r.p50;
                best.p99 = r.p99;
            }
        }
    }
    double directP50 = 0;
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        const Proxy &proxy = proxies[i];
        const Result &result = results[i];
        if (proxy.kind == "direct")
            directP50 = result.p50;
        if (!result.ok) {
            std::printf("%-22s failed\n", proxy.name.c_str());
        } else {
            char idle[32] = "-";
            if (result.idleKiB >= 0)
                std::snprintf(idle, sizeof(idle), "%.1f", result.idleKiB);
            char cpu[32] = "-";
            if (result.cpuPerTunnel >= 0)
                std::snprintf(cpu, sizeof(cpu), "%.0f", result.cpuPerTunnel);
            std::printf("%-22s %8.0f MiB/s %6.0f MiB/s %11.0f %9s %10.0f %10.0f %10.0f %12s\n", proxy.name.c_str(),
                result.bulkOne, result.bulkMany, result.rate, cpu, result.p50, result.p99, result.p50 - directP50,
                idle);
        }
        std::fflush(stdout);
    }
    // Absolute-form: HTTP proxies only (0: an answer did not come back byte for byte).
    if (phases.absolute) {
        std::printf("\n%-22s %16s %16s %11s   (absolute-form, one kept-alive connection, 512-byte answers)\n", "",
            "chunked ex/s", "length ex/s", "CPU µs/ex");
        for (std::size_t i = 0; i < proxies.size(); ++i) {
            if (proxies[i].kind == "socks5")
                continue;
            char cpu[32] = "-";
            if (results[i].cpuPerExchange >= 0)
                std::snprintf(cpu, sizeof(cpu), "%.1f", results[i].cpuPerExchange);
            std::printf("%-22s %16.0f %16.0f %10s%s\n", proxies[i].name.c_str(), results[i].chunkedPerSecond,
                results[i].lengthPerSecond, cpu,
                results[i].chunkedPerSecond == 0 ? "   (chunked answers not relayed byte for byte)" : "");
        }
    }
    // Ratios: every proxy against direct and against the best proxy of another name given before it.
    std::printf("\nratios (throughput one / 64, tunnels/s): against direct, and against the best peer\n");
    Result bestPeer;
    std::string bestName;
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        if (proxies[i].name.rfind("peer", 0) == 0 && results[i].ok) {
            bestPeer.bulkOne = std::max(bestPeer.bulkOne, results[i].bulkOne);
            bestPeer.bulkMany = std::max(bestPeer.bulkMany, results[i].bulkMany);
            bestPeer.rate = std::max(bestPeer.rate, results[i].rate);
        }
    }
    const Result *direct = nullptr;
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        if (proxies[i].kind == "direct")
            direct = &results[i];
    }
    // A figure that was not measured (--only) has no ratio.
    auto ratio = [](double value, double base) {
        char text[16] = "-";
        if (value > 0 && base > 0)
            std::snprintf(text, sizeof(text), "%.2f", value / base);
        return std::string(text);
    };
    for (std::size_t i = 0; i < proxies.size(); ++i) {
        if (proxies[i].kind == "direct" || !results[i].ok)
            continue;
        const Result &r = results[i];
        std::printf("%-22s", proxies[i].name.c_str());
        if (direct)
            std::printf("  direct %s / %s", ratio(r.bulkOne, direct->bulkOne).c_str(),
                ratio(r.bulkMany, direct->bulkMany).c_str());
        if (bestPeer.bulkOne > 0 || bestPeer.rate > 0)
            std::printf("  best peer %s / %s, %s", ratio(r.bulkOne, bestPeer.bulkOne).c_str(),
                ratio(r.bulkMany, bestPeer.bulkMany).c_str(), ratio(r.rate, bestPeer.rate).c_str());
        std::printf("\n");
    }
    return 0;
}
