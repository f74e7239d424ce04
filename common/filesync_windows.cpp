/*
 * Commits a descriptor's data to disk; negative descriptors and EINVAL count as success.
 */
#include "filesync.h"

#include <io.h>

#include <cerrno>

bool syncFileToDisk(int fd, QString *error)
{
    if (fd < 0)
        return true;
    if (::_commit(fd) != 0 && errno != EINVAL) {
        *error = qt_error_string(errno);
        return false;
    }
    return true;
}
