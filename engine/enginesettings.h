#pragma once

#include "peeraccess.h"
#include "poolrefusal.h"

#include <QString>

#include <chrono>
#include <functional>
#include <vector>

// What a user may tune in settings.json in the engine's data folder, the clock the sessions run on, and who names
// the owner of a local peer's socket.
struct EngineSettings {
    // The largest values the settings file may set; a larger one is used as the maximum.
    static constexpr int kMaxConnections = 1000000;
    static constexpr int kMaxIdleTunnelSeconds = 7 * 24 * 3600;
    static constexpr int kMaxHeadTimeoutSeconds = 3600;
    static constexpr int kMaxDescriptorRetrySeconds = 3600;

    std::vector<Cidr> allow; // hosts besides this machine that may use the API and the proxy ports
    int maxConnections = int(kAccountConnectionShare); // every open connection, API and ports; the pool's share
    int maxConnectionsPerPeer = 0; // 0: three quarters of maxConnections
    int idleTunnelSeconds = 600;
    int headTimeoutMs = 10000; // a request head or SOCKS greeting must arrive within this
    int upstreamTimeoutMs = 15000; // reaching the pool gateway and its answer to CONNECT
    int gatewayPort = 7777; // the pool gateway's port on every pool host
    // Length of one "session_time" minute. Tests shorten it together with the clock below.
    std::chrono::milliseconds sessionMinute{60000};
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
    // How often ports that wait for file descriptors try again, besides whenever a proxy connection closes (the
    // host may free descriptors of its own).
    std::chrono::milliseconds descriptorRetry{1000};
    // Asked before the system's lookup for the owner of a local peer's socket; empty: the system's alone. Tests
    // stand in for another user's peer with it.
    PeerAccess::OwnerLookup ownerLookup;

    // maxConnectionsPerPeer, or three quarters of maxConnections; never more than maxConnections.
    int perPeerLimit() const;

    // Reads the file; a missing file gives the defaults, a faulty entry is reported and left at its default, and
    // one above its maximum is reported and used as the maximum.
    static EngineSettings load(const QString &path, QString *problems);
    static QString defaultPath();
};
