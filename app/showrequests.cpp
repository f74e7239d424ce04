/*
 * Connects the instance peer's messages to the window. A "show" message brings the window forward
 * and emits windowShown; any other message is logged and dropped.
 */
#include "showrequests.h"

#include "instancepeer.h"
#include "logging.h"

#include <QMetaObject>

ShowRequests::ShowRequests(InstancePeer *peer, QWindow *window, QObject *parent)
    : QObject(parent)
    , window(window)
{
    connect(peer, &InstancePeer::messageReceived, this, &ShowRequests::onMessage);
}

void ShowRequests::bringToFront(QWindow *window)
{
    if (!window)
        return;
    // The result of invokeMethod matters as well: if the call fails, the generic steps below still
    // run.
    if (window->metaObject()->indexOfMethod("bringBack()") >= 0
        && QMetaObject::invokeMethod(window, "bringBack", Qt::DirectConnection))
        return;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
}

void ShowRequests::onMessage(const QString &message)
{
    if (message != showMessage()) {
        qCWarning(lcGuard) << "InstancePeer: message ignored, not a show request:" << message.left(64);
        return;
    }
    // The QPointer becomes null once the window is destroyed, so a late message does nothing.
    if (!window)
        return;
    qCDebug(lcGuard) << "another start asked for the window";
    bringToFront(window);
    emit windowShown();
}
