/*
 * Gives the budget its Linux figures: the soft descriptor limit, raised to the hard one where it
 * is lower, and a count of open descriptors read from /proc/self/fd.
 */
#include "descriptorbudget.h"

#include <algorithm>
#include <climits>

#include <dirent.h>
#include <sys/resource.h>

std::int64_t DescriptorBudget::raiseSoftLimit()
{
    rlimit limits{};
    if (::getrlimit(RLIMIT_NOFILE, &limits) != 0)
        return 1024;
    // Only a finite soft limit below the hard one, or below an unlimited hard one, is raised; when
    // setrlimit fails the soft limit read before stands.
    if (limits.rlim_cur != RLIM_INFINITY && (limits.rlim_max == RLIM_INFINITY || limits.rlim_cur < limits.rlim_max)) {
        rlimit raised = limits;
        raised.rlim_cur = limits.rlim_max;
        // Linux caps the soft limit at fs.nr_open even when the hard one is unlimited.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limits = raised;
    }
    if (limits.rlim_cur == RLIM_INFINITY || limits.rlim_cur > static_cast<rlim_t>(INT_MAX))
        return INT_MAX;
    return static_cast<std::int64_t>(limits.rlim_cur);
}

int DescriptorBudget::descriptorsInUse()
{
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return 0;
    int count = 0;
    while (const dirent *entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(folder);
    return std::max(0, count - 1); // not the folder's own descriptor
}
