#pragma once

#include <QFile>
#include <QString>

// A file that carries a shared (read) or exclusive (write) lock across processes. The locks are open-file-description
// locks: the kernel drops them when the process dies, and closing some other descriptor of the same file does not.
class LockedFile : public QFile
{
public:
    enum LockMode { NoLock = 0, ReadLock, WriteLock };

    LockedFile();
    explicit LockedFile(const QString &name);
    ~LockedFile() override;

    using QFile::open;
    // Truncating would destroy what another holder of the lock may be reading, so it is refused.
    bool open(OpenMode mode) override;
    // Closing drops the lock with the descriptor; the recorded mode has to follow.
    void close() override;

    bool lock(LockMode mode, bool block = true);
    bool unlock();
    bool isLocked() const { return lockMode != NoLock; }
    // Whether the last failed lock failed because another holder has it, rather than for any other reason.
    bool lastLockWasContended() const { return contended; }
    // Why the last lock or open failed, for the log.
    QString lockErrorString() const { return lockError; }
    LockMode currentLockMode() const { return lockMode; }

private:
    bool setLock(short type, bool block);

    LockMode lockMode = NoLock;
    bool contended = false;
    QString lockError;
};
