/*
 * A timer owned by the reply emits timeout once, and only if the reply still runs when the time is
 * up; after its first tick the timer stops either way.
 */
#include "replytimeout.h"

#include <QNetworkReply>
#include <QTimerEvent>

QReplyTimeout::QReplyTimeout(QNetworkReply *reply)
    : QObject(reply)
{
}

void QReplyTimeout::start(int milliseconds)
{
    auto *reply = qobject_cast<QNetworkReply *>(parent());
    if (reply && reply->isRunning())
        timer.start(milliseconds, this);
}

void QReplyTimeout::timerEvent(QTimerEvent *event)
{
    if (!timer.isActive() || event->timerId() != timer.timerId())
        return;
    auto *reply = qobject_cast<QNetworkReply *>(parent());
    if (reply && reply->isRunning())
        emit timeout();
    timer.stop();
}
