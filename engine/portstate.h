#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// What one proxy port serves and what it has done; shared by its listener and its open connections, all on the
// engine's thread.
struct PortState {
    int port = 0;
    int index = 0; // the configuration it belongs to

    // From the configuration.
    std::string poolHost;
    unsigned short poolPort = 0;
    std::string zone, country, state, city;
    bool sticky = false;
    int sessionMinutes = 0;
    int sessionGeneration = 0; // advanced by "/changeSession"

    // The sticky session of this port; empty until the first connection.
    std::string session;
    std::chrono::steady_clock::time_point sessionExpiry;
    int sessionOfGeneration = 0;
    std::string lastSession; // the session the latest connection went out with

    bool listening = false;
    // It could not listen for want of file descriptors; it listens by itself once they are free again.
    bool waitingForDescriptors = false;
    std::string lastError;
    // What the latest failure was, for programs to tell causes apart without reading the text: "listen",
    // "descriptors" (it could not listen for want of file descriptors) or "accept" for the port itself,
    // "pool-unreachable", or the pool's name of its refusal ("balance", ...).
    std::string lastErrorKind;
    std::int64_t lastErrorTime = 0; // milliseconds since the epoch, 0 while there was none
    // The latest connection failed; cleared by the next one that the pool carries.
    bool failing = false;
    std::uint64_t failures = 0;
    std::uint64_t open = 0;
    std::uint64_t total = 0;
    std::uint64_t bytesUp = 0; // client to pool
    std::uint64_t bytesDown = 0;

    void noteFailure(std::string message, const char *kind)
    {
        lastError = std::move(message);
        lastErrorKind = kind;
        lastErrorTime
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
        failing = true;
        ++failures;
    }
};

struct Credentials {
    std::string user;
    std::string password;
};
