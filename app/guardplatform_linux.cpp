/*
 * Finds a folder for the guard's lock file and socket that only this user can reach.
 * XDG_RUNTIME_DIR is tried first, then per-user folders it creates under the temporary and cache
 * locations. Each refused candidate is recorded with its reason, and all the reasons go into error
 * when none qualifies. The session suffix is the user id, and the server address is a path inside
 * the chosen folder.
 */
#include "guardplatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A real folder (a link is not followed), owned by this user and closed to others; a folder of ours that is
// open to others is closed first.
bool isPrivateFolder(const QString &path, bool mayCloseIt, QString *why)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    // lstat rather than stat, so a symbolic link planted at the path is seen as a link and refused
    // as not a folder.
    if (::lstat(native.constData(), &info) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("not a folder");
        return false;
    }
    if (info.st_uid != ::getuid()) {
        *why = QStringLiteral("belongs to another user");
        return false;
    }
    // Any group or other permission bit set, e.g. 0755 & 077 = 055, is refused unless closing is
    // allowed and chmod to 0700 succeeds.
    if ((info.st_mode & 077) != 0 && !(mayCloseIt && ::chmod(native.constData(), 0700) == 0)) {
        *why = QStringLiteral("open to other users");
        return false;
    }
    return true;
}
} // namespace

namespace GuardPlatform
{

QString privateFolder(QString *error)
{
    QStringList refused;
    QString why;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        // Passes false, so a runtime folder open to others is refused rather than changed.
        if (isPrivateFolder(runtime, false, &why))
            return runtime;
        refused << QStringLiteral("%1: %2").arg(runtime, why);
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // The temporary folder's name carries the user id so users do not collide; the cache candidate
    // is empty, and skipped, when no cache location is known.
    const QStringList ours{
        QDir(QDir::tempPath()).absolutePath() + QStringLiteral("/oru-manager-") + QString::number(::getuid()),
        cache.isEmpty() ? QString() : cache + QStringLiteral("/oru-manager")};
    for (const QString &folder : ours) {
        if (folder.isEmpty())
            continue;
        // Creates the parent first, since the cache folder may not exist yet; a failure here
        // surfaces through mkdir below.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // EEXIST is accepted because the folder may be left from an earlier run or made by another
        // user; isPrivateFolder then decides whether it can be used.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST) {
            refused << QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            continue;
        }
        if (isPrivateFolder(folder, true, &why))
            return folder;
        refused << QStringLiteral("%1: %2").arg(folder, why);
    }
    *error
        = QStringLiteral("no private folder for the single-instance lock (%1)").arg(refused.join(QStringLiteral("; ")));
    return QString();
}

QString sessionSuffix()
{
    // One guard per user: the user id plays the part of the log-on session.
    return QLatin1Char('-') + QString::number(::getuid(), 16);
}

QString serverAddress(const QString &folder, const QString &socketName)
{
    return folder + QLatin1Char('/') + socketName;
}

} // namespace GuardPlatform
