#pragma once

#include "lockedfile.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Owns the guard's names, its lock file and the local server on which the first instance hears later ones.
class InstancePeer : public QObject
{
    Q_OBJECT

public:
    // Longest message accepted from another instance; a longer announced length is refused before reading.
    static constexpr quint32 MaxMessageBytes = 1024 * 1024;
    // Time a connection has, in all, to deliver its message before it is dropped.
    static constexpr int DefaultReceiveTimeoutMs = 5000;

    InstancePeer(QObject *parent, const QString &appId);

    bool lockHeldElsewhere();
    bool sendMessage(const QString &message, int timeout);

    QString socketName() const { return socketNameValue; }
    // Where the socket lives: the socket name in the user's private folder.
    QString serverName() const { return serverPath; }
    QString lockFileName() const { return lockFile.fileName(); }
    // Why the guard cannot work (no private folder, a lock that fails for another reason than a holder);
    // empty while it works.
    QString error() const { return guardError; }

    // A folder that only this user can enter: XDG_RUNTIME_DIR, else one of ours in the temporary folder (or,
    // when someone else took that name, in the cache folder) that is a real folder, ours and closed to others.
    static QString privateFolder(QString *error);
    void setReceiveTimeout(int ms) { receiveTimeoutMs = ms; }

signals:
    void messageReceived(const QString &message);
    // A connection was closed without a message: too long, too slow, cut short or unreadable.
    void connectionDropped();

protected slots:
    void receiveConnection();

private:
    // True once the connection is settled: answered or dropped.
    bool readFrom(QLocalSocket *socket);
    void drop(QLocalSocket *socket, const QString &reason);

    QString id;
    QString socketNameValue;
    QString serverPath;
    QString guardError;
    bool guardErrorLogged = false;
    QLocalServer *server = nullptr;
    LockedFile lockFile;
    int receiveTimeoutMs = DefaultReceiveTimeoutMs;
};
