/*
 * Deletes leftovers of atomic saves beside one file. It lists the folder's files without following
 * links and keeps names made of the file's name, a dot and six ASCII letters. It then removes each
 * regular file this user owns whose last write is older than olderThan, and counts the removals
 * that succeed.
 */
#include "staletemps.h"
#include "fileowner.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

int removeStaleSaveTemps(const QString &path, std::chrono::seconds olderThan)
{
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QLatin1Char('.');
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-olderThan.count());
    int removed = 0;
    const QFileInfoList entries
        = QDir(target.absolutePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        const QString name = entry.fileName();
        // For "a.json" the prefix is "a.json." (7 characters), so only names of 13 characters can
        // pass.
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            continue;
        bool letters = true;
        for (const QChar c : name.midRef(prefix.size()))
            letters = letters
                && ((c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                    || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')));
        if (!letters || entry.isSymLink() || !entry.isFile() || !ownedByThisUser(entry)
            || entry.lastModified().toUTC() > before)
            continue;
        // A removal that fails is skipped silently and not counted.
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}
