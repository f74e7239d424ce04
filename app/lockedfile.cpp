#include "lockedfile.h"
#include "logging.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

LockedFile::LockedFile() = default;

LockedFile::LockedFile(const QString &name)
    : QFile(name)
{
}

LockedFile::~LockedFile()
{
    if (isOpen())
        unlock();
}

bool LockedFile::open(OpenMode mode)
{
    if (mode & QIODevice::Truncate) {
        qCWarning(lcGuard, "LockedFile::open(): Truncate mode not allowed.");
        return false;
    }
    return QFile::open(mode);
}

void LockedFile::close()
{
    if (isOpen())
        unlock();
    QFile::close();
}

bool LockedFile::setLock(short type, bool block)
{
    struct flock request;
    std::memset(&request, 0, sizeof request);
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = 0;
    request.l_len = 0; // the whole file, however long it grows
    const int command = block ? F_OFD_SETLKW : F_OFD_SETLK;
    int result;
    do {
        result = ::fcntl(handle(), command, &request);
    } while (result == -1 && errno == EINTR);
    contended = false;
    lockError.clear();
    if (result == 0)
        return true;
    if (!block && (errno == EAGAIN || errno == EACCES)) {
        contended = true;
        lockError = QStringLiteral("held by another process");
        return false;
    }
    lockError = QString::fromLocal8Bit(std::strerror(errno));
    qCWarning(lcGuard, "LockedFile::lock(): fcntl failed: %s", std::strerror(errno));
    return false;
}

bool LockedFile::lock(LockMode mode, bool block)
{
    if (!isOpen()) {
        qCWarning(lcGuard, "LockedFile::lock(): file is not opened");
        contended = false;
        lockError = errorString();
        return false;
    }
    if (mode == NoLock)
        return unlock();
    if (mode == lockMode)
        return true;
    // Converting a held lock in place could leave it half-changed on failure; release it first.
    if (lockMode != NoLock)
        unlock();
    if (!setLock(mode == ReadLock ? F_RDLCK : F_WRLCK, block))
        return false;
    lockMode = mode;
    return true;
}

bool LockedFile::unlock()
{
    if (!isOpen()) {
        qCWarning(lcGuard, "LockedFile::unlock(): file is not opened");
        return false;
    }
    if (!isLocked())
        return true;
    setLock(F_UNLCK, false);
    lockMode = NoLock;
    return true;
}
