#pragma once

#include "proxyconfig.h"

#include <map>

// The ports taken by runs, as disjoint intervals, so that a free run is found without looking at every
// configuration.
class PortRuns
{
public:
    // Runs are handed out from here on.
    static constexpr int kBasePort = 20000;
    static constexpr int kLastPort = ProxyConfig::kLastPort;

    void add(int first, int last);
    // The last port of the taken interval that meets [first, last] furthest on, or 0 when none does.
    int blocking(int first, int last) const;

    // The first run of count free ports from the base port on: clear of taken and bindable now, or -1. Ports found
    // held by other programs are noted in busy, so that the allocations of one change probe each of them once.
    static int allocate(int count, const PortRuns &taken, PortRuns *busy);
    // Whether a configuration that held [port, port + heldCount - 1] may keep its first port with count ports.
    static bool canKeep(int port, int heldCount, int count, const PortRuns &taken);

private:
    std::map<int, int> runs; // first port → last port
};
