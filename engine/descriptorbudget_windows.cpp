#include "descriptorbudget.h"

#include <windows.h>

// Windows has no descriptor limit to raise: sockets are kernel handles, of which a process may hold millions.
// What runs out first is the TCP ports that connections to the pool go out from: the default dynamic range
// holds 16,384 of them (49152-65535), and every proxy connection takes one. That is the limit the engine works
// with, so that it refuses clearly where Windows would fail connections one by one.
std::int64_t DescriptorBudget::raiseSoftLimit()
{
    return 16384;
}

int DescriptorBudget::descriptorsInUse()
{
    // Every handle counts, not only sockets: a conservative share of the same budget.
    DWORD handles = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &handles))
        return 0;
    return static_cast<int>(handles);
}
