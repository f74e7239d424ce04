/*
 * Keeps taken ports as disjoint, non-adjacent intervals in a map from first to last port, so the
 * interval that upper_bound finds just before a range is the only one that can reach it. allocate
 * walks up from the base port, jumps past taken or busy intervals and probes the ports in between;
 * canKeep checks one configuration's run.
 */
#include "portruns.h"
#include "portprobe.h"

#include <QtGlobal>

#include <iterator>

void PortRuns::add(int first, int last)
{
    auto it = runs.upper_bound(first);
    // Steps back to a run that overlaps or touches first: with 10–12 stored, add(13, 15) leaves
    // the single run 10–15.
    if (it != runs.begin() && std::prev(it)->second >= first - 1)
        --it;
    while (it != runs.end() && it->first <= last + 1) {
        first = qMin(first, it->first);
        last = qMax(last, it->second);
        it = runs.erase(it);
    }
    runs.emplace(first, last);
}

int PortRuns::blocking(int first, int last) const
{
    auto it = runs.upper_bound(last);
    if (it == runs.begin())
        return 0;
    --it;
    return it->second >= first ? it->second : 0;
}

int PortRuns::allocate(int count, const PortRuns &taken, PortRuns *busy)
{
    int start = kBasePort;
    while (start <= kLastPort - count + 1) {
        const int last = start + count - 1;
        const int end = qMax(taken.blocking(start, last), busy->blocking(start, last));
        if (end) {
            start = end + 1;
            continue;
        }
        int port = start;
        while (port <= last && PortProbe::isFree(port))
            ++port;
        if (port > last)
            return start;
        // Noted so that later windows in this change skip the port without probing it again.
        busy->add(port, port);
        start = port + 1;
    }
    return -1;
}

bool PortRuns::canKeep(int port, int heldCount, int count, const PortRuns &taken)
{
    if (port < 1 || port > kLastPort || port + count - 1 > kLastPort)
        return false;
    const int last = port + count - 1;
    if (taken.blocking(port, last))
        return false;
    // Ports of the configuration's own run are its own already; only the added ones are probed.
    for (int p = port + qMax(heldCount, 0); p <= last; ++p) {
        if (!PortProbe::isFree(p))
            return false;
    }
    return true;
}
