/*
 * Builds the application object around an InstancePeer made from the application id. The peer's
 * received messages are re-emitted as this object's own signal, and guard queries and message
 * sends are passed straight to the peer.
 */
#include "guardedapplication.h"

#include "instancepeer.h"

GuardedApplication::GuardedApplication(const QString &appId, int &argc, char **argv)
    : QApplication(argc, argv)
{
    instancePeer = new InstancePeer(this, appId);
    connect(instancePeer, &InstancePeer::messageReceived, this, &GuardedApplication::messageReceived);
}

bool GuardedApplication::otherInstanceRunning()
{
    return instancePeer->lockHeldElsewhere();
}

QString GuardedApplication::guardError() const
{
    return instancePeer->error();
}

bool GuardedApplication::sendMessage(const QString &message, int timeout)
{
    return instancePeer->sendMessage(message, timeout);
}

bool GuardedApplication::sendMessage(const QString &message)
{
    return sendMessage(message, 5000);
}
