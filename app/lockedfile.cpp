/*
 * Keeps the lock bookkeeping shared by both platforms. lock() checks that the file is open, skips
 * a mode already held, clears the contention flag and error, and calls the platform acquire().
 * unlock() calls release() only while a lock is held, and closing or destruction unlocks first.
 */
#include "lockedfile.h"
#include "logging.h"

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

bool LockedFile::lock(LockMode mode, bool block)
{
    if (!isOpen()) {
        qCWarning(lcGuard, "LockedFile::lock(): file is not opened");
        // Not contended, so a caller checking lastLockWasContended() treats this as a real
        // failure.
        contended = false;
        lockError = errorString();
        return false;
    }
    if (mode == NoLock)
        return unlock();
    // Already holding this mode: no platform call is made.
    if (mode == lockMode)
        return true;
    // Converting a held lock in place could leave it half-changed on failure; release it first.
    if (lockMode != NoLock)
        unlock();
    contended = false;
    lockError.clear();
    if (!acquire(mode, block))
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
    release();
    lockMode = NoLock;
    return true;
}
