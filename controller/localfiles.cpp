#include "localfiles.h"

#include "accountsession.h"
#include "checkedsave.h"
#include "logging.h"
#include "refusaltexts.h"
#include "regularfile.h"
#include "staletemps.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace
{
const char accountFileName[] = "/proxyData.json";
// An account file holds a user name and an encoded password: far below this.
constexpr qint64 maxAccountFileBytes = 64 * 1024;
} // namespace

LocalFiles::LocalFiles(QObject *parent)
    : QObject(parent)
    , dir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/oruManager_Config"))
{
    // An existing directory, even an empty one, is never seeded again.
    if (QDir(dir).exists())
        return;
    QDir().mkpath(dir);
    copyTree(QCoreApplication::applicationDirPath() + QStringLiteral("/config/"), dir + QStringLiteral("/"));
}

void LocalFiles::copyTree(const QString &sourceDir, const QString &targetDir)
{
    const QDir source(sourceDir);
    const QDir::Filters filters = QDir::Dirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot;
    if (!source.exists())
        return;
    const QStringList entries = source.entryList(filters);
    if (entries.isEmpty())
        return;

    if (!QDir(targetDir).exists() && !QDir().mkpath(targetDir)) {
        qCDebug(lcFiles) << "mkdir error" << targetDir;
        return;
    }

    qCDebug(lcFiles) << "sourceFileList.size:" << entries.size();
    for (const QString &name : entries) {
        const QFileInfo entry(sourceDir + name);
        qCDebug(lcFiles) << "baseName:" << entry.baseName();
        const QString sourcePath = sourceDir + name;
        const QString targetPath = targetDir + name;

        if (entry.isFile()) {
            // Equal digests (both empty for an empty source and a missing target) mean nothing to do.
            if (fileMd5(targetPath) == fileMd5(sourcePath))
                continue;
            qCDebug(lcFiles) << sourcePath << targetPath;
            if (QFile::exists(targetPath))
                QFile::remove(targetPath);
            if (QFile::copy(sourcePath, targetPath)) {
                qCDebug(lcFiles) << "copy success";
            } else {
                qCDebug(lcFiles) << "copy failed";
                return;
            }
        } else if (entry.isDir()) {
            if (!QFileInfo(targetPath).isDir() && !QDir(targetDir).mkdir(name)) {
                qCDebug(lcFiles) << "copy dir failed";
                return;
            }
            copyTree(sourcePath + QStringLiteral("/"), targetPath + QStringLiteral("/"));
        }
    }
}

QString LocalFiles::fileMd5(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() <= 0)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

void LocalFiles::readAccount(AccountSession &account) const
{
    QFile file;
    QString why;
    removeStaleSaveTemps(dir + QLatin1String(accountFileName));
    if (!openRegularFileForReading(&file, dir + QLatin1String(accountFileName), maxAccountFileBytes, &why)) {
        qCDebug(lcFiles) << "读取失败" << why;
    } else {
        const QByteArray bytes = file.read(maxAccountFileBytes);
        file.close();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        // A damaged file (cut off, or not an object) leaves the account as it was.
        if (document.isObject()) {
            const QJsonObject kept = document.object();
            account.restore(
                kept.value(QStringLiteral("username")).toString(), kept.value(QStringLiteral("password")).toString());
        }
    }
    // The encoded password decodes trivially: the log gets its fingerprint.
    qCDebug(lcFiles) << "username" << account.userName() << "password"
                     << Logging::fingerprint(account.storedPassword());
}

void LocalFiles::keepAccount(const AccountSession &account)
{
    QJsonObject kept;
    kept.insert(QStringLiteral("username"), account.userName());
    kept.insert(QStringLiteral("password"), account.storedPassword());
    const QByteArray json = QJsonDocument(kept).toJson(QJsonDocument::Compact);
    // The encoded password decodes trivially: the log gets the text with its fingerprint instead.
    QJsonObject masked = kept;
    masked.insert(QStringLiteral("password"), Logging::fingerprint(account.storedPassword()));
    qCDebug(lcFiles) << "strJson:" << QJsonDocument(masked).toJson(QJsonDocument::Compact);

    if (!QDir(dir).exists())
        QDir().mkpath(dir);

    // Written to a temporary file and renamed, so a crash or a full disk never leaves half an account file
    // behind; owner-only because it holds the (reversible) password.
    const SaveResult saved = saveFileAtomically(
        dir + QLatin1String(accountFileName), json, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!saved.ok()) {
        qCWarning(lcFiles) << "save file error:" << saved.cause << "(the account file is kept as it was)";
        emit saveRefused(RefusalTexts::forLocalSave(RefusalTexts::LocalFile::Account, saved));
    }
}

void LocalFiles::forgetAccount()
{
    QFile::remove(dir + QLatin1String(accountFileName));
}
