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
    std::string lastError;
    std::uint64_t open = 0;
    std::uint64_t total = 0;
    std::uint64_t bytesUp = 0; // client to pool
    std::uint64_t bytesDown = 0;
};

struct Credentials {
    std::string user;
    std::string password;
};
