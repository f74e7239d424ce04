#include "lockedfile.h"
#include "logging.h"

#include <QFileInfo>
#include <QVector>

#include <windows.h>

namespace
{
// A wait takes at most this many objects, so a write lock can wait for at most this many readers.
constexpr int MaxReaders = MAXIMUM_WAIT_OBJECTS;
} // namespace

// The lock lives in named mutexes derived from the file's path: one that writers hold and that readers hold
// briefly while they take one of the read mutexes, which a writer then waits for all at once.
struct LockedFile::Handles {
    HANDLE writeMutex = nullptr;
    HANDLE readMutex = nullptr;
    QVector<HANDLE> readMutexes; // held with a write lock
    QString mutexBaseName;
};

void LockedFile::HandlesDeleter::operator()(Handles *handles) const
{
    if (handles->writeMutex)
        CloseHandle(handles->writeMutex);
    delete handles;
}

namespace
{
// Index -1 names the write mutex, 0 to MaxReaders - 1 the read mutexes. Without create, a mutex that does not
// exist gives no handle and no warning.
HANDLE mutexHandle(const QString &baseName, int index, bool create)
{
    const QString name = index < 0 ? baseName : baseName + QString::number(index);
    const auto *wideName = reinterpret_cast<const wchar_t *>(name.utf16());
    if (create) {
        const HANDLE mutex = CreateMutexW(nullptr, FALSE, wideName);
        if (!mutex)
            qCWarning(lcGuard, "LockedFile::lock(): CreateMutex failed");
        return mutex;
    }
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, wideName);
    if (!mutex && GetLastError() != ERROR_FILE_NOT_FOUND)
        qCWarning(lcGuard, "LockedFile::lock(): OpenMutex failed");
    return mutex;
}

enum class Wait { Acquired, TimedOut, Failed };

// A holder that died leaves its mutex abandoned: the system hands it over, so that counts as acquired.
Wait waitFor(HANDLE mutex, bool block)
{
    switch (WaitForSingleObject(mutex, block ? INFINITE : 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        return Wait::Acquired;
    case WAIT_TIMEOUT:
        return Wait::TimedOut;
    default:
        qCWarning(lcGuard, "LockedFile::lock(): WaitForSingleObject failed");
        return Wait::Failed;
    }
}
} // namespace

bool LockedFile::acquire(LockMode mode, bool block)
{
    if (!handles)
        handles.reset(new Handles);
    Handles &h = *handles;
    if (h.mutexBaseName.isEmpty())
        h.mutexBaseName = QStringLiteral("LockedFile mutex ") + QFileInfo(*this).absoluteFilePath().toLower();
    if (!h.writeMutex) {
        h.writeMutex = mutexHandle(h.mutexBaseName, -1, true);
        if (!h.writeMutex) {
            lockError = QStringLiteral("cannot create the lock's mutex");
            return false;
        }
    }
    const Wait writer = waitFor(h.writeMutex, block);
    if (writer != Wait::Acquired) {
        contended = writer == Wait::TimedOut;
        lockError = contended ? QStringLiteral("held by another process") : QStringLiteral("cannot wait for the lock");
        return false;
    }

    if (mode == ReadLock) {
        // The first read mutex that is free, or a new one after the last that exists.
        int index = 0;
        for (; index < MaxReaders; ++index) {
            h.readMutex = mutexHandle(h.mutexBaseName, index, false);
            if (!h.readMutex)
                break;
            if (waitFor(h.readMutex, false) == Wait::Acquired)
                break;
            CloseHandle(h.readMutex);
            h.readMutex = nullptr;
        }
        bool ok = true;
        if (index >= MaxReaders) {
            qCWarning(lcGuard, "LockedFile::lock(): too many readers");
            lockError = QStringLiteral("too many readers");
            ok = false;
        } else if (!h.readMutex) {
            h.readMutex = mutexHandle(h.mutexBaseName, index, true);
            ok = h.readMutex && waitFor(h.readMutex, false) == Wait::Acquired;
            if (!ok)
                lockError = QStringLiteral("cannot take a read mutex");
        }
        if (!ok && h.readMutex) {
            CloseHandle(h.readMutex);
            h.readMutex = nullptr;
        }
        // Readers hold the write mutex only while they pick their read mutex.
        ReleaseMutex(h.writeMutex);
        return ok;
    }

    // A writer keeps the write mutex, so no new reader comes in, and waits until every reader has left.
    for (int index = 0; index < MaxReaders; ++index) {
        if (const HANDLE mutex = mutexHandle(h.mutexBaseName, index, false))
            h.readMutexes.append(mutex);
    }
    if (!h.readMutexes.isEmpty()) {
        const DWORD count = DWORD(h.readMutexes.size());
        const DWORD result = WaitForMultipleObjects(count, h.readMutexes.constData(), TRUE, block ? INFINITE : 0);
        const bool acquired = (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count)
            || (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count);
        if (!acquired) {
            if (result == WAIT_TIMEOUT) {
                contended = true;
                lockError = QStringLiteral("held by another process");
            } else {
                qCWarning(lcGuard, "LockedFile::lock(): WaitForMultipleObjects failed");
                lockError = QStringLiteral("cannot wait for the readers");
            }
            // Only an acquired wait owns the read mutexes, so releasing them here fails harmlessly.
            for (const HANDLE mutex : qAsConst(h.readMutexes)) {
                ReleaseMutex(mutex);
                CloseHandle(mutex);
            }
            h.readMutexes.clear();
            ReleaseMutex(h.writeMutex);
            return false;
        }
    }
    return true;
}

void LockedFile::release()
{
    Handles &h = *handles;
    if (currentLockMode() == ReadLock) {
        ReleaseMutex(h.readMutex);
        CloseHandle(h.readMutex);
        h.readMutex = nullptr;
        return;
    }
    for (const HANDLE mutex : qAsConst(h.readMutexes)) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    h.readMutexes.clear();
    ReleaseMutex(h.writeMutex);
}
