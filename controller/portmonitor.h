#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

#include "portstatsmodel.h"

class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class QTimer;

// Keeps the port figures live: asks the engine for "/getPortStats" about once a second, but only while the port
// list is on screen and an engine runs for a signed-in account, and runs the one-click port tests. Replies are
// read on a thread of its own (a thousand ports make a reply of a few hundred kB); the GUI thread only merges
// the readings into the model.
class PortMonitor : public QObject
{
    Q_OBJECT

public:
    // engineUrl builds the local engine API address of a path with its query.
    explicit PortMonitor(std::function<QString(const QString &)> engineUrl, QObject *parent = nullptr);
    ~PortMonitor() override;

    PortStatsModel *model() const { return figures; }

    // The list is visible (not another page, not a hidden or minimised window).
    void setShown(bool shown);
    // An engine was started for a sign-in (true) or stopped (false); figures of the last one are dropped.
    void setEngineRunning(bool running);
    bool isPolling() const;

    // Fetches the IP echo through one port (0: the configuration's first) and emits portTested.
    void testPort(int index, int port);

    // ---- Test seams and settings (C++ only) ----
    void setIntervalMs(int ms);
    void setEchoUrl(const QString &url) { echoUrl = url; }
    // The manager the requests go through (the controller's one); without it the monitor makes its own.
    void setNetworkManager(QNetworkAccessManager *manager);
    int pollsSent() const { return polls; }
    // Handles one reply body of "/getPortStats" on the calling thread as if it had just arrived.
    void takeReply(const QByteArray &body);

signals:
    // result: "ok", "port", "ip", "country", "state", "city", "session", "roundTripMs", "error", "status".
    void portTested(int index, int port, bool ok, QVariantMap result);
    // A port was refused because the balance is used up; once per sign-in.
    void balanceUsedUp();

private:
    void update();
    void poll();
    void onPollFinished(QNetworkReply *reply);
    void takeReadings(const PortStatsModel::Readings &readings, qint64 elapsedMs);
    void noFigures();
    // A reply came in: the time since the one before, which the rates divide by; 0 when there is none to
    // compare with (the first reply, or the first after a pause or a silence).
    qint64 replyArrived();

    std::function<QString(const QString &)> engineUrl;
    PortStatsModel *figures = nullptr;
    QPointer<QNetworkAccessManager> network;
    QTimer *timer = nullptr;
    QPointer<QNetworkReply> pending;
    // The reading thread, made with the first poll; reading is set while it works on a reply.
    QThread *readerThread = nullptr;
    QObject *reader = nullptr;
    bool reading = false;
    int generation = 0; // advanced by every pause, so that a reading of before is dropped
    QElapsedTimer sinceLastReply;
    bool lastReplyFresh = false; // the previous reply came in while polling ran without a pause
    bool shown = false;
    bool engineRunning = false;
    bool balanceTold = false;
    qint64 engineStartedMs = 0;
    int polls = 0;
    int unanswered = 0; // polls in a row that brought no figures
    int intervalMs = 1000;
    static constexpr int testTimeoutMs = 40000;
    QString echoUrl;
};
