#pragma once

#include <QObject>
#include <QString>

class AccountSession;

// The configuration directory in the user's documents, seeded from the one beside the executable when it is
// missing, and the account file in it.
class LocalFiles : public QObject
{
    Q_OBJECT

public:
    // Finds the directory and creates and seeds it when it does not exist yet.
    explicit LocalFiles(QObject *parent = nullptr);

    QString configDir() const { return dir; }
    // Restores the kept account into account; a missing or damaged file leaves it as it was.
    void readAccount(AccountSession &account) const;
    // Keeps the account's name and encoded password for the next start; a refused save is told by saveRefused.
    void keepAccount(const AccountSession &account);
    void forgetAccount();

    // Copies the entries of sourceDir that differ into targetDir, recursively (both end with '/'). A copy that
    // fails ends that folder's copy.
    static void copyTree(const QString &sourceDir, const QString &targetDir);
    // MD5 of a non-empty regular file as hex, "" for anything else.
    static QString fileMd5(const QString &path);

signals:
    // The account file could not be written; the message tells the user why.
    void saveRefused(QString message);

private:
    QString dir;
};
