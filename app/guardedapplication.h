#pragma once

#include <QApplication>
#include <QString>

class InstancePeer;

// The application object that knows whether another instance of the same application already runs.
class GuardedApplication : public QApplication
{
    Q_OBJECT

public:
    GuardedApplication(const QString &appId, int &argc, char **argv);

    bool otherInstanceRunning();
    // Why the guard cannot work, when it cannot; the application then runs without it.
    QString guardError() const;
    InstancePeer *peer() const { return instancePeer; }

public slots:
    bool sendMessage(const QString &message, int timeout);
    bool sendMessage(const QString &message);

signals:
    void messageReceived(const QString &message);

private:
    InstancePeer *instancePeer = nullptr;
};
