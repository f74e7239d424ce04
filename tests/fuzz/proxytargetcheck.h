#pragma once
// Checks shared by the fuzz targets of a proxy port's openings: a failed check aborts, which libFuzzer reports.
#include "authority.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace fuzzcheck
{
inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A target that is let through goes into the pool's CONNECT line unchanged: a host without spaces or control
// bytes, a port, and an authority that reads back as the same host and port.
inline void checkTarget(const std::string &host, unsigned short port)
{
    check(port != 0 && !host.empty());
    check(std::none_of(
        host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }));
    std::string readHost;
    unsigned short readPort = 0;
    check(proxyprotocol::splitAuthority(proxyprotocol::authority(host, port), 0, &readHost, &readPort));
    check(readHost == host && readPort == port);
}
} // namespace fuzzcheck
