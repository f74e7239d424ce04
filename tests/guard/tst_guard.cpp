// The single-instance guard: lock file, names, and the local channel between instances. Later instances run as
// separate processes (guardhelper, and once the real application); the first instance is often this test itself.

#include "guardedapplication.h"
#include "instancepeer.h"
#include "lockedfile.h"
#include "showrequests.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <QtEndian>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Builds a frame as a client sends it: a four-byte big-endian length, then the payload, so "hi"
// becomes 00 00 00 02 'h' 'i'.
QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(quint32(payload.size()), bytes.data());
    return bytes + payload;
}

// Only the length prefix, with no payload, for clients that announce more than they send.
QByteArray announce(quint32 length)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(length, bytes.data());
    return bytes;
}

// The second field of /proc/self/statm counts resident pages, so multiplying by the page size
// gives bytes; an unreadable file gives 0.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

// The socket name ends in the user id in hex: uid 1000 gives "-3e8".
QString uidSuffix()
{
    return QLatin1Char('-') + QString::number(::getuid(), 16);
}

// The guard's own folder in the temporary folder, where it goes without XDG_RUNTIME_DIR.
QString ourFolder()
{
    // Unlike the socket name, this folder name holds the user id in decimal.
    return QDir(QDir::tempPath()).absolutePath() + QStringLiteral("/oru-manager-") + QString::number(::getuid());
}

// lstat reports a symbolic link itself rather than its target; only the permission bits are kept,
// and -1 means nothing is at the path.
int modeOf(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

// Runs the guard's pieces (names, LockedFile, InstancePeer, ShowRequests) against helper processes
// and the real application; all lock files and sockets stay under tempRoot, which initTestCase
// makes the temporary folder.
class TestGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void socketName_data();
    void socketName();
    void socketNamesDifferInOneNonLetter_data();
    void socketNamesDifferInOneNonLetter();

    void lockFileRefusesTruncation();
    void lockNeedsAnOpenFile();
    void lockConflicts_data();
    void lockConflicts();
    void lockSurvivesClosingAnotherDescriptor();

    void firstInstanceDoesNotSendToItself();
    void secondPeerInSameProcessSeesTheLock();
    void messageArrives_data();
    void messageArrives();
    void secondProcessSeesFirst();
    void killedHolderLeavesNoLock();
    void secondStartOfTheApplicationExits();
    void secondStartBringsTheFirstWindowToFront();
    void otherMessagesLeaveTheWindowAlone();
    void brokenClientsAreDropped_data();
    void brokenClientsAreDropped();

    void anotherUsersLockInTheSharedFolderDoesNotBlock();
    void folderIsPrivate_data();
    void folderIsPrivate();
    void lockFailureIsAnErrorNotRunning();

private:
    // Each call gives an id no earlier test in this run used, so tests never meet each other's
    // locks or sockets.
    QString uniqueId();
    // Starts the helper without waiting for it; an empty id goes out as "-", which the helper
    // turns back into the empty id.
    std::unique_ptr<QProcess> startHelper(const QString &id, const QString &mode);
    bool waitForLine(QProcess &process, QByteArray *line);
    bool waitForFinished(QProcess &process, int timeoutMs = 30000);
    // Returns the helper's trimmed standard output, or a marker in angle brackets when it did not
    // start, timed out or exited other than with 0.
    QString runHelper(const QString &id, const QString &mode, const QByteArray &input = QByteArray());
    // Starts the real application while another instance holds the guard; true when it left at once with 0.
    bool runSecondApplication(QByteArray *log);

    // Becomes TMPDIR for this process and its children, so everything the guard creates is removed
    // with it.
    QTemporaryDir tempRoot;
    int idCounter = 0;
};

void TestGuard::initTestCase()
{
    QVERIFY(tempRoot.isValid());
    // QSignalSpy on QProcess::finished needs the exit status type registered to record its
    // arguments.
    qRegisterMetaType<QProcess::ExitStatus>();
    // Lock files and sockets go to the temporary directory: keep this run's (and its children's) apart.
    qputenv("TMPDIR", tempRoot.path().toLocal8Bit());
    // QDir::tempPath() follows TMPDIR; this makes sure later paths computed from it really point
    // into tempRoot.
    QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(tempRoot.path()).canonicalPath());
    // The guard's private folder is then ours in this run's temporary folder, or this run's cache folder.
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_CACHE_HOME", tempRoot.filePath(QStringLiteral("cache")).toLocal8Bit());
    // The helper has to be built into the same output folder as this test.
    QVERIFY(QFile::exists(TestEnvironment::outputDir() + QStringLiteral("/guardhelper")));
}

QString TestGuard::uniqueId()
{
    // The first call gives "guardtest_1".
    return QStringLiteral("guardtest_%1").arg(++idCounter);
}

std::unique_ptr<QProcess> TestGuard::startHelper(const QString &id, const QString &mode)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(TestEnvironment::outputDir() + QStringLiteral("/guardhelper"));
    process->setArguments({id.isEmpty() ? QStringLiteral("-") : id, mode});
    // Standard error stays apart, so only the lines the helper prints go to the output that tests
    // compare.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->start();
    return process;
}

bool TestGuard::waitForLine(QProcess &process, QByteArray *line)
{
    // The spies exist before the loop so a signal arriving between the readLine check and the wait
    // is still counted.
    QSignalSpy output(&process, &QProcess::readyReadStandardOutput);
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    while (!process.canReadLine()) {
        // Gives up when the helper has exited without a whole line, or 30 seconds pass with no new
        // output.
        if (!finished.isEmpty() || !output.wait(30000))
            return false;
    }
    *line = process.readLine().trimmed();
    return true;
}

bool TestGuard::waitForFinished(QProcess &process, int timeoutMs)
{
    // A helper that has already ended needs no wait; the finished signal would not come again.
    if (process.state() == QProcess::NotRunning)
        return true;
    // Wait with the event loop running: the first instance may live in this process and has to answer.
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    // Returns false when the timeout passes first.
    return finished.wait(timeoutMs);
}

QString TestGuard::runHelper(const QString &id, const QString &mode, const QByteArray &input)
{
    auto process = startHelper(id, mode);
    if (!process->waitForStarted())
        return QStringLiteral("<not started>");
    // Closing the write channel sends end of file, which a send helper needs before readAll
    // returns.
    process->write(input);
    process->closeWriteChannel();
    if (!waitForFinished(*process))
        return QStringLiteral("<timed out>");
    // A hold helper that found the guard taken exits with 3 and so shows here as "<exit 3>".
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
        return QStringLiteral("<exit %1>").arg(process->exitCode());
    return QString::fromUtf8(process->readAllStandardOutput()).trimmed();
}

void TestGuard::socketName_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");

    // Names shared with other builds of the application: the prefix keeps letters only, the checksum is CRC-16/X-25.
    QTest::newRow("application id") << "local_trans_oruManager_id"
                                    << "oruguard-localt-7487";
    // With no letters the prefix is empty, which leaves two dashes in a row.
    QTest::newRow("no letters") << "12345"
                                << "oruguard--bb40";
    // The prefix keeps at most six letters: Ä is dropped, and of "bcdefGH" only "bcdefG" stays.
    QTest::newRow("non-ASCII letters dropped") << QStringLiteral("ÄbcdefGH") << "oruguard-bcdefG-ed3c";
}

void TestGuard::socketName()
{
    QFETCH(QString, id);
    QFETCH(QString, expected);
    InstancePeer peer(nullptr, id);
    // With XDG_RUNTIME_DIR unset in initTestCase, lock file and server both live in ourFolder().
    QCOMPARE(peer.socketName(), expected + uidSuffix());
    QCOMPARE(peer.lockFileName(), ourFolder() + QLatin1Char('/') + peer.socketName() + QStringLiteral("-lockfile"));
    QCOMPARE(peer.serverName(), ourFolder() + QLatin1Char('/') + peer.socketName());
}

// Pairs of ids whose letters agree, so only the checksum can tell their names apart.
void TestGuard::socketNamesDifferInOneNonLetter_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("prefix");

    QTest::newRow("digit") << "app_1"
                           << "app_2"
                           << "app";
    QTest::newRow("separator") << "local_trans_oruManager_id"
                               << "local-trans_oruManager_id"
                               << "localt";
    // Without an id the executable's path stands in; a second run of the same program gets the same name.
    QTest::newRow("empty id") << ""
                              << ""
                              << "tstgua";
}

void TestGuard::socketNamesDifferInOneNonLetter()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, prefix);
    InstancePeer a(nullptr, first);
    InstancePeer b(nullptr, second);
    const QString start = QStringLiteral("oruguard-") + prefix + QLatin1Char('-');
    QVERIFY2(a.socketName().startsWith(start), qPrintable(a.socketName()));
    QVERIFY2(b.socketName().startsWith(start), qPrintable(b.socketName()));
    QVERIFY(a.socketName().endsWith(uidSuffix()));
    // Names are equal exactly when the ids are: the empty-id row gives the same name twice.
    QCOMPARE(a.socketName() == b.socketName(), first == second);
}

void TestGuard::lockFileRefusesTruncation()
{
    const QString path = tempRoot.filePath(QStringLiteral("truncate-lockfile"));
    {
        // A truncating open would have emptied this content, which the last line reads back.
        QFile seed(path);
        QVERIFY(seed.open(QIODevice::WriteOnly));
        seed.write("keep");
    }
    LockedFile file(path);
    // QTest fails the test if this warning is not printed.
    QTest::ignoreMessage(QtWarningMsg, "LockedFile::open(): Truncate mode not allowed.");
    QVERIFY(!file.open(QIODevice::ReadWrite | QIODevice::Truncate));
    // The refused open leaves the file closed, so the plain open below starts from scratch.
    QVERIFY(!file.isOpen());
    QVERIFY(file.open(QIODevice::ReadWrite));
    QCOMPARE(file.readAll(), QByteArray("keep"));
}

void TestGuard::lockNeedsAnOpenFile()
{
    LockedFile file(tempRoot.filePath(QStringLiteral("closed-lockfile")));
    QTest::ignoreMessage(QtWarningMsg, "LockedFile::lock(): file is not opened");
    QVERIFY(!file.lock(LockedFile::WriteLock, false));
    QTest::ignoreMessage(QtWarningMsg, "LockedFile::unlock(): file is not opened");
    QVERIFY(!file.unlock());
    // A refused lock leaves the mode at NoLock.
    QCOMPARE(file.currentLockMode(), LockedFile::NoLock);
}

void TestGuard::lockConflicts_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<bool>("granted");

    QTest::newRow("read, read") << int(LockedFile::ReadLock) << int(LockedFile::ReadLock) << true;
    QTest::newRow("read, write") << int(LockedFile::ReadLock) << int(LockedFile::WriteLock) << false;
    QTest::newRow("write, read") << int(LockedFile::WriteLock) << int(LockedFile::ReadLock) << false;
    QTest::newRow("write, write") << int(LockedFile::WriteLock) << int(LockedFile::WriteLock) << false;
}

void TestGuard::lockConflicts()
{
    QFETCH(int, held);
    QFETCH(int, wanted);
    QFETCH(bool, granted);
    const QString path = tempRoot.filePath(QStringLiteral("conflict-lockfile"));
    // Two opens of one file in one process behave like two processes: each open has its own lock.
    LockedFile holder(path);
    LockedFile other(path);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    QVERIFY(other.open(QIODevice::ReadWrite));

    QVERIFY(holder.lock(LockedFile::LockMode(held), false));
    QCOMPARE(holder.currentLockMode(), LockedFile::LockMode(held));
    // With false passed, a refused lock returns at once; the denied rows would otherwise hang
    // here.
    QCOMPARE(other.lock(LockedFile::LockMode(wanted), false), granted);
    QCOMPARE(other.isLocked(), granted);

    // Unlocking succeeds even for the denied rows, where other holds no lock.
    QVERIFY(other.unlock());
    QVERIFY(holder.unlock());
    QVERIFY(!holder.isLocked());
    // Once both are released, every mode is granted.
    QVERIFY(other.lock(LockedFile::LockMode(wanted), false));
}

void TestGuard::lockSurvivesClosingAnotherDescriptor()
{
    const QString path = tempRoot.filePath(QStringLiteral("descriptor-lockfile"));
    LockedFile holder(path);
    QVERIFY(holder.open(QIODevice::ReadWrite));
    QVERIFY(holder.lock(LockedFile::WriteLock, false));
    {
        // Classic record locks would vanish here, for the whole process.
        QFile reader(path);
        QVERIFY(reader.open(QIODevice::ReadOnly));
        reader.close();
    }
    LockedFile other(path);
    QVERIFY(other.open(QIODevice::ReadWrite));
    // The holder's lock outlived the other descriptor's close: a second open is still refused.
    QVERIFY(!other.lock(LockedFile::WriteLock, false));
    // Closing the file is enough to release its lock, without an unlock call.
    holder.close();
    QVERIFY(!holder.isLocked());
    QVERIFY(other.lock(LockedFile::WriteLock, false));
}

void TestGuard::firstInstanceDoesNotSendToItself()
{
    InstancePeer peer(nullptr, uniqueId());
    // The peer owns its listening server as a child object, which is how the test reaches it.
    auto *server = peer.findChild<QLocalServer *>();
    QVERIFY(server);
    QSignalSpy connections(server, &QLocalServer::newConnection);
    QSignalSpy received(&peer, &InstancePeer::messageReceived);

    // The first call takes the lock on the way: this process is the first instance.
    QVERIFY(!peer.sendMessage(QStringLiteral("hello"), 1000));
    QVERIFY(server->isListening());
    // A second attempt also fails, and neither attempt connected to this process's own server.
    QVERIFY(!peer.sendMessage(QStringLiteral("hello"), 1000));
    // Lets any connection already queued be delivered before the counts are read.
    QCoreApplication::processEvents();
    QCOMPARE(connections.count(), 0);
    QCOMPARE(received.count(), 0);
}

void TestGuard::secondPeerInSameProcessSeesTheLock()
{
    const QString id = uniqueId();
    auto first = std::make_unique<InstancePeer>(nullptr, id);
    InstancePeer second(nullptr, id);
    QVERIFY(!first->lockHeldElsewhere());
    // Asking again does not change the answer for the holder.
    QVERIFY(!first->lockHeldElsewhere());
    // The second peer opens the lock file on its own, so in the same process it sees the lock as
    // held.
    QVERIFY(second.lockHeldElsewhere());
    // Destroying the first peer releases the lock for the second.
    first.reset();
    QVERIFY(!second.lockHeldElsewhere());
}

void TestGuard::messageArrives_data()
{
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << QString();
    QTest::newRow("plain") << QStringLiteral("hello");
    QTest::newRow("UTF-8") << QStringLiteral("ünïcødé ✓ 中文");
    // 100 KiB, still below the 1 MiB limit that brokenClientsAreDropped tests.
    QTest::newRow("100 KiB") << QString(100 * 1024, QLatin1Char('x'));
}

void TestGuard::messageArrives()
{
    QFETCH(QString, message);
    const QString id = uniqueId();
    InstancePeer first(nullptr, id);
    // This call takes the lock, making this process the instance that receives.
    QVERIFY(!first.lockHeldElsewhere());
    QSignalSpy received(&first, &InstancePeer::messageReceived);

    // runHelper waits with the event loop running, so this process can accept the helper's message
    // and answer it.
    QCOMPARE(runHelper(id, QStringLiteral("send"), message.toUtf8()), QStringLiteral("true"));
    QCOMPARE(received.count(), 1);
    // The text comes back unchanged after going through UTF-8 and the frame.
    QCOMPARE(received.at(0).at(0).toString(), message);
}

void TestGuard::secondProcessSeesFirst()
{
    const QString id = uniqueId();
    auto holder = startHelper(id, QStringLiteral("hold"));
    QByteArray line;
    // The holder prints "first" only once it holds the guard, so the checks below cannot race its
    // start.
    QVERIFY(waitForLine(*holder, &line));
    QCOMPARE(line, QByteArray("first"));

    QCOMPARE(runHelper(id, QStringLiteral("check")), QStringLiteral("running"));
    QCOMPARE(runHelper(id, QStringLiteral("send"), "from the second"), QStringLiteral("true"));
    QVERIFY(waitForLine(*holder, &line));
    QCOMPARE(line, QByteArray("message:from the second"));

    // End of file on the holder's standard input makes it quit normally.
    holder->closeWriteChannel();
    QVERIFY(waitForFinished(*holder));
    QCOMPARE(holder->exitCode(), 0);
    // Once the holder is gone, the lock is free again.
    QCOMPARE(runHelper(id, QStringLiteral("check")), QStringLiteral("first"));
}

void TestGuard::killedHolderLeavesNoLock()
{
    const QString id = uniqueId();
    // The temporary peer only supplies the path and is destroyed before the helper starts.
    const QString socketPath = InstancePeer(nullptr, id).serverName();
    auto holder = startHelper(id, QStringLiteral("hold"));
    QByteArray line;
    QVERIFY(waitForLine(*holder, &line));
    QCOMPARE(line, QByteArray("first"));

    holder->kill(); // SIGKILL: no clean-up runs
    QVERIFY(waitForFinished(*holder));
    // A killed process leaves its socket file behind.
    QVERIFY2(QFile::exists(socketPath), "the dead holder's socket file should still be there");

    // The next instance gets the lock, clears the stale socket and can be reached.
    auto next = startHelper(id, QStringLiteral("hold"));
    QVERIFY(waitForLine(*next, &line));
    QCOMPARE(line, QByteArray("first"));
    QCOMPARE(runHelper(id, QStringLiteral("send"), "after the crash"), QStringLiteral("true"));
    QVERIFY(waitForLine(*next, &line));
    QCOMPARE(line, QByteArray("message:after the crash"));
    next->closeWriteChannel();
    QVERIFY(waitForFinished(*next));
}

void TestGuard::secondStartOfTheApplicationExits()
{
    // The application's own id, in this run's private temporary directory.
    auto holder = startHelper(QStringLiteral("local_trans_oruManager_id"), QStringLiteral("hold"));
    QByteArray line;
    QVERIFY(waitForLine(*holder, &line));
    QCOMPARE(line, QByteArray("first"));

    QByteArray log;
    QVERIFY(runSecondApplication(&log));
    // Both lines come from the second application's standard error.
    QVERIFY2(log.contains("APP IS Running......"), log.constData());
    QVERIFY2(log.contains("asked the running instance to show its window: true"), log.constData());

    // The running instance hears exactly one message: the request to show its window.
    holder->closeWriteChannel();
    QVERIFY(waitForFinished(*holder));
    const QByteArray output = holder->readAllStandardOutput();
    // Qt::endl puts a newline after each message, so "message:show\n" matches the exact text
    // "show".
    QCOMPARE(output.count("message:"), 1);
    QVERIFY2(output.contains("message:show\n"), output.constData());
}

bool TestGuard::runSecondApplication(QByteArray *log)
{
    // A fresh home under tempRoot, so the real application's configuration, data and cache never
    // touch the user's own.
    const QString home = tempRoot.filePath(QStringLiteral("home"));
    if (!QDir().mkpath(home))
        return false;
    // The inherited environment carries this run's TMPDIR and the unset XDG_RUNTIME_DIR, so the
    // application looks for the guard where the first instance is.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    // The offscreen platform and software rendering let the application start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    // Turns on debug messages in the application's log.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("default.debug=true"));
    QProcess app;
    app.setProcessEnvironment(env);
    app.setWorkingDirectory(home);
    app.start(TestEnvironment::outputDir() + QStringLiteral("/ORUManager"), QStringList());
    // Up to two minutes, waited with the event loop running, so a first instance in this process
    // can still answer.
    if (!app.waitForStarted() || !waitForFinished(app, 120000))
        return false;
    *log = app.readAllStandardError();
    // The log goes to the test output so a failing start can be read there.
    if (app.exitStatus() != QProcess::NormalExit || app.exitCode() != 0) {
        qWarning("second start: %s", log->constData());
        return false;
    }
    // It left before building a window or touching the account's files.
    return !QDir(home).exists(QStringLiteral("Documents/oruManager_Config"));
}

// The first instance lives in this process with a minimised window; the real application started again asks it
// to show the window and leaves.
void TestGuard::secondStartBringsTheFirstWindowToFront()
{
    InstancePeer first(nullptr, QStringLiteral("local_trans_oruManager_id"));
    QVERIFY(!first.lockHeldElsewhere());
    QWindow window;
    window.resize(200, 100);
    // Minimised, and with another window active below, so the test can see the window come back
    // and take the focus.
    window.showMinimized();
    QTRY_VERIFY(window.windowStates() & Qt::WindowMinimized);
    QWindow other;
    other.resize(200, 100);
    other.show();
    other.requestActivate();
    QTRY_VERIFY(other.isActive());
    QVERIFY(!window.isActive());

    // ShowRequests joins the peer's messages to this window; windowShown tells when it acted.
    ShowRequests requests(&first, &window);
    QSignalSpy received(&first, &InstancePeer::messageReceived);
    QSignalSpy shown(&requests, &ShowRequests::windowShown);
    QByteArray log;
    QVERIFY(runSecondApplication(&log));
    QVERIFY2(log.contains("asked the running instance to show its window: true"), log.constData());

    // QTRY_COMPARE keeps the event loop running until the message has arrived and been handled.
    QTRY_COMPARE(shown.count(), 1);
    QCOMPARE(received.count(), 1);
    QVERIFY(window.isVisible());
    QVERIFY(!(window.windowStates() & Qt::WindowMinimized));
    QTRY_VERIFY(window.isActive());
    QVERIFY(!other.isActive());
}

void TestGuard::otherMessagesLeaveTheWindowAlone()
{
    const QString id = uniqueId();
    InstancePeer first(nullptr, id);
    QVERIFY(!first.lockHeldElsewhere());
    QWindow window;
    ShowRequests requests(&first, &window);
    QSignalSpy received(&first, &InstancePeer::messageReceived);
    QSignalSpy shown(&requests, &ShowRequests::windowShown);

    // Near misses: a different case, a trailing space and an empty message; each arrives, but none
    // is "show".
    for (const QByteArray &message : {QByteArray("Show"), QByteArray("show "), QByteArray("")}) {
        QCOMPARE(runHelper(id, QStringLiteral("send"), message), QStringLiteral("true"));
        QTRY_COMPARE(received.count(), 1);
        // Cleared so the next message is counted on its own.
        received.clear();
    }
    QCOMPARE(shown.count(), 0);
    QVERIFY(!window.isVisible());
}

void TestGuard::brokenClientsAreDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<bool>("dropped");

    // Refused on sight: a deadline far beyond the test's patience shows that no waiting is involved.
    QTest::newRow("announces 0xFFFFFFFF bytes") << announce(0xFFFFFFFFu) + "abc" << 600000 << true;
    // One byte past the limit is refused from the length prefix alone.
    QTest::newRow("announces 1 MiB + 1") << announce(InstancePeer::MaxMessageBytes + 1) << 600000 << true;
    // Too slow: dropped at the deadline.
    QTest::newRow("sends nothing") << QByteArray() << 50 << true;
    // Only two of the four length bytes.
    QTest::newRow("half a length") << QByteArray(2, '\0') << 50 << true;
    // Announces 10 bytes but sends 3.
    QTest::newRow("stops early") << announce(10) + "abc" << 50 << true;
    // The largest message still allowed.
    QTest::newRow("exactly 1 MiB") << frame(QByteArray(int(InstancePeer::MaxMessageBytes), 'm')) << 600000 << false;
}

void TestGuard::brokenClientsAreDropped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, deadlineMs);
    QFETCH(bool, dropped);

    InstancePeer first(nullptr, uniqueId());
    // The deadline is set before this call takes the lock and starts listening.
    first.setReceiveTimeout(deadlineMs);
    QVERIFY(!first.lockHeldElsewhere());
    QSignalSpy received(&first, &InstancePeer::messageReceived);
    QSignalSpy drops(&first, &InstancePeer::connectionDropped);
    // Measured before the client connects, so only the memory this exchange costs is compared.
    const qint64 residentBefore = residentBytes();

    QLocalSocket client;
    QSignalSpy disconnected(&client, &QLocalSocket::disconnected);
    QSignalSpy clientReady(&client, &QLocalSocket::readyRead);
    client.connectToServer(first.serverName());
    QVERIFY(client.waitForConnected(5000));
    // The bytes go out while the event loop runs in the waits below.
    client.write(bytes);

    if (dropped) {
        // Matches only the start of the warning, since its end depends on the reason for the drop.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^InstancePeer: Message reception failed")));
        QVERIFY(drops.wait(20000));
        // The client may already have seen the disconnect while the drop was awaited.
        QVERIFY(disconnected.count() > 0 || disconnected.wait(20000));
        QCOMPARE(received.count(), 0);
    } else {
        QVERIFY(received.wait(20000));
        QCOMPARE(received.at(0).at(0).toString().size(), int(InstancePeer::MaxMessageBytes));
        // Blocking waits would starve the instance, which lives in this thread.
        while (client.bytesAvailable() < 3)
            QVERIFY(clientReady.wait(20000));
        // The instance answers a received message with "ack".
        QCOMPARE(client.read(3), QByteArray("ack"));
        QCOMPARE(drops.count(), 0);
    }
    // Memory for a few frames at most, not for what a client claims it will send.
    QVERIFY(residentBytes() - residentBefore < 64 * 1024 * 1024);

    // The instance still serves the next client.
    QLocalSocket next;
    next.connectToServer(first.serverName());
    QVERIFY(next.waitForConnected(5000));
    next.write(frame("still here"));
    QVERIFY(received.wait(20000));
    QCOMPARE(received.last().at(0).toString(), QStringLiteral("still here"));
}

void TestGuard::anotherUsersLockInTheSharedFolderDoesNotBlock()
{
    // Another user creates and locks the file under the name the guard once used in the shared folder.
    const QString id = uniqueId();
    // A lock file at this name sits directly in the temporary folder, outside the guard's own
    // folder.
    const QString sharedName
        = QDir(QDir::tempPath()).absolutePath() + QLatin1Char('/') + InstancePeer(nullptr, id).socketName();
    // The lock is taken in this process, standing in for another user's.
    LockedFile squatter(sharedName + QStringLiteral("-lockfile"));
    QVERIFY(squatter.open(QIODevice::ReadWrite));
    QVERIFY(squatter.lock(LockedFile::WriteLock, false));

    InstancePeer peer(nullptr, id);
    // The peer's lock file is in its own folder, so the squatter's lock does not count.
    QVERIFY(!peer.lockHeldElsewhere());
    QVERIFY(peer.error().isEmpty());
    QVERIFY(peer.lockFileName() != squatter.fileName());
    // The helper sees the lock that this process's peer now holds.
    QCOMPARE(runHelper(id, QStringLiteral("check")), QStringLiteral("running"));
}

void TestGuard::folderIsPrivate_data()
{
    // planted names what sits at the guard's folder, or the mode given to the runtime folder;
    // ourFolderUsed says whether the lock file lands in ourFolder().
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("ourFolderUsed");

    QTest::newRow("nothing there") << "" << true;
    QTest::newRow("ours, open to others") << "open folder 0777" << true;
    QTest::newRow("ours, open to the group alone") << "open folder 0770" << true;
    QTest::newRow("ours, others may only enter") << "open folder 0701" << true;
    QTest::newRow("a link to another folder") << "link" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("XDG_RUNTIME_DIR private") << "runtime 0700" << false;
    QTest::newRow("XDG_RUNTIME_DIR open to others") << "runtime 0755" << true;
    QTest::newRow("XDG_RUNTIME_DIR open to the group alone") << "runtime 0770" << true;
    QTest::newRow("XDG_RUNTIME_DIR the group may read") << "runtime 0740" << true;
    QTest::newRow("XDG_RUNTIME_DIR others may only enter") << "runtime 0701" << true;
}

void TestGuard::folderIsPrivate()
{
    QFETCH(QString, planted);
    QFETCH(bool, ourFolderUsed);
    const QString folder = ourFolder();
    // Removes a planted file or link first, then a planted folder, so each row starts from
    // nothing.
    QFile::remove(folder);
    QDir(folder).removeRecursively();
    const QString elsewhere = tempRoot.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    const QString runtime = tempRoot.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));

    // The planted folder's mode, when the row names one ("runtime 0770").
    const mode_t mode = mode_t(planted.section(QLatin1Char(' '), -1).toUInt(nullptr, 8));
    if (planted.startsWith(QLatin1String("open folder"))) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode) == 0);
    } else if (planted == QLatin1String("link")) {
        QVERIFY(QFile::link(elsewhere, folder));
    } else if (planted == QLatin1String("file")) {
        QFile file(folder);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (planted.startsWith(QLatin1String("runtime"))) {
        QVERIFY(::chmod(QFile::encodeName(runtime).constData(), mode) == 0);
        // Set only for the runtime rows, and only for the constructor below.
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }

    const QString id = uniqueId();
    InstancePeer peer(nullptr, id);
    // Unset again so later rows and helpers run without it; the folder the peer chose stays its
    // own.
    qunsetenv("XDG_RUNTIME_DIR");
    QVERIFY2(peer.error().isEmpty(), qPrintable(peer.error()));
    QVERIFY(!peer.lockHeldElsewhere());
    const QString used = QFileInfo(peer.lockFileName()).absolutePath();
    QCOMPARE(used == folder, ourFolderUsed);
    // A link is never followed: the folder used is never its target.
    QVERIFY2(!used.startsWith(elsewhere), qPrintable(used));
    if (planted == QLatin1String("runtime 0700"))
        QCOMPARE(used, runtime);
    if (planted.startsWith(QLatin1String("runtime")))
        QCOMPARE(modeOf(runtime), int(mode)); // not ours to close: left as it was
    // Whatever mode was planted, the folder the guard uses ends up as 0700.
    QCOMPARE(modeOf(used), 0700);
    // The folder belongs to the user running the test.
    QCOMPARE(QFileInfo(used).ownerId(), uint(::getuid()));

    // Whichever folder it is, a second instance finds the first there.
    QLocalSocket client;
    client.connectToServer(peer.serverName());
    QVERIFY(client.waitForConnected(5000));
}

void TestGuard::lockFailureIsAnErrorNotRunning()
{
    // A lock file that cannot be opened: not another instance, so not "running".
    const QString id = uniqueId();
    const QString lockPath = InstancePeer(nullptr, id).lockFileName();
    // The remove has to succeed, so the lock file exists by now; a folder then takes its place,
    // and opening it as a file fails.
    QVERIFY(QFile::remove(lockPath));
    QVERIFY(QDir().mkpath(lockPath));

    InstancePeer peer(nullptr, id);
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("^InstancePeer: single-instance guard unavailable, starting without it: "
                                          "cannot open the lock file .*")));
    // The failure is kept as an error rather than read as another instance holding the lock.
    QVERIFY(!peer.lockHeldElsewhere());
    QVERIFY2(peer.error().contains(lockPath), qPrintable(peer.error()));
    // Without a guard there is no one to send to.
    QVERIFY(!peer.sendMessage(QStringLiteral("nobody"), 1000));
    // The helper's peer fails the same way and therefore reports "first".
    QCOMPARE(runHelper(id, QStringLiteral("check")), QStringLiteral("first"));
}

QTEST_MAIN(TestGuard)
#include "tst_guard.moc"
