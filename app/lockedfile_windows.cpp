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

    // A reader's half, with the write mutex held: takes a read mutex of its own.
    bool takeReadMutex(QString *error);
    // A writer's half, with the write mutex held: waits until every reader has left.
    bool waitForReaders(bool block, bool *contended, QString *error);
    void releaseReadMutexes();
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
        const bool ok = h.takeReadMutex(&lockError);
        // Readers hold the write mutex only while they pick their read mutex.
        ReleaseMutex(h.writeMutex);
        return ok;
    }
    // A writer keeps the write mutex, so that no new reader comes in.
    if (h.waitForReaders(block, &contended, &lockError))
        return true;
    ReleaseMutex(h.writeMutex);
    return false;
}

bool LockedFile::Handles::takeReadMutex(QString *error)
{
    // The first read mutex that is free, or a new one after the last that exists.
    int index = 0;
    for (; index < MaxReaders; ++index) {
        readMutex = mutexHandle(mutexBaseName, index, false);
        if (!readMutex)
            break;
        if (waitFor(readMutex, false) == Wait::Acquired)
            return true;
        CloseHandle(readMutex);
        readMutex = nullptr;
    }
    if (index >= MaxReaders) {
        qCWarning(lcGuard, "LockedFile::lock(): too many readers");
        *error = QStringLiteral("too many readers");
        return false;
    }
    readMutex = mutexHandle(mutexBaseName, index, true);
    if (readMutex && waitFor(readMutex, false) == Wait::Acquired)
        return true;
    *error = QStringLiteral("cannot take a read mutex");
    if (readMutex) {
        CloseHandle(readMutex);
        readMutex = nullptr;
    }
    return false;
}

bool LockedFile::Handles::waitForReaders(bool block, bool *contended, QString *error)
{
    for (int index = 0; index < MaxReaders; ++index) {
        if (const HANDLE mutex = mutexHandle(mutexBaseName, index, false))
            readMutexes.append(mutex);
    }
    if (readMutexes.isEmpty())
        return true;
    const DWORD count = DWORD(readMutexes.size());
    const DWORD result = WaitForMultipleObjects(count, readMutexes.constData(), TRUE, block ? INFINITE : 0);
    if ((result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count)
        || (result >= WAIT_ABANDONED_0 && result < WAIT_ABANDONED_0 + count))
        return true;
    if (result == WAIT_TIMEOUT) {
        *contended = true;
        *error = QStringLiteral("held by another process");
    } else {
        qCWarning(lcGuard, "LockedFile::lock(): WaitForMultipleObjects failed");
        *error = QStringLiteral("cannot wait for the readers");
    }
    // Only an acquired wait owns the read mutexes, so releasing them here fails harmlessly.
    releaseReadMutexes();
    return false;
}

void LockedFile::Handles::releaseReadMutexes()
{
    for (const HANDLE mutex : qAsConst(readMutexes)) {
        ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    readMutexes.clear();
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
    h.releaseReadMutexes();
    ReleaseMutex(h.writeMutex);
}
