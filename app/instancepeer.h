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
    QString lockFileName() const { return lockFile.fileName(); }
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
    QLocalServer *server = nullptr;
    LockedFile lockFile;
    int receiveTimeoutMs = DefaultReceiveTimeoutMs;
};
