/*
 * Exercises PortStatsModel, PortMonitor and Contro::proxyLines against a FakeHttpServer that
 * answers the engine's HTTP paths. The model tests call update() with JSON built by the helpers
 * below, together with the milliseconds since the previous reply, and then read the item roles,
 * configuration(), history() and trafficBytes(). The monitor tests get a fresh server and monitor
 * from init() for every test function. setEngineRunning() and setShown() must both be true before
 * the monitor polls, and takeReply() feeds a reply straight to the monitor without any network
 * traffic. cleanup() destroys the monitor first and the server second.
 */
#include "contro.h"
#include "fakehttpserver.h"
#include "portconfigurations.h"
#include "portmonitor.h"
#include "portstatsmodel.h"
#include "proxyserverinfo.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

namespace
{
// One port as "/getPortStats" lists it.
QJsonObject portEntry(int port, int index, double up, double down, const QString &state = "listening",
    bool failing = false, const QString &error = QString(), const QString &kind = QString(), double errorTime = 0)
{
    // The open and total counts are fixed at 1 and 3, so sums over ports are easy to predict. The
    // session is "s" followed by the port, so session lists can be checked. failures is 1 only
    // when failing is set.
    return QJsonObject{{"port", port}, {"index", index}, {"state", state}, {"open", 1}, {"total", 3}, {"bytes_up", up},
        {"bytes_down", down}, {"session", QStringLiteral("s%1").arg(port)}, {"last_error", error},
        {"last_error_kind", kind}, {"last_error_time", errorTime}, {"failing", failing}, {"failures", failing ? 1 : 0}};
}

// Builds the "data" member of a stats reply. The top-level bytes_up and bytes_down are separate
// from the per-port counters, and configurationSumsItsPorts shows that trafficBytes() follows
// these totals.
QJsonObject statsData(const QJsonArray &ports, double up = 0, double down = 0)
{
    return QJsonObject{{"ports", ports}, {"bytes_up", up}, {"bytes_down", down}};
}

QByteArray statsReply(const QJsonArray &ports, double up = 0, double down = 0)
{
    // Wraps the data in an envelope with code 1, which is the shape of a successful engine reply
    // that the monitor parses. It is serialised as compact JSON, as the fake server sends it.
    return QJsonDocument(QJsonObject{{"code", 1}, {"msg", ""}, {"data", statsData(ports, up, down)}})
        .toJson(QJsonDocument::Compact);
}

QVariant role(const PortStatsModel &model, int row, int role)
{
    // Reads one role from the given row of the model's single column.
    return model.data(model.index(row), role);
}
} // namespace

class TestLiveFigures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void ratesComeFromTwoReplies_data();
    void ratesComeFromTwoReplies();
    void configurationSumsItsPorts();
    void configurationTellsItsGravestPort_data();
    void configurationTellsItsGravestPort();
    void graphKeepsTheLastMinuteAndStartsAfreshAfterAPause();
    void rowsFollowThePortsWithoutLosingHistory();

    void pollsOnlyWhileShownAndSignedIn();
    void polledRepliesGiveRates();
    void balanceRefusalIsToldOncePerSignIn();
    void silentEngineLeavesNoPortServing();
    void testPortAsksTheEngineAndReportsItsAnswer_data();
    void testPortAsksTheEngineAndReportsItsAnswer();

    void proxyLines_data();
    void proxyLines();

private:
    // Recreated by init() for each test function, so queued answers and request counts never carry
    // over between tests.
    std::unique_ptr<FakeHttpServer> engine;
    std::unique_ptr<PortMonitor> monitor;
};

void TestLiveFigures::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
}

void TestLiveFigures::init()
{
    engine = std::make_unique<FakeHttpServer>();
    QVERIFY(engine->start());
    const QString base = engine->baseUrl();
    // The lambda captures the base URL by value, so the monitor turns each request path into an
    // address on this test's server without keeping a pointer to it.
    monitor = std::make_unique<PortMonitor>([base](const QString &path) { return base + path; });
    // The monitor passes this address on as the "url" query item of /testPort, which
    // testPortAsksTheEngineAndReportsItsAnswer checks after decoding.
    monitor->setEchoUrl("http://127.0.0.1:18080/ip");
}

void TestLiveFigures::cleanup()
{
    // The monitor is destroyed while the server it talks to still exists.
    monitor.reset();
    engine.reset();
}

void TestLiveFigures::ratesComeFromTwoReplies_data()
{
    QTest::addColumn<double>("upBefore");
    QTest::addColumn<double>("upAfter");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<double>("rate");
    // The rate is the counter difference divided by the elapsed seconds. For example, (6000 -
    // 1000) / 1 s = 5000, and (8000 - 0) / 2 s = 4000.
    QTest::newRow("one second") << 1000.0 << 6000.0 << qint64(1000) << 5000.0;
    QTest::newRow("two seconds") << 0.0 << 8000.0 << qint64(2000) << 4000.0;
    QTest::newRow("nothing moved") << 700.0 << 700.0 << qint64(1000) << 0.0;
    // The engine made the port anew: its counter starts again, which is no negative rate.
    QTest::newRow("counter went back") << 90000.0 << 100.0 << qint64(1000) << 0.0;
    // An elapsed time of 0 marks the first reply after a pause. It gives no rate and no history
    // point, even though the counter moved.
    QTest::newRow("after a pause") << 1000.0 << 6000.0 << qint64(0) << 0.0;
}

void TestLiveFigures::ratesComeFromTwoReplies()
{
    QFETCH(double, upBefore);
    QFETCH(double, upAfter);
    QFETCH(qint64, elapsedMs);
    QFETCH(double, rate);
    PortStatsModel model;
    // The first reply has no reply before it, so its rate is 0. The down counter is always twice
    // the up counter, so the down rate must come out at twice the up rate.
    model.update(statsData({portEntry(20000, 1, upBefore, 2 * upBefore)}), 0);
    QCOMPARE(role(model, 0, PortStatsModel::RateUpRole).toDouble(), 0.0);
    model.update(statsData({portEntry(20000, 1, upAfter, 2 * upAfter)}), elapsedMs);
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(role(model, 0, PortStatsModel::BytesUpRole).toDouble(), upAfter);
    QCOMPARE(role(model, 0, PortStatsModel::RateUpRole).toDouble(), rate);
    QCOMPARE(role(model, 0, PortStatsModel::RateDownRole).toDouble(), 2 * rate);
    // A history point is added only by an update with a positive elapsed time.
    QCOMPARE(role(model, 0, PortStatsModel::HistoryUpRole).toList().size(), elapsedMs > 0 ? 1 : 0);
}

void TestLiveFigures::configurationSumsItsPorts()
{
    PortStatsModel model;
    // A fixed time in milliseconds since the epoch. The two failures below are 5 ms apart, which
    // decides which one counts as the last error.
    const qint64 when = 1760000000000;
    model.update(statsData({portEntry(20000, 1, 100, 1000), portEntry(20001, 1, 200, 2000),
                     portEntry(20002, 1, 300, 3000), portEntry(20003, 2, 0, 0)}),
        0);
    // This update comes 1000 ms later. Port 20000 moves 1000 bytes up and port 20002 moves 2000
    // bytes down, so configuration 1 gets rates of 1000 up and 2000 down. Port 20001 fails with
    // kind "balance" and port 20002 is busy with kind "listen".
    model.update(statsData({portEntry(20000, 1, 1100, 1000),
                               portEntry(20001, 1, 200, 2000, "listening", true, "balance used up: no traffic left",
                                   "balance", double(when)),
                               portEntry(20002, 1, 300, 5000, "busy", true,
                                   "cannot listen on port 20002: Address in use", "listen", double(when + 5)),
                               portEntry(20003, 2, 0, 0)},
                     4000, 9000),
        1000);
    // Configuration 1 holds ports 20000 to 20002; port 20003 has index 2 and is left out.
    const QVariantMap first = model.configuration(1);
    QCOMPARE(first["state"].toString(), QString("busy")); // busy outweighs failing
    QCOMPARE(first["ports"].toInt(), 3);
    // Each port reports open 1, so the sum over the three ports is 3.
    QCOMPARE(first["open"].toDouble(), 3.0);
    QCOMPARE(first["rateUp"].toDouble(), 1000.0);
    QCOMPARE(first["rateDown"].toDouble(), 2000.0);
    // The byte totals are the sums of the per-port counters: 1100 + 200 + 300 = 1600 up and 1000 +
    // 2000 + 5000 = 8000 down.
    QCOMPARE(first["bytesUp"].toDouble(), 1600.0);
    QCOMPARE(first["bytesDown"].toDouble(), 8000.0);
    QCOMPARE(first["sessions"].toStringList(), QStringList({"s20000", "s20001", "s20002"}));
    // In the user's words first, each keeping the engine's own.
    const QString listenLine("Port 20002: another program holds it (cannot listen on port 20002: Address in use)");
    QCOMPARE(first["reasons"].toStringList(),
        QStringList({"Port 20001: the traffic balance is used up (balance used up: no traffic left)", listenLine}));
    // The last error is the newest one: port 20002 at when + 5 wins over port 20001 at when.
    QCOMPARE(first["lastError"].toString(), listenLine);
    QCOMPARE(first["lastErrorPort"].toInt(), 20002);
    QCOMPARE(first["lastErrorTime"].toDateTime(), QDateTime::fromMSecsSinceEpoch(when + 5));
    const QVariantMap graph = model.history(1);
    // The single timed update gives one point per series. The peak is the largest value across
    // both series, here 2000.
    QCOMPARE(graph["down"].toList(), QVariantList({2000.0}));
    QCOMPARE(graph["up"].toList(), QVariantList({1000.0}));
    QCOMPARE(graph["peak"].toDouble(), 2000.0);

    const QVariantMap second = model.configuration(2);
    QCOMPARE(second["state"].toString(), QString("serving"));
    QVERIFY(second["reasons"].toStringList().isEmpty());
    QVERIFY(!second["lastErrorTime"].toDateTime().isValid());
    // Asking for an index the engine has not reported gives an empty map, so the state reads as an
    // empty string.
    QCOMPARE(model.configuration(7)["state"].toString(), QString()); // not told of yet
    // Rows are sorted by port, so row 1 is port 20001. It is listening but failing, and the
    // per-port row says "failing", while the configuration shows its gravest state.
    QCOMPARE(role(model, 1, PortStatsModel::StateRole).toString(), QString("failing"));
    // 4000 + 9000, the reply's top-level totals, not the sum of the per-port counters.
    QCOMPARE(model.trafficBytes(), 13000.0);
    // Returns the ports whose failure has the given kind and a time strictly later than the one
    // passed in.
    QCOMPARE(model.portsFailingWith("balance", when - 1), QVector<int>({20001}));
    QVERIFY(model.portsFailingWith("balance", when).isEmpty()); // not newer than that

    // The port listens again: the engine forgets its failure but keeps the time, which is no failure to tell.
    model.update(statsData({portEntry(20000, 1, 1100, 1000), portEntry(20001, 1, 200, 2000),
                     portEntry(20002, 1, 300, 5000, "listening", false, QString(), QString(), double(when + 5)),
                     portEntry(20003, 2, 0, 0)}),
        1000);
    // A time with no failing flag and no error text leaves the configuration with no last error
    // and no reasons.
    QCOMPARE(model.configuration(1)["lastError"].toString(), QString());
    QVERIFY(model.configuration(1)["reasons"].toStringList().isEmpty());
}

void TestLiveFigures::configurationTellsItsGravestPort_data()
{
    // The engine's state of each port of one configuration ("failing" is a listening port whose last connection
    // failed); what the row shows, and what the first port's row of the model says.
    QTest::addColumn<QStringList>("ports");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("firstPort");

    // Each row gives the states of the ports in one configuration, the state the configuration
    // should show, and the state row 0 should show.
    QTest::newRow("a port waits for descriptors") << QStringList{"listening", "waiting"} << "waiting"
                                                  << "serving";
    QTest::newRow("waiting, not another program's") << QStringList{"waiting"} << "waiting"
                                                    << "waiting";
    QTest::newRow("waiting outweighs failing") << QStringList{"failing", "waiting"} << "waiting"
                                               << "failing";
    QTest::newRow("another program's outweighs waiting") << QStringList{"waiting", "busy"} << "busy"
                                                         << "waiting";
    // A state the client does not know is treated as busy, both for the port's row and for its
    // configuration.
    QTest::newRow("a state this client does not know is not listening") << QStringList{"closed"} << "busy"
                                                                        << "busy";
}

void TestLiveFigures::configurationTellsItsGravestPort()
{
    QFETCH(QStringList, ports);
    QFETCH(QString, state);
    QFETCH(QString, firstPort);
    QJsonArray entries;
    for (int i = 0; i < ports.size(); ++i) {
        const bool failing = ports.at(i) == "failing";
        // A "failing" port is sent as listening with the failing flag set. Waiting ports are also
        // flagged failing, with kind "descriptors"; every other port gets kind "listen". The error
        // text names the port, so each reason can be told apart.
        entries.append(portEntry(20000 + i, 1, 0, 0, failing ? "listening" : ports.at(i),
            failing || ports.at(i) == "waiting", QStringLiteral("port %1: %2").arg(20000 + i).arg(ports.at(i)),
            ports.at(i) == "waiting" ? "descriptors" : "listen", 1760000000000.0));
    }
    PortStatsModel model;
    model.update(statsData(entries), 0);
    const QVariantMap row = model.configuration(1);
    QCOMPARE(row["state"].toString(), state);
    QCOMPARE(role(model, 0, PortStatsModel::StateRole).toString(), firstPort);
    // Every port that does not serve gives its reason.
    QCOMPARE(row["reasons"].toStringList().size(), ports.size() - ports.count("listening"));
}

void TestLiveFigures::graphKeepsTheLastMinuteAndStartsAfreshAfterAPause()
{
    PortStatsModel model;
    double bytes = 0;
    model.update(statsData({portEntry(20000, 1, bytes, 0)}), 0);
    // The bytes grow by `second` at each one-second update, so the rate at second s is s. After
    // kHistory + 5 points the oldest five are dropped, and the first point kept is 6.
    for (int second = 1; second <= PortStatsModel::kHistory + 5; ++second) {
        bytes += second;
        model.update(statsData({portEntry(20000, 1, bytes, 0)}), 1000);
    }
    const QVariantList history = role(model, 0, PortStatsModel::HistoryUpRole).toList();
    QCOMPARE(history.size(), PortStatsModel::kHistory);
    QCOMPARE(history.first().toDouble(), 6.0); // the oldest five fell out
    QCOMPARE(history.last().toDouble(), double(PortStatsModel::kHistory + 5));
    // The configuration graph of a configuration with a single port equals that port's own series.
    QCOMPARE(model.history(1)["up"].toList(), history);

    // An elapsed time of 0 starts the history over, leaving it empty.
    model.update(statsData({portEntry(20000, 1, bytes + 50, 0)}), 0);
    QVERIFY(role(model, 0, PortStatsModel::HistoryUpRole).toList().isEmpty());
}

void TestLiveFigures::rowsFollowThePortsWithoutLosingHistory()
{
    PortStatsModel model;
    // The spies count resets, which happen when the set of ports changes, against in-place
    // changes, which happen when only the figures change.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.update(statsData({portEntry(20000, 1, 0, 0), portEntry(20005, 2, 0, 0)}), 0);
    // Same ports as before: one dataChanged signal and no further reset.
    model.update(statsData({portEntry(20000, 1, 10, 0), portEntry(20005, 2, 20, 0)}), 1000);
    QCOMPARE(changes.count(), 1);
    // A port in between, and the engine listing them out of order: rows in port order, history kept by port.
    model.update(statsData({portEntry(20005, 2, 40, 0), portEntry(20003, 3, 0, 0), portEntry(20000, 1, 10, 0)}), 1000);
    QCOMPARE(resets.count(), 2);
    QCOMPARE(model.rowCount(), 3);
    QList<int> order;
    for (int row = 0; row < 3; ++row)
        order << role(model, row, PortStatsModel::PortRole).toInt();
    QCOMPARE(order, QList<int>({20000, 20003, 20005}));
    // Port 20005 had 20 bytes after 1 s (20 - 0), and then 40 - 20 = 20 after another second.
    QCOMPARE(role(model, 2, PortStatsModel::HistoryUpRole).toList(), QVariantList({20.0, 20.0}));
    QCOMPARE(model.configuration(3)["ports"].toInt(), 1);
    // clear() empties the rows and the traffic total.
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.trafficBytes(), 0.0);
}

void TestLiveFigures::pollsOnlyWhileShownAndSignedIn()
{
    engine->answerJson("/getPortStats", statsReply({portEntry(20000, 1, 10, 20)}, 10, 20));
    // With a 1 ms interval, a running timer would send many polls during any wait, so a count of
    // zero shows that no timer is running.
    monitor->setIntervalMs(1);
    // A round trip to the engine that is not a poll: a timer still running would have fired meanwhile.
    QNetworkAccessManager network;
    // Runs the event loop until an unrelated request finishes, giving a live poll timer time to
    // fire.
    const auto roundTrip = [&] {
        QNetworkReply *reply = network.get(QNetworkRequest(QUrl(engine->baseUrl() + "/other")));
        const bool answered = QTest::qWaitFor([reply] { return reply->isFinished(); });
        reply->deleteLater();
        return answered;
    };

    // Shown, but the engine is not running.
    monitor->setShown(true); // signed out: nothing
    QVERIFY(!monitor->isPolling());
    monitor->setShown(false);
    monitor->setEngineRunning(true); // signed in, list not shown
    QVERIFY(roundTrip());
    QCOMPARE(monitor->pollsSent(), 0);
    QCOMPARE(engine->requestCount("/getPortStats"), 0);

    monitor->setShown(true);
    QVERIFY(monitor->isPolling());
    // Three or more requests show repeated polling, not a single request.
    QTRY_VERIFY(engine->requestCount("/getPortStats") >= 3);
    QTRY_COMPARE(monitor->model()->rowCount(), 1);
    // The reply's totals: 10 + 20.
    QCOMPARE(monitor->model()->trafficBytes(), 30.0);

    monitor->setShown(false); // hidden or minimised
    QVERIFY(!monitor->isPolling());
    int sent = monitor->pollsSent();
    QVERIFY(roundTrip());
    QCOMPARE(monitor->pollsSent(), sent);
    QCOMPARE(monitor->model()->rowCount(), 1); // the figures stay for when it is shown again

    monitor->setShown(true);
    QTRY_VERIFY(monitor->pollsSent() > sent);
    // Stopping the engine stops polling and also empties the model, unlike hiding it.
    monitor->setEngineRunning(false); // signed out
    QVERIFY(!monitor->isPolling());
    QCOMPARE(monitor->model()->rowCount(), 0);
    QCOMPARE(monitor->model()->trafficBytes(), 0.0);
    sent = monitor->pollsSent();
    QVERIFY(roundTrip());
    QCOMPARE(monitor->pollsSent(), sent);
    // A test while signed out is refused without asking the engine.
    QSignalSpy tested(monitor.get(), &PortMonitor::portTested);
    // Signal argument 3 is the result map, and it is emitted at once with reason "signedOut".
    monitor->testPort(1, 0);
    QCOMPARE(tested.count(), 1);
    QCOMPARE(tested.last().at(3).toMap()["reason"].toString(), QString("signedOut"));
    QCOMPARE(engine->requestCount("/testPort"), 0);
}

// The rates come from the poller's own replies: each counts from the arrival of the one before, the first has none,
// and the first after a pause has none either, however far the counters moved meanwhile.
void TestLiveFigures::polledRepliesGiveRates()
{
    using Answer = FakeHttpServer::Answer;
    // Each reply carries 1000 bytes more up and 3000 more down than the one before; then the traffic stops.
    for (int i = 0; i < 3; ++i)
        engine->enqueue("/getPortStats", Answer::reply(200, statsReply({portEntry(20000, 1, 1000 * i, 3000 * i)})));
    // Once the three queued replies (0, 1000 and 2000 bytes up) have been used, every poll gets
    // this unchanging answer. The rates therefore go 0 for the first reply, then positive, then 0
    // for good.
    engine->answerJson("/getPortStats", statsReply({portEntry(20000, 1, 2000, 6000)}));
    QList<QPair<double, double>> rates;
    // Records configuration 1's rates each time the figures change. It skips the moments before
    // configuration 1 is known, when the map is empty.
    connect(monitor->model(), &PortStatsModel::figuresChanged, this, [&] {
        const QVariantMap figures = monitor->model()->configuration(1);
        if (!figures.isEmpty())
            rates.append({figures["rateUp"].toDouble(), figures["rateDown"].toDouble()});
    });
    const auto moving = [&rates] {
        return std::count_if(rates.cbegin(), rates.cend(), [](const QPair<double, double> &r) { return r.first > 0; });
    };
    // The rates depend on real arrival times, so the test checks only which rates are zero and
    // that the down rate is three times the up rate.
    monitor->setIntervalMs(20);
    monitor->setEngineRunning(true);
    monitor->setShown(true);
    // Traffic flows, then stops.
    QTRY_VERIFY(moving() >= 2 && rates.constLast() == qMakePair(0.0, 0.0));

    // The first reply has no earlier reply, so it gives no rate.
    QCOMPARE(rates.constFirst(), qMakePair(0.0, 0.0));
    for (const auto &rate : qAsConst(rates))
        QCOMPARE(rate.second, 3 * rate.first);

    monitor->setShown(false);
    rates.clear();
    // The counters jump while the list is hidden. The first reply after showing it again gives no
    // rate, and the unchanging answers after that give zero.
    engine->answerJson("/getPortStats", statsReply({portEntry(20000, 1, 90000, 270000)}));
    monitor->setShown(true);
    QTRY_VERIFY(rates.size() >= 2);
    QCOMPARE(moving(), 0);
}

void TestLiveFigures::silentEngineLeavesNoPortServing()
{
    // Figures of an engine that stopped answering must not keep a port marked as serving.
    engine->answerJson("/getPortStats", statsReply({portEntry(20000, 1, 10, 20)}, 10, 20));
    monitor->setIntervalMs(1);
    monitor->setEngineRunning(true);
    monitor->setShown(true);
    QTRY_COMPARE(monitor->model()->rowCount(), 1);
    // Every poll now fails, and the rows are dropped rather than left showing ports as serving.
    engine->dropConnection("/getPortStats");
    QTRY_COMPARE(monitor->model()->rowCount(), 0);
    QCOMPARE(monitor->model()->trafficBytes(), 0.0);

    // One reply without figures is a blip; the rows stay until several come in a row.
    monitor->takeReply(statsReply({portEntry(20000, 1, 10, 20)}, 10, 20));
    QCOMPARE(monitor->model()->rowCount(), 1);
    // Counting the replies below: a reply with code 0 counts as one without figures, and the good
    // reply after it resets the count. Two bad replies in a row leave the rows, and the third
    // clears them.
    monitor->takeReply(R"({"code":0,"msg":"busy"})");
    monitor->takeReply(statsReply({portEntry(20000, 1, 10, 20)}, 10, 20));
    monitor->takeReply("not json");
    monitor->takeReply("not json");
    QCOMPARE(monitor->model()->rowCount(), 1);
    monitor->takeReply("not json");
    QCOMPARE(monitor->model()->rowCount(), 0);
}

void TestLiveFigures::balanceRefusalIsToldOncePerSignIn()
{
    QSignalSpy told(monitor.get(), &PortMonitor::balanceUsedUp);
    monitor->setEngineRunning(true);
    // The time of this sign-in, which the failure times below are compared against.
    const double now = double(QDateTime::currentMSecsSinceEpoch());
    const auto refused = [&](double at) {
        return statsReply({portEntry(20000, 1, 0, 0, "listening", true, "balance used up: x", "balance", at)});
    };
    // Ten minutes before the sign-in, so this failure is not reported.
    monitor->takeReply(refused(now - 600000)); // an old failure, from before this sign-in
    QCOMPARE(told.count(), 0);
    // A failure of another kind never raises balanceUsedUp.
    monitor->takeReply(
        statsReply({portEntry(20000, 1, 0, 0, "listening", true, "targeting refused", "targeting", now + 1)}));
    QCOMPARE(told.count(), 0);
    // Two balance failures after the sign-in produce a single signal.
    monitor->takeReply(refused(now + 2));
    monitor->takeReply(refused(now + 3));
    QCOMPARE(told.count(), 1);
    // Signing out and back in allows one more signal.
    monitor->setEngineRunning(false);
    monitor->setEngineRunning(true);
    monitor->takeReply(refused(double(QDateTime::currentMSecsSinceEpoch()) + 4));
    QCOMPARE(told.count(), 2);
}

void TestLiveFigures::testPortAsksTheEngineAndReportsItsAnswer_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("ip");
    QTest::newRow("exit") << 200
                          << QByteArray(R"({"code":1,"msg":"","data":{"ok":true,"status":200,"port":20001,)"
                                        R"("ip":"127.64.0.9","country":"US","state":"California","city":"Fresno",)"
                                        R"("session":"ab12","round_trip_ms":41,"error":""}})")
                          << true << ""
                          << ""
                          << "127.64.0.9";
    // The engine answers with code 1, but data.ok is false. The result gets reason "port" and the
    // pool's error text.
    QTest::newRow("pool refusal") << 200
                                  << QByteArray(R"({"code":1,"msg":"","data":{"ok":false,"status":502,"port":20001,)"
                                                R"("error":"balance used up: Traffic balance used up","session":""}})")
                                  << false << "port"
                                  << "balance used up: Traffic balance used up"
                                  << "";
    // Code 0 means the engine refused the request itself. The result gets reason "refused" and
    // carries msg as its error.
    QTest::newRow("engine refusal") << 200
                                    << QByteArray(R"({"code":0,"msg":"There is no configuration with index 4."})")
                                    << false << "refused"
                                    << "There is no configuration with index 4."
                                    << "";
    // A non-200 status whose body has code 0 is also reported as "refused", with msg as the error.
    QTest::newRow("forged request") << 403 << QByteArray(R"({"code":0,"msg":"Refused: Origin"})") << false << "refused"
                                    << "Refused: Origin"
                                    << "";
}

void TestLiveFigures::testPortAsksTheEngineAndReportsItsAnswer()
{
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, ok);
    QFETCH(QString, reason);
    QFETCH(QString, error);
    QFETCH(QString, ip);
    engine->answerJson("/testPort", answer, status);
    monitor->setEngineRunning(true);
    QSignalSpy tested(monitor.get(), &PortMonitor::portTested);
    monitor->testPort(4, 20001);
    // The signal arrives only after the server has answered, so the request it received is
    // available below.
    QVERIFY(tested.wait());
    const FakeHttpServer::Request request = engine->requestsTo("/testPort").constLast();
    QCOMPARE(request.query.queryItemValue("index"), QString("4"));
    QCOMPARE(request.query.queryItemValue("port"), QString("20001"));
    QCOMPARE(request.query.queryItemValue("url", QUrl::FullyDecoded), QString("http://127.0.0.1:18080/ip"));
    // Argument 0 is the configuration index passed in, and argument 2 repeats the ok flag.
    QCOMPARE(tested.last().at(0).toInt(), 4);
    QCOMPARE(tested.last().at(2).toBool(), ok);
    const QVariantMap result = tested.last().at(3).toMap();
    QCOMPARE(result["ok"].toBool(), ok);
    QCOMPARE(result["reason"].toString(), reason);
    QCOMPARE(result["error"].toString(), error);
    QCOMPARE(result["ip"].toString(), ip);
    if (ok) {
        QCOMPARE(result["city"].toString(), QString("Fresno"));
        QCOMPARE(result["session"].toString(), QString("ab12"));
        // The reply's round_trip_ms comes out as roundTripMs in the result map.
        QCOMPARE(result["roundTripMs"].toDouble(), 41.0);
    }
}

void TestLiveFigures::proxyLines_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("form");
    QTest::addColumn<QString>("lines");
    QTest::newRow("one port") << 1 << 0 << "127.0.0.1:20000";
    // Configuration 2 starts at 20001 with a multiply of 3, so it spans 20001 to 20003.
    QTest::newRow("run, http") << 2 << 1 << "http://127.0.0.1:20001\nhttp://127.0.0.1:20002\nhttp://127.0.0.1:20003";
    QTest::newRow("all, socks") << -1 << 2
                                << "socks5h://127.0.0.1:20000\nsocks5h://127.0.0.1:20001\n"
                                   "socks5h://127.0.0.1:20002\nsocks5h://127.0.0.1:20003";
    // An unknown configuration index or an unknown form gives an empty string.
    QTest::newRow("no such configuration") << 9 << 0 << "";
    QTest::newRow("no such form") << 1 << 3 << "";
}

void TestLiveFigures::proxyLines()
{
    QFETCH(int, index);
    QFETCH(int, form);
    QFETCH(QString, lines);
    Contro contro;
    // Each pair is a first port and its multiply; the configurations get indexes 1 and 2.
    const QList<QPair<int, int>> runs{{20000, 1}, {20001, 3}};
    for (int i = 0; i < runs.size(); ++i) {
        auto *item = new ProxyServerInfo;
        item->setIndex(i + 1);
        item->setPort(runs[i].first);
        item->setMultiply(runs[i].second);
        contro.portConfigurations()->appendItem(item);
    }
    QCOMPARE(contro.proxyLines(index, form), lines);
}

QTEST_GUILESS_MAIN(TestLiveFigures)
#include "tst_livefigures.moc"
