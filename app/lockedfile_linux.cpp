/*
 * Implements the platform half with open-file-description fcntl locks covering the whole file, on
 * the QFile's descriptor. A non-blocking attempt that finds another holder is reported as
 * contended; any other error is reported as a failure.
 */
#include "lockedfile.h"
#include "logging.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

// The kernel keeps the lock with the open file; nothing else to hold.
struct LockedFile::Handles {
};

void LockedFile::HandlesDeleter::operator()(Handles *handles) const
{
    delete handles;
}

namespace
{
int setLock(int fd, short type, bool block)
{
    struct flock request;
    std::memset(&request, 0, sizeof request);
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0; // the whole file, however long it grows
    const int command = block ? F_OFD_SETLKW : F_OFD_SETLK;
    int result;
    // A signal may interrupt a blocking wait, so the request is retried until it completes or
    // fails for another reason.
    do {
        result = ::fcntl(fd, command, &request);
    } while (result == -1 && errno == EINTR);
    return result == 0 ? 0 : errno;
}
} // namespace

bool LockedFile::acquire(LockMode mode, bool block)
{
    const int error = setLock(handle(), mode == ReadLock ? F_RDLCK : F_WRLCK, block);
    if (error == 0)
        return true;
    // A non-blocking request that meets a conflicting lock fails with EAGAIN or EACCES.
    if (!block && (error == EAGAIN || error == EACCES)) {
        contended = true;
        lockError = QStringLiteral("held by another process");
        return false;
    }
    lockError = QString::fromLocal8Bit(std::strerror(error));
    qCWarning(lcGuard, "LockedFile::lock(): fcntl failed: %s", std::strerror(error));
    return false;
}

void LockedFile::release()
{
    setLock(handle(), F_UNLCK, false);
}
