#pragma once
// Blocking loopback clients for the proxy port tests: plain sockets with deadlines, SOCKS5 and HTTP helpers.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace ProxyTest
{
// A blocking client socket with a receive deadline, so that a fault fails the test instead of hanging it.
class Client
{
public:
    // receiveBuffer, when set, shrinks the socket's receive buffer, so that what this client does not read stays
    // with the sender; source, when set, is the loopback address the connection comes from.
    explicit Client(int port, const char *address = "127.0.0.1", int receiveBuffer = 0, const char *source = nullptr)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, source, &from.sin_addr);
            ::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from);
        }
        if (receiveBuffer > 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        timeval timeout{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &target.sin_addr);
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&target), sizeof target) == 0;
    }
    ~Client() { ::close(fd); }
    Client(const Client &) = delete;

    bool send(const QByteArray &data)
    {
        qint64 sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }
    void shutdownWrite() { ::shutdown(fd, SHUT_WR); }
    // Reads until the text appears (returned up to its end) or the connection ends.
    QByteArray readUntil(const QByteArray &end)
    {
        while (!pending.contains(end)) {
            if (!fill())
                break;
        }
        const int at = pending.indexOf(end);
        const int length = at < 0 ? pending.size() : at + end.size();
        const QByteArray out = pending.left(length);
        pending.remove(0, length);
        return out;
    }
    QByteArray readExactly(int count)
    {
        while (pending.size() < count && fill()) { }
        const QByteArray out = pending.left(count);
        pending.remove(0, count);
        return out;
    }
    QByteArray readToEnd()
    {
        while (fill()) { }
        const QByteArray out = pending;
        pending.clear();
        return out;
    }
    // One HTTP response with a Content-Length body.
    QByteArray readResponse()
    {
        QByteArray head = readUntil("\r\n\r\n");
        const int at = head.toLower().indexOf("content-length:");
        const int length = at < 0 ? 0 : head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toInt();
        return head + readExactly(length);
    }
    bool closedByPeer() { return !fill() && pending.isEmpty(); }
    // Whether a byte or the end of the connection has arrived, without waiting.
    bool hasData()
    {
        char byte;
        return !pending.isEmpty() || ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
    }

    int fd = -1;
    bool connected = false;

private:
    bool fill()
    {
        char buffer[65536];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        pending.append(buffer, int(n));
        return true;
    }
    QByteArray pending;
};

inline QByteArray socksConnect(Client &client, const QByteArray &addressPart, int port)
{
    client.send(QByteArray("\x05\x01\x00", 3));
    if (client.readExactly(2) != QByteArray("\x05\x00", 2))
        return "greeting refused";
    QByteArray request("\x05\x01\x00", 3);
    request += addressPart;
    request += char(port >> 8);
    request += char(port & 0xff);
    client.send(request);
    return client.readExactly(10);
}

inline QByteArray domain(const QByteArray &name)
{
    return QByteArray("\x03") + char(name.size()) + name;
}

inline QJsonObject bodyOf(const QByteArray &response)
{
    return QJsonDocument::fromJson(response.mid(response.indexOf("\r\n\r\n") + 4)).object();
}

// Takes every descriptor this process may still open but the last few, as a host that runs short would; gives
// them back when released or destroyed. full() tells whether the process did run out on the way.
class ScarceDescriptors
{
public:
    explicit ScarceDescriptors(int leave)
    {
        for (int fd; (fd = ::dup(0)) >= 0;)
            held.push_back(fd);
        ranOut = errno == EMFILE;
        for (int i = 0; i < leave && !held.empty(); ++i) {
            ::close(held.back());
            held.pop_back();
        }
    }
    ~ScarceDescriptors() { release(); }
    ScarceDescriptors(const ScarceDescriptors &) = delete;
    bool full() const { return ranOut; }
    void release()
    {
        for (const int fd : held)
            ::close(fd);
        held.clear();
    }

private:
    std::vector<int> held;
    bool ranOut = false;
};

inline int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}
} // namespace ProxyTest
