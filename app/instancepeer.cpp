#include "instancepeer.h"
#include "guardframe.h"
#include "guardplatform.h"
#include "logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

namespace
{
const char AnsweredProperty[] = "oruGuardAnswered";
} // namespace

QString InstancePeer::privateFolder(QString *error)
{
    return GuardPlatform::privateFolder(error);
}

InstancePeer::InstancePeer(QObject *parent, const QString &appId)
    : QObject(parent)
    , id(appId)
{
    QString prefix = id;
    if (id.isEmpty()) {
        id = QCoreApplication::applicationFilePath().toLower();
        prefix = id.section(QLatin1Char('/'), -1);
    }
    prefix.remove(QRegularExpression(QStringLiteral("[^a-zA-Z]")));
    prefix.truncate(6);

    // The checksum covers the whole id, so ids that differ only in dropped characters still get their own names.
    const QByteArray idBytes = id.toUtf8();
    const quint16 checksum = qChecksum(idBytes.constData(), uint(idBytes.size()));
    socketNameValue = QStringLiteral("oruguard-") + prefix + QLatin1Char('-') + QString::number(checksum, 16);
    // One guard per log-on session.
    socketNameValue += GuardPlatform::sessionSuffix();

    server = new QLocalServer(this);

    // In a folder only this user can enter, nobody else can take, lock or replace the guard's files.
    const QString folder = privateFolder(&guardError);
    if (folder.isEmpty())
        return;
    serverPath = GuardPlatform::serverAddress(folder, socketNameValue);
    lockFile.setFileName(folder + QLatin1Char('/') + socketNameValue + QStringLiteral("-lockfile"));
    if (!lockFile.open(QIODevice::ReadWrite))
        guardError
            = QStringLiteral("cannot open the lock file %1: %2").arg(lockFile.fileName(), lockFile.errorString());
}

bool InstancePeer::lockHeldElsewhere()
{
    if (lockFile.isLocked())
        return false;
    if (guardError.isEmpty() && !lockFile.lock(LockedFile::WriteLock, false)) {
        if (lockFile.lastLockWasContended())
            return true;
        guardError = QStringLiteral("cannot lock %1: %2").arg(lockFile.fileName(), lockFile.lockErrorString());
    }
    if (!guardError.isEmpty()) {
        // Only a lock held by another instance means "running"; anything else would keep the application
        // from ever starting, so it starts without the guard and says why.
        if (!guardErrorLogged)
            qCWarning(lcGuard, "InstancePeer: single-instance guard unavailable, starting without it: %s",
                qPrintable(guardError));
        guardErrorLogged = true;
        return false;
    }

    // A socket file left by a holder that died is stale; only the holder of the lock may clear it.
    QLocalServer::removeServer(serverPath);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverPath))
        qCWarning(lcGuard, "InstancePeer: listen on local socket failed, %s", qPrintable(server->errorString()));
    connect(server, &QLocalServer::newConnection, this, &InstancePeer::receiveConnection, Qt::UniqueConnection);
    return false;
}

bool InstancePeer::sendMessage(const QString &message, int timeout)
{
    if (!lockHeldElsewhere() || !guardError.isEmpty())
        return false;

    const QByteArray utf8 = message.toUtf8();
    if (quint32(utf8.size()) > MaxMessageBytes) {
        qCWarning(lcGuard, "InstancePeer: message of %d bytes is too long to send", utf8.size());
        return false;
    }

    QLocalSocket socket;
    bool connected = false;
    for (int attempt = 0; attempt < 2 && !connected; ++attempt) {
        if (attempt > 0)
            QThread::msleep(250); // the first instance may be between taking the lock and listening
        socket.connectToServer(serverPath);
        connected = socket.waitForConnected(timeout / 2);
    }
    if (!connected)
        return false;

    socket.write(GuardFrame::build(utf8));
    if (!socket.waitForBytesWritten(timeout))
        return false;

    // The acknowledgement may arrive in pieces.
    QByteArray reply;
    while (reply.size() < 3) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(timeout))
            break;
        reply += socket.read(3 - reply.size());
    }
    return reply == "ack";
}

void InstancePeer::receiveConnection()
{
    // Each connection is read as its bytes arrive, so a slow or silent client never blocks the window.
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        // Never buffer more than one whole frame, whatever the client writes.
        socket->setReadBufferSize(qint64(MaxMessageBytes) + 4);

        auto *deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] {
            if (socket->property(AnsweredProperty).toBool()) {
                socket->abort();
                socket->deleteLater();
            } else {
                drop(socket, QStringLiteral("no complete message in time"));
            }
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Whatever arrived before the hang-up has been offered to readFrom() already.
        connect(socket, &QLocalSocket::disconnected, this,
            [this, socket] { drop(socket, QStringLiteral("connection closed before the whole message arrived")); });
        deadline->start(receiveTimeoutMs);
        readFrom(socket);
    }
}

bool InstancePeer::readFrom(QLocalSocket *socket)
{
    QString message;
    qint64 frameSize = 0;
    // The head first: a length beyond the limit is refused before anything else is read.
    const QByteArray head = socket->peek(4);
    if (GuardFrame::parse(head, MaxMessageBytes, &message, &frameSize) == GuardFrame::Status::TooLong) {
        drop(socket, QStringLiteral("announced length is over %1 bytes").arg(MaxMessageBytes));
        return true;
    }
    if (head.size() < 4 || socket->bytesAvailable() < 4 + qint64(qFromBigEndian<quint32>(head.constData())))
        return false;
    const QByteArray whole = socket->read(4 + qint64(qFromBigEndian<quint32>(head.constData())));
    if (GuardFrame::parse(whole, MaxMessageBytes, &message, &frameSize) != GuardFrame::Status::Complete)
        return false;

    // Answered: from here on the connection only waits for the sender to hang up (or for the deadline).
    disconnect(socket, nullptr, this, nullptr);
    socket->setProperty(AnsweredProperty, true);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->write("ack", 3);
    socket->disconnectFromServer();
    emit messageReceived(message);
    return true;
}

void InstancePeer::drop(QLocalSocket *socket, const QString &reason)
{
    qCWarning(lcGuard, "InstancePeer: Message reception failed %s", qPrintable(reason));
    disconnect(socket, nullptr, this, nullptr);
    if (auto *deadline = socket->findChild<QTimer *>())
        deadline->stop();
    socket->abort();
    socket->deleteLater();
    emit connectionDropped();
}
