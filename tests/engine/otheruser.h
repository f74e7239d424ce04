#pragma once
// Connections made by another user of this machine, through the otheruser program: it needs root to become that
// user, as the tests have in CI; elsewhere they skip.
#include "testenvironment.h"

#include <QProcess>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

#include <optional>

namespace ProxyTest
{
// The unprivileged user that plays someone else logged in here; nothing when this process cannot become it.
inline std::optional<uid_t> anotherUser()
{
    if (geteuid() != 0)
        return std::nullopt;
    const passwd *entry = getpwnam("nobody");
    if (!entry || entry->pw_uid == 0)
        return std::nullopt;
    return entry->pw_uid;
}

inline QString otherUserProgram()
{
    return TestEnvironment::outputDir() + QStringLiteral("/otheruser");
}

// Sends the request as the user and returns everything that came back until the connection ended; empty when
// the connection was closed without a byte. Null when the program failed (no connection, no switch of user).
inline QByteArray requestAs(uid_t uid, const QString &address, int port, const QByteArray &request)
{
    QProcess process;
    process.start(
        otherUserProgram(), {QString::number(uid), address, QString::number(port), QString::fromLatin1(request)});
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("otheruser: %s", process.readAllStandardError().constData());
        return QByteArray();
    }
    QByteArray answer = process.readAllStandardOutput();
    if (answer.isNull())
        answer = QByteArray("");
    return answer;
}

// A connection of the user that stays open while this object lives.
class HeldConnection
{
public:
    HeldConnection(uid_t uid, const QString &address, int port)
    {
        process.start(otherUserProgram(), {QString::number(uid), address, QString::number(port)});
        QByteArray line;
        while (!line.contains('\n') && process.waitForReadyRead(30000))
            line += process.readAllStandardOutput();
        if (line.startsWith("connected "))
            localPort = line.mid(10).trimmed().toInt();
        else
            qWarning("otheruser: %s", process.readAllStandardError().constData());
    }
    ~HeldConnection()
    {
        process.closeWriteChannel();
        process.waitForFinished(30000);
    }
    int localPort = 0; // 0: not connected

private:
    QProcess process;
};
} // namespace ProxyTest
