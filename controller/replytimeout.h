#pragma once

#include <QBasicTimer>
#include <QObject>

class QNetworkReply;

// Guard of one reply: a child of the reply, so it dies with it. Fires at most once, and only while the
// reply is still running.
class QReplyTimeout : public QObject
{
    Q_OBJECT

public:
    explicit QReplyTimeout(QNetworkReply *reply);

    // Starts the guard when the reply is still running.
    void start(int milliseconds);

signals:
    void timeout();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QBasicTimer timer;
};
