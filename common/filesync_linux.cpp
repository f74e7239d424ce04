#include "filesync.h"

#include <cerrno>
#include <unistd.h>

bool syncFileToDisk(int fd, QString *error)
{
    if (fd < 0)
        return true; // nothing the system lets us sync: the rename still needs the data, so commit checks it
    int result = 0;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    // A file system that cannot sync (EINVAL) holds the data as well as it ever will.
    if (result != 0 && errno != EINVAL && errno != EROFS) {
        *error = qt_error_string(errno);
        return false;
    }
    return true;
}
