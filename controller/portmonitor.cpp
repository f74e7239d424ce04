/*
 * PortMonitor keeps live port figures by polling the local engine's /getPortStats only while it is
 * both shown and running, with at most one poll or parse under way at a time. Replies are parsed
 * on a low-priority worker thread and handed to a PortStatsModel together with the milliseconds
 * since the previous reply. A generation counter, bumped on every pause and engine change, makes
 * readings that were asked for before the bump be dropped when they come back. Separately,
 * testPort asks the engine's /testPort to try one port and reports the outcome through portTested,
 * always as a map carrying a reason when it fails.
 */
#include "portmonitor.h"
#include "refusaltexts.h"

#include "logging.h"
#include "portstatsmodel.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

namespace
{
// The engine answers figures at once; a poll that takes longer is dropped and the next one asks again.
constexpr int kPollTimeoutMs = 3000;
// Figures the engine no longer confirms would show ports as serving while nobody knows whether they do: after this
// many polls in a row without figures the list goes back to waiting for them. One lost poll is only a blip.
constexpr int kPollsWithoutFiguresBeforeUnknown = 3;
} // namespace

PortMonitor::PortMonitor(std::function<QString(const QString &)> engineUrl, QObject *parent)
    : QObject(parent)
    , engineUrl(std::move(engineUrl))
    , figures(new PortStatsModel(this))
    , timer(new QTimer(this))
{
    // The interval has to be set here because update starts the timer without setting it;
    // setIntervalMs keeps intervalMs and the timer in step.
    timer->setInterval(intervalMs);
    connect(timer, &QTimer::timeout, this, &PortMonitor::poll);
}

PortMonitor::~PortMonitor()
{
    if (pending)
        pending->abort();
    // A reading under way finishes; what it posts back is dropped with this object.
    if (readerThread) {
        // Quit and wait so the thread has stopped before QObject destroys it as a child;
        // destroying a running QThread is fatal.
        readerThread->quit();
        readerThread->wait();
    }
}

void PortMonitor::setNetworkManager(QNetworkAccessManager *manager)
{
    network = manager;
}

void PortMonitor::setIntervalMs(int ms)
{
    intervalMs = ms;
    timer->setInterval(ms);
}

void PortMonitor::setShown(bool value)
{
    shown = value;
    update();
}

void PortMonitor::setEngineRunning(bool running)
{
    engineRunning = running;
    // A new engine counts from zero: nothing of the last one (rates, graphs, usage) carries over.
    figures->clear();
    lastReplyFresh = false;
    unanswered = 0;
    // Any parse still running on the worker thread carries the old generation, so its readings are
    // thrown away when they post back.
    ++generation;
    if (running) {
        engineStartedMs = QDateTime::currentMSecsSinceEpoch();
        balanceTold = false;
    }
    update();
}

bool PortMonitor::isPolling() const
{
    return timer->isActive();
}

void PortMonitor::update()
{
    const bool active = shown && engineRunning;
    // The timer's activity is the only polling state, so repeated calls with no change do nothing.
    if (active == timer->isActive())
        return;
    if (active) {
        qCDebug(lcPorts) << "live figures: polling";
        timer->start();
        // Starting polls at once rather than leaving the list empty for a whole interval.
        poll();
    } else {
        qCDebug(lcPorts) << "live figures: paused";
        timer->stop();
        // An aborted reply still finishes, but onPollFinished returns early because the timer is
        // already stopped, so a pause never counts as a missing answer.
        if (pending)
            pending->abort();
        // The next reply after a pause has nothing recent to be compared with.
        lastReplyFresh = false;
        ++generation;
    }
}

void PortMonitor::poll()
{
    if (pending || reading)
        return; // one at a time: a slow engine is not asked again before its answer is in
    if (!network) {
        network = new QNetworkAccessManager(this);
        // A manager made here bypasses any system proxy so the local engine is reached directly;
        // one given through setNetworkManager is used as it is.
        network->setProxy(QNetworkProxy::NoProxy);
    }
    QNetworkRequest request{QUrl(engineUrl(QStringLiteral("/getPortStats")))};
    // A stalled transfer is aborted after 3000 ms and finishes with an error, which counts as a
    // poll without figures.
    request.setTransferTimeout(kPollTimeoutMs);
    ++polls;
    QNetworkReply *reply = network->get(request);
    pending = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onPollFinished(reply); });
}

void PortMonitor::onPollFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // Only the outstanding reply clears pending; a reply that finishes late does not release a
    // newer poll.
    if (pending == reply)
        pending = nullptr;
    if (!timer->isActive())
        return; // paused meanwhile
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcPorts) << "live figures: no answer:" << reply->errorString();
        return noFigures();
    }
    // The rates count from the replies' arrival, not from when their reading is done.
    const qint64 elapsed = replyArrived();
    if (!readerThread) {
        readerThread = new QThread(this);
        readerThread->setObjectName(QStringLiteral("port figures"));
        // A plain QObject that lives in the worker thread, used only as the context that makes the
        // parse lambda run there.
        reader = new QObject;
        reader->moveToThread(readerThread);
        connect(readerThread, &QThread::finished, reader, &QObject::deleteLater);
        readerThread->start(QThread::LowPriority);
    }
    reading = true;
    // The body is copied into the lambda, and the generation is captured as it was when the reply
    // arrived; the inner invokeMethod posts the result back to this object's thread.
    QMetaObject::invokeMethod(reader, [this, body = reply->readAll(), elapsed, asked = generation] {
        PortStatsModel::Readings readings = PortStatsModel::read(body);
        QMetaObject::invokeMethod(this, [this, readings = std::move(readings), elapsed, asked] {
            reading = false;
            // Both checks matter: a pause bumps the generation, and the timer may also have been
            // stopped since.
            if (asked == generation && timer->isActive())
                takeReadings(readings, elapsed);
        });
    });
}

// A direct path that parses on the calling thread, with no generation check.
void PortMonitor::takeReply(const QByteArray &body)
{
    const qint64 elapsed = replyArrived();
    takeReadings(PortStatsModel::read(body), elapsed);
}

qint64 PortMonitor::replyArrived()
{
    // The first reply after a start, a pause or a missed poll gets 0; with a 1000 ms interval and
    // steady replies, later ones get about 1000.
    const qint64 elapsed = lastReplyFresh ? sinceLastReply.elapsed() : 0;
    sinceLastReply.start();
    return elapsed;
}

void PortMonitor::noFigures()
{
    lastReplyFresh = false;
    // The model is cleared on exactly the third miss in a row; later misses leave it empty, and
    // any valid reading sets the count back to 0.
    if (++unanswered == kPollsWithoutFiguresBeforeUnknown)
        figures->clear();
}

void PortMonitor::takeReadings(const PortStatsModel::Readings &readings, qint64 elapsedMs)
{
    if (!readings.valid)
        return noFigures();
    lastReplyFresh = true;
    unanswered = 0;
    figures->apply(readings, elapsedMs);
    // balanceTold is reset only when the engine starts, so balanceUsedUp is emitted at most once
    // per run; the engine's start time is passed along to portsFailingWith.
    if (!balanceTold && !figures->portsFailingWith(QStringLiteral("balance"), engineStartedMs).isEmpty()) {
        balanceTold = true;
        emit balanceUsedUp();
    }
}

void PortMonitor::testPort(int index, int port)
{
    const auto refuse = [this, index, port](const QString &reason, const QString &error) {
        emit portTested(index, port, false,
            {{QStringLiteral("ok"), false}, {QStringLiteral("port"), port}, {QStringLiteral("reason"), reason},
                {QStringLiteral("error"), error}});
    };
    // Without a running engine there is nothing to ask, so the test is refused at once with no
    // request.
    if (!engineRunning)
        return refuse(QStringLiteral("signedOut"), QString());
    if (!network) {
        network = new QNetworkAccessManager(this);
        network->setProxy(QNetworkProxy::NoProxy);
    }
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("index"), QString::number(index));
    // The port parameter is optional: 0 or less leaves it out of the query.
    if (port > 0)
        query.addQueryItem(QStringLiteral("port"), QString::number(port));
    // The echo address is percent-encoded first, so its own & and = characters do not split the
    // engine's query.
    query.addQueryItem(QStringLiteral("url"), QString::fromLatin1(QUrl::toPercentEncoding(echoUrl)));
    QUrl target(engineUrl(QStringLiteral("/testPort")));
    target.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    QNetworkRequest request(target);
    request.setTransferTimeout(testTimeoutMs);
    qCDebug(lcPorts) << "port test:" << index << port;
    QNetworkReply *reply = network->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, index, port, refuse] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::OperationCanceledError)
            return refuse(QStringLiteral("timeout"), QString::number(testTimeoutMs / 1000));
        // Codes below ContentAccessDenied are network and proxy failures where the engine never
        // answered; HTTP-level errors go on to read the body, which may carry the engine's
        // refusal.
        if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
            return refuse(QStringLiteral("engine"), reply->errorString());
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        if (answer.value(QLatin1String("code")).toInt() != 1) {
            const QString msg = RefusalTexts::forEngineReply(answer);
            // RefusalTexts may find no text for the reply, in which case Qt's own error string is
            // used.
            return refuse(QStringLiteral("refused"), msg.isEmpty() ? reply->errorString() : msg);
        }
        const QJsonObject data = answer.value(QLatin1String("data")).toObject();
        const bool ok = data.value(QLatin1String("ok")).toBool();
        QVariantMap result{{QStringLiteral("ok"), ok},
            {QStringLiteral("port"), data.value(QLatin1String("port")).toInt()},
            {QStringLiteral("status"), data.value(QLatin1String("status")).toInt()},
            {QStringLiteral("error"), data.value(QLatin1String("error")).toString()},
            {QStringLiteral("ip"), data.value(QLatin1String("ip")).toString()},
            {QStringLiteral("country"), data.value(QLatin1String("country")).toString()},
            {QStringLiteral("state"), data.value(QLatin1String("state")).toString()},
            {QStringLiteral("city"), data.value(QLatin1String("city")).toString()},
            {QStringLiteral("session"), data.value(QLatin1String("session")).toString()},
            {QStringLiteral("roundTripMs"), data.value(QLatin1String("round_trip_ms")).toDouble()},
            {QStringLiteral("reason"), ok ? QString() : QStringLiteral("port")}};
        qCDebug(lcPorts) << "port test result:" << index << result.value(QStringLiteral("port")).toInt() << ok
                         << result.value(QStringLiteral("ip")).toString()
                         << result.value(QStringLiteral("error")).toString();
        emit portTested(index, port, ok, result);
        // The test's own traffic and session show at once rather than with the next tick.
        if (timer->isActive())
            poll();
    });
}
