#pragma once

#include <QFile>
#include <QString>

#include <memory>

// A file that carries a shared (read) or exclusive (write) lock across processes. The system drops the lock when
// its holder dies, so a crashed instance never keeps the next one out: on Linux the locks are open-file-description
// locks (closing some other descriptor of the same file does not drop them), on Windows named mutexes derived from
// the file's path (a dead holder's mutex counts as abandoned, which the next one takes).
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
    // The platform's half: takes mode (ReadLock or WriteLock) while no lock is held, and releases the held lock.
    bool acquire(LockMode mode, bool block);
    void release();

    struct Handles;
    struct HandlesDeleter {
        void operator()(Handles *handles) const;
    };

    LockMode lockMode = NoLock;
    bool contended = false;
    QString lockError;
    std::unique_ptr<Handles, HandlesDeleter> handles;
};
