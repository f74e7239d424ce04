#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QtGlobal>

#include <atomic>
#include <functional>
#include <thread>

// Listens on a free loopback port and hands every connection to its handler, on a thread of its own, until it
// stops; port stays 0 when no listener could be opened.
class LoopbackAcceptor
{
public:
    ~LoopbackAcceptor() { stop(); }

    void start(std::function<void(int connection)> handler)
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(listener, 16) != 0)
            return;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
        port = ntohs(address.sin_port);
        thread = std::thread([this, handler = std::move(handler)] {
            while (true) {
                const int connection = ::accept(listener, nullptr, nullptr);
                if (connection < 0 || stopping)
                    break;
                handler(connection);
            }
        });
    }

    // No connection is handed over once this returns.
    void stop()
    {
        stopping = true;
        if (listener >= 0) {
            ::shutdown(listener, SHUT_RDWR);
            if (thread.joinable())
                thread.join();
            ::close(listener);
            listener = -1;
        }
    }

    quint16 port = 0;

private:
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
