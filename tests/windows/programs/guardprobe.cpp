// Plays one side of the single-instance guard in a Windows process, so that a test under Wine can run several:
//   guardprobe peer ID          reports "first" (then serves until a peer sends "quit") or "running"
//   guardprobe send ID MESSAGE  reports "sent" when the first instance acknowledged the message, else "not sent"
//   guardprobe lock PATH read|write try|block
//                               reports "locked" and holds the lock until a line arrives on the standard input
//                               (then "unlocked"), or "refused contended" / "refused other"
// Every report is one line on the standard output.
#include "instancepeer.h"
#include "lockedfile.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <string>

namespace
{
void report(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int peer(const QString &id)
{
    InstancePeer instance(nullptr, id);
    if (instance.lockHeldElsewhere()) {
        report(QStringLiteral("running"));
        return 0;
    }
    if (!instance.error().isEmpty()) {
        report(QStringLiteral("error ") + instance.error());
        return 1;
    }
    QObject::connect(&instance, &InstancePeer::messageReceived, [](const QString &message) {
        report(QStringLiteral("received ") + message);
        if (message == QLatin1String("quit"))
            QCoreApplication::quit();
    });
    report(QStringLiteral("first"));
    return QCoreApplication::exec();
}

int send(const QString &id, const QString &message)
{
    InstancePeer instance(nullptr, id);
    report(instance.sendMessage(message, 5000) ? QStringLiteral("sent") : QStringLiteral("not sent"));
    return 0;
}

int lock(const QString &path, const QString &mode, const QString &how)
{
    LockedFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        report(QStringLiteral("error ") + file.errorString());
        return 1;
    }
    const LockedFile::LockMode wanted = mode == QLatin1String("read") ? LockedFile::ReadLock : LockedFile::WriteLock;
    if (!file.lock(wanted, how == QLatin1String("block"))) {
        report(file.lastLockWasContended() ? QStringLiteral("refused contended") : QStringLiteral("refused other"));
        return 0;
    }
    report(QStringLiteral("locked"));
    std::string line;
    std::getline(std::cin, line);
    file.unlock();
    report(QStringLiteral("unlocked"));
    return 0;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("peer"))
        return peer(args[2]);
    if (args.size() == 4 && args[1] == QLatin1String("send"))
        return send(args[2], args[3]);
    if (args.size() == 5 && args[1] == QLatin1String("lock"))
        return lock(args[2], args[3], args[4]);
    report(QStringLiteral("usage: guardprobe peer ID | send ID MESSAGE | lock PATH read|write try|block"));
    return 2;
}
