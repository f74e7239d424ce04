// Connects to a loopback port as another user of this machine, as someone else logged in here would.
//
//   otheruser <uid> <address> <port> <request>   sends the request and prints what comes back until the end
//   otheruser <uid> <address> <port>             prints "connected <local port>" and holds the connection until
//                                                its standard input ends
//
// Started by root, it drops to the uid (and that user's group) before it opens the socket; given its own uid it
// stays who it is. Exit codes: 0 done, 1 usage, 2 no connection, 3 the switch of user failed.
#include <grp.h>
#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: otheruser <uid> <address> <port> [request]\n");
        return 1;
    }
    const uid_t uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
    if (uid != getuid()) {
        const passwd *entry = getpwuid(uid);
        const gid_t gid = entry ? entry->pw_gid : static_cast<gid_t>(uid);
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0 || getuid() != uid || geteuid() != uid) {
            std::perror("otheruser: switching the user");
            return 3;
        }
    }

    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(argv[2], argv[3], &hints, &found) != 0)
        return 2;
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval patience{20, 0}; // a fault fails the test instead of hanging it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    const bool connected = fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!connected) {
        std::perror("otheruser: connect");
        return 2;
    }

    if (argc == 4) {
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
        char port[16] = {};
        getnameinfo(reinterpret_cast<sockaddr *>(&local), length, nullptr, 0, port, sizeof port, NI_NUMERICSERV);
        std::printf("connected %s\n", port);
        std::fflush(stdout);
        char ignored[256];
        while (read(STDIN_FILENO, ignored, sizeof ignored) > 0) { }
        close(fd);
        return 0;
    }

    const std::string request = argv[4];
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break; // a peer that closed at once: what it sent, if anything, is still read below
        sent += static_cast<std::size_t>(n);
    }
    char buffer[65536];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
    close(fd);
    return 0;
}
