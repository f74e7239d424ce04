// A host process without Qt: loads the engine library with dlopen, starts it on a thread, asks its API for the
// configuration list over a plain socket, and closes it. Prints what it saw; exits 0 when all went well.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using StartFn = int (*)(const char *, int, const char *, int, int);
using CloseFn = int (*)();

// Returns the raw reply, read until the engine closes or 10 s pass without data; empty if no
// connection came about or the write fell short.
static std::string ask(int port)
{
    // 200 tries 50 ms apart give the engine about 10 seconds to start listening.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            usleep(50000); // the engine thread may not have bound yet
            continue;
        }
        const std::string request = "GET /getProxyDetailList HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
            close(fd);
            return {};
        }
        std::string reply;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            reply.append(buffer, static_cast<size_t>(n));
        close(fd);
        return reply;
    }
    return {};
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: engine-plainhost LIBRARY PORT\n");
        return 2;
    }
    // RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than
    // at a first call.
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::printf("dlopen failed: %s\n", dlerror());
        return 1;
    }
    auto start = reinterpret_cast<StartFn>(dlsym(library, "Start"));
    auto stop = reinterpret_cast<CloseFn>(dlsym(library, "Close"));
    if (!start || !stop) {
        std::printf("entry points missing\n");
        return 1;
    }
    const int port = std::atoi(argv[2]);
    std::atomic<int> result{1000};
    // Each string argument is followed by its length; Start runs on its own thread while ask talks
    // to the engine, and the join after Close waits for it to return.
    std::thread engine([&] { result = start("plainhost", 9, "secret", 6, port); });
    const std::string reply = ask(port);
    const int closed = stop();
    engine.join();
    std::printf("reply: %s\nclose: %d\nstart: %d\n", reply.c_str(), closed, result.load());
    // Passes only on an HTTP 200 whose body holds "code": 1, with Close returning 1 and Start
    // returning 0.
    const bool ok = reply.rfind("HTTP/1.1 200", 0) == 0 && reply.find("\"code\": 1") != std::string::npos && closed == 1
        && result == 0;
    return ok ? 0 : 1;
}
