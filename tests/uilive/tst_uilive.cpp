#include "contro.h"
#include "enginebridge.h"
#include "portmonitor.h"
#include "portstatsmodel.h"
#include "proxyclient.h"
#include "uitestfixture.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <thread>

using ProxyTest::Client;

// Receives the addresses that the window hands to the desktop.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// The live view of the list, driven as a user would, against the engine that the sign-in starts and the
// stand-in pool: one signed-in session of the demo account for the class, then one of an account without
// balance. Ports are made through the controller, as the port dialog makes them.
class TestUiLive : public UiTestFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void listAtRestShowsNoMarks();
    void trafficMovesRatesAndBytes();
    void testReportsStickyExitAndANewOneAfterSwitch();
    void poolRefusalShowsOnTheRow();
    void busyPortShowsItsReason();
    void pollingStopsWhileTheListCannotBeSeen();
    void portWaitingForDescriptorsShowsItThenListens();
    void usedUpBalanceIsToldOnceWithTheRechargeLink();

private:
    PortMonitor *monitor() const { return contro()->portMonitor(); }
    PortStatsModel *figures() const { return monitor()->model(); }
    QQuickItem *portList() const { return findItem(QStringLiteral("portList")); }
    QObject *rowItem(int index) const;
    QQuickItem *inRow(int index, const QString &name) const { return childNamed(row(index), name); }
    int portOf(int index) const { return rowItem(index) ? rowItem(index)->property("qProxyport").toInt() : 0; }
    int configOf(int index) const { return rowItem(index) ? rowItem(index)->property("qindex").toInt() : 0; }
    QString markState(int index) const;
    QString textIn(int index, const QString &name) const;
    bool createPort(const QString &name, int sessionType, const QString &city = QString());
    bool openRow(int index);
    bool hover(QQuickItem *item);
    void restMouse();
    bool chooseLanguage(bool chinese);
    // Screenshots for people to look at, in both languages.
    void screenshots(const QString &name, const std::function<void()> &prepare = {});
    bool signInAs(const QString &email, const QString &password);
    QByteArray fetchThrough(int port);

    QString echoUrl;
};

QObject *TestUiLive::rowItem(int index) const
{
    QQuickItem *r = row(index);
    return r ? r->property("item").value<QObject *>() : nullptr;
}

QString TestUiLive::markState(int index) const
{
    QQuickItem *mark = inRow(index, QStringLiteral("rowStatus"));
    if (!mark)
        return QStringLiteral("<no mark>");
    return isShown(mark) ? mark->property("portState").toString() : QString();
}

QString TestUiLive::textIn(int index, const QString &name) const
{
    QQuickItem *item = inRow(index, name);
    return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
}

bool TestUiLive::createPort(const QString &name, int sessionType, const QString &city)
{
    QSignalSpy added(contro(), &Contro::addtStatus);
    const int before = contro()->getProxyServerInfo().size();
    contro()->establishProxy(name, QStringLiteral("oru"),
        city.isEmpty() ? QStringLiteral("Random") : QStringLiteral("US"),
        city.isEmpty() ? QStringLiteral("Random") : QStringLiteral("California"),
        city.isEmpty() ? QStringLiteral("Random") : city, sessionType, sessionType == 2 ? 10 : 0,
        QStringLiteral("Common"), 1);
    return waitFor([&] { return !added.isEmpty(); }, 15000) && added.constFirst().at(0).toBool() && waitFor([&] {
        return contro()->getProxyServerInfo().size() == before + 1
            && portList()->property("count").toInt() == before + 1;
    });
}

bool TestUiLive::openRow(int index)
{
    QQuickItem *area = inRow(index, QStringLiteral("rowArea"));
    QQuickItem *details = inRow(index, QStringLiteral("portDetails"));
    if (!area || !details)
        return false;
    if (isShown(details))
        return true;
    // A free spot of the row: between the index and the action icons.
    return click(area, QPointF(100, area->height() / 2)) && waitFor([&] { return isShown(details); });
}

bool TestUiLive::hover(QQuickItem *item)
{
    if (!item || !isShown(item))
        return false;
    QTest::mouseMove(window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    return true;
}

void TestUiLive::restMouse()
{
    // Over the flow banner, where nothing reacts to the pointer. Two moves: the window drops a move to where it
    // last saw the pointer, though a click elsewhere may have left the hover there.
    QTest::mouseMove(window(), QPoint(24, 114));
    QTest::mouseMove(window(), QPoint(20, 110));
}

bool TestUiLive::chooseLanguage(bool chinese)
{
    if (windowProperty("languager").toBool() == chinese)
        return true;
    if (!click(QStringLiteral("languageSelector")))
        return false;
    const QString choice = chinese ? QStringLiteral("chineseRow") : QStringLiteral("englishRow");
    return waitFor([&] { return isShown(findItem(choice)); }) && click(choice)
        && waitFor([&] { return dialogSource().isEmpty() && windowProperty("languager").toBool() == chinese; });
}

void TestUiLive::screenshots(const QString &name, const std::function<void()> &prepare)
{
    for (const bool chinese : {false, true}) {
        QVERIFY(chooseLanguage(chinese));
        restMouse();
        if (prepare)
            prepare();
        // Toasts of earlier steps fade on their own clock.
        QTRY_VERIFY_WITH_TIMEOUT(findItem(QStringLiteral("statusToast"))->opacity() == 0.0, 10000);
        saveScreenshot(name + (chinese ? QStringLiteral("-zh") : QStringLiteral("-en")));
    }
    QVERIFY(chooseLanguage(false));
}

bool TestUiLive::signInAs(const QString &email, const QString &password)
{
    if (dialogSource() != QLatin1String("qrc:/login.qml") && !click(QStringLiteral("loginLink")))
        return false;
    QSignalSpy lists(contro(), &Contro::getAllListProxy);
    return waitFor([&] { return dialogSource() == QLatin1String("qrc:/login.qml"); })
        && typeInto(QStringLiteral("emailInput"), email) && typeInto(QStringLiteral("passwordInput"), password)
        && click(QStringLiteral("signInButton")) && waitFor([&] { return contro()->getIsLogin(); }, 15000)
        && waitFor([&] { return !lists.isEmpty() && lists.constLast().at(0).toBool(); }, 15000);
}

QByteArray TestUiLive::fetchThrough(int port)
{
    Client client(port);
    client.send(
        QStringLiteral("GET %1 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n").arg(echoUrl).toUtf8());
    return client.readResponse();
}

void TestUiLive::initTestCase()
{
    StandInService::Account broke = StandInService::demoAccount();
    broke.userName = QStringLiteral("broke");
    broke.email = QStringLiteral("broke@oru.local");
    broke.balance = 0;
    QVERIFY2(startService({StandInService::demoAccount(), broke}), qPrintable(lastError()));
    echoUrl = QStringLiteral("http://127.0.0.1:%1/ip").arg(service().echoPort());
    // The engine that the sign-in starts reaches the gateway of this service.
    const QString engineDir
        = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/oru-engine");
    QVERIFY(QDir().mkpath(engineDir));
    QFile settings(engineDir + QStringLiteral("/settings.json"));
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write(QJsonDocument(QJsonObject{{"gateway_port", service().gatewayPort()}}).toJson());
    settings.close();
    contro()->portMonitor()->setEchoUrl(echoUrl);

    QVERIFY2(loadWindow(), qPrintable(lastError()));
    QTRY_VERIFY_WITH_TIMEOUT(contro()->getCountryNameList().size() > 1, 15000);
    QVERIFY2(signInThroughCard(), qPrintable(lastError()));
    QVERIFY(createPort(QStringLiteral("rotating"), 1));
    QVERIFY(createPort(QStringLiteral("sticky"), 2));
    QVERIFY(createPort(QStringLiteral("atlantis"), 1, QStringLiteral("Atlantis")));
    QTRY_COMPARE(figures()->rowCount(), 3);
}

void TestUiLive::cleanupTestCase()
{
    if (contro()->getIsLogin())
        contro()->stopS5date();
    unloadWindow();
}

void TestUiLive::listAtRestShowsNoMarks()
{
    restMouse();
    QVERIFY(monitor()->isPolling());
    const int revision = figures()->revision();
    QTRY_VERIFY(figures()->revision() > revision);
    for (int index = 0; index < 3; ++index) {
        QCOMPARE(markState(index), QString());
        QVERIFY(!isShown(inRow(index, QStringLiteral("portDetails"))));
        QVERIFY(!isShown(inRow(index, QStringLiteral("rowDisclosure"))));
        QVERIFY(!isShown(inRow(index, QStringLiteral("rowRate"))));
    }
    screenshots(QStringLiteral("live-list-rest"));
}

void TestUiLive::trafficMovesRatesAndBytes()
{
    QVERIFY(openRow(0));
    QCOMPARE(markState(0), QString("serving")); // an open row tells that it serves
    const int port = portOf(0);
    const int config = configOf(0);
    // A client that keeps asking through the port until the graph has a few seconds of traffic.
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::thread client([&] {
        for (int i = 0; i < 200000 && !stop; ++i) {
            if (fetchThrough(port).startsWith("HTTP/1.1 200"))
                ++answered;
        }
    });
    const auto graphFilled = [&] {
        const QVariantList down = figures()->history(config)["down"].toList();
        int moving = 0;
        for (const QVariant &rate : down)
            moving += rate.toDouble() > 0 ? 1 : 0;
        return moving >= 4;
    };
    const bool filled = waitFor(graphFilled, 30000);
    const QVariantMap live = figures()->configuration(config);
    QString rateText = textIn(0, QStringLiteral("figureRate"));
    // The open row draws what the model holds.
    QQuickItem *graph = inRow(0, QStringLiteral("liveGraph"));
    QVERIFY(graph);
    QTRY_VERIFY(graph->property("peak").toDouble() > 0);
    QVERIFY(graph->property("down").toList().size() >= 4);
    if (filled) {
        screenshots(QStringLiteral("live-row-traffic"));
        rateText = textIn(0, QStringLiteral("figureRate"));
        // The personal center counts what the ports carried since the sign-in.
        screenshots(QStringLiteral("live-personal-center"), [&] {
            if (!isShown(findItem(QStringLiteral("personalCenter"))))
                click(QStringLiteral("userBlock"));
            QTRY_VERIFY(isShown(findItem(QStringLiteral("personalCenter"))));
        });
    }
    // Closed, the row still tells that traffic flows: its rate follows the port.
    bool closedRowRate = false;
    QString closedRateText;
    if (filled && click(inRow(0, QStringLiteral("rowArea")), QPointF(100, 17))
        && waitFor([&] { return !isShown(inRow(0, QStringLiteral("portDetails"))); })) {
        closedRowRate = waitFor([&] { return isShown(inRow(0, QStringLiteral("rowRate"))); }, 10000);
        closedRateText = textIn(0, QStringLiteral("rowRate"));
        restMouse();
        screenshots(QStringLiteral("live-closed-row-traffic"));
    }
    stop = true;
    client.join();
    QVERIFY2(filled, qPrintable(QString::number(answered)));
    QVERIFY(closedRowRate);
    QVERIFY2(closedRateText.endsWith(QLatin1String("/s")) && !closedRateText.startsWith(QLatin1String("0 B")),
        qPrintable(closedRateText));
    // Once nothing moves, the row is as it was at rest.
    QTRY_VERIFY_WITH_TIMEOUT(!isShown(inRow(0, QStringLiteral("rowRate"))), 10000);
    QVERIFY(answered > 0);
    QVERIFY(live["rateDown"].toDouble() > 0);
    QVERIFY(live["bytesDown"].toDouble() > live["bytesUp"].toDouble());
    QVERIFY2(!rateText.contains(QString::fromUtf8("↓ 0 B/s")), qPrintable(rateText));
    QVERIFY(!textIn(0, QStringLiteral("figureBytes")).contains(QString::fromUtf8("↓ 0 B")));
    const QString usage = findItem(QStringLiteral("usageText"))
        ? findItem(QStringLiteral("usageText"))->property("text").toString()
        : QString();
    QVERIFY2(usage.contains(QString::fromUtf8("≈")) && !usage.contains(QString::fromUtf8("≈ 0 B")), qPrintable(usage));
    QVERIFY(figures()->trafficBytes() >= live["bytesDown"].toDouble());
    if (isShown(findItem(QStringLiteral("personalCenter"))))
        QVERIFY(click(QStringLiteral("userBlock")));
    QTRY_VERIFY(!isShown(findItem(QStringLiteral("personalCenter"))));
}

void TestUiLive::testReportsStickyExitAndANewOneAfterSwitch()
{
    QSignalSpy tested(contro(), &Contro::portTested);
    // From the row's menu: the row opens and shows the test.
    QQuickItem *area = inRow(1, QStringLiteral("rowArea"));
    QVERIFY(area);
    QTest::mouseClick(window(), Qt::RightButton, Qt::NoModifier, area->mapToScene(QPointF(100, 17)).toPoint());
    QTRY_VERIFY(isShown(findItem(QStringLiteral("rowMenu"))));
    QVERIFY(click(QStringLiteral("menuTest")));
    QTRY_VERIFY_WITH_TIMEOUT(!tested.isEmpty(), 30000);
    QVariantMap first = tested.last().at(3).toMap();
    QVERIFY2(first["ok"].toBool(), qPrintable(first["error"].toString()));
    const QString ip = first["ip"].toString();
    QVERIFY(ip.startsWith(QLatin1String("127.")) && ip != QLatin1String("127.0.0.1"));
    QVERIFY(!first["session"].toString().isEmpty());
    // The result carries the time it came.
    const QRegularExpression timed(
        QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  Exit %1$").arg(QRegularExpression::escape(ip)));
    QTRY_VERIFY2(timed.match(textIn(1, QStringLiteral("testResult"))).hasMatch(),
        qPrintable(textIn(1, QStringLiteral("testResult"))));
    QVERIFY(textIn(1, QStringLiteral("testDetail")).contains(first["session"].toString()));
    // The exit a client of the port gets is the one the test told.
    QCOMPARE(ProxyTest::bodyOf(fetchThrough(portOf(1)))["ip"].toString(), ip);
    restMouse();
    screenshots(QStringLiteral("live-test-result"));

    QSignalSpy switched(contro(), &Contro::changeStatus);
    QVERIFY(click(inRow(1, QStringLiteral("switchIp"))));
    QTRY_VERIFY(!switched.isEmpty());
    QVERIFY(switched.last().at(0).toBool());
    // The old exit stays readable, but no longer as the port's current one.
    const QString sessionStale = QStringLiteral("Out of date: the exit IP has changed since this test. Test again.");
    QVERIFY(textIn(1, QStringLiteral("testResult")).endsWith(QStringLiteral("Exit %1").arg(ip)));
    QTRY_COMPARE(textIn(1, QStringLiteral("testDetail")), sessionStale);
    restMouse();
    screenshots(QStringLiteral("live-test-stale"));

    QVERIFY(click(inRow(1, QStringLiteral("testPort"))));
    QTRY_VERIFY_WITH_TIMEOUT(tested.size() == 2, 30000);
    const QVariantMap second = tested.last().at(3).toMap();
    QVERIFY(second["ok"].toBool());
    QVERIFY2(second["ip"].toString() != ip, qPrintable(ip));
    QVERIFY(second["session"].toString() != first["session"].toString());
    QTRY_VERIFY(
        textIn(1, QStringLiteral("testResult")).endsWith(QStringLiteral("Exit %1").arg(second["ip"].toString())));
    QVERIFY(textIn(1, QStringLiteral("testDetail")).contains(second["session"].toString()));

    // Other settings for the port: the result of the old ones is out of date as well.
    QObject *item = rowItem(1);
    QVERIFY(item);
    QSignalSpy changed(contro(), &Contro::modifyCnfiguration);
    contro()->apiChangeProxyWay(item->property("qindex").toInt(), item->property("qProxyName").toString(),
        QStringLiteral("oru"), QStringLiteral("Random"), QStringLiteral("Random"), QStringLiteral("Random"), 2,
        item->property("qsessionTime").toInt() + 5, item->property("qregionData").toString(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), 15000);
    QVERIFY(changed.last().at(0).toBool());
    QTRY_COMPARE(textIn(1, QStringLiteral("testDetail")),
        QStringLiteral("Out of date: the port's settings changed since this test. Test again."));
}

void TestUiLive::poolRefusalShowsOnTheRow()
{
    const QByteArray heard = fetchThrough(portOf(2));
    QVERIFY2(heard.startsWith("HTTP/1.1 502") && heard.contains("Unknown city"), heard.constData());
    // The row is closed, yet its mark tells that it fails.
    QVERIFY(!isShown(inRow(2, QStringLiteral("portDetails"))));
    QTRY_COMPARE(markState(2), QString("failing"));
    QVERIFY(hover(inRow(2, QStringLiteral("rowStatus"))));
    QQuickItem *tag = inRow(2, QStringLiteral("statusTag"));
    QTRY_VERIFY(isShown(tag));
    QVERIFY2(tag->property("text").toString().contains(QLatin1String("Unknown city")),
        qPrintable(tag->property("text").toString()));
    screenshots(QStringLiteral("live-failing-port"), [&] { hover(inRow(2, QStringLiteral("rowStatus"))); });
    // The test tells the same as the client heard.
    QSignalSpy tested(contro(), &Contro::portTested);
    restMouse();
    QVERIFY(openRow(2));
    QVERIFY(click(inRow(2, QStringLiteral("testPort"))));
    QTRY_VERIFY_WITH_TIMEOUT(!tested.isEmpty(), 30000);
    const QVariantMap result = tested.last().at(3).toMap();
    QVERIFY(!result["ok"].toBool());
    QCOMPARE(result["status"].toInt(), 502);
    const QByteArray body = heard.mid(heard.indexOf("\r\n\r\n") + 4);
    QCOMPARE(result["error"].toString(), QString::fromUtf8(body.left(body.indexOf('\n')).trimmed()));
    QTRY_VERIFY(textIn(2, QStringLiteral("testResult")).contains(QLatin1String("  Failed (502): ")));
    QVERIFY(textIn(2, QStringLiteral("figureError")).contains(QLatin1String("Unknown city")));
    QVERIFY(openRow(2) && click(inRow(2, QStringLiteral("rowArea")), QPointF(100, 17)));
}

void TestUiLive::busyPortShowsItsReason()
{
    const int port = portOf(0);
    contro()->stopS5date();
    contro()->engineBridge()->waitUntilStopped();
    // Another program takes the port while the engine is away.
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    // The traffic test left closed connections of the port behind (TIME_WAIT); a listener may still take it.
    const int yes = 1;
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    QVERIFY(::bind(holder, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(holder, 4) == 0);
    QVERIFY(contro()->startExternalExe());
    QTRY_COMPARE_WITH_TIMEOUT(markState(0), QString("busy"), 15000);
    QCOMPARE(markState(1), QString("serving")); // the others serve as before (this one is open)
    QVERIFY(hover(inRow(0, QStringLiteral("rowStatus"))));
    QQuickItem *tag = inRow(0, QStringLiteral("statusTag"));
    QTRY_VERIFY(isShown(tag));
    const QString engineText = QStringLiteral("cannot listen on port %1: ").arg(port);
    QVERIFY2(tag->property("text").toString().contains(
                 QStringLiteral("\nPort %1: another program holds it (%2").arg(port).arg(engineText)),
        qPrintable(tag->property("text").toString()));
    screenshots(QStringLiteral("live-busy-port"), [&] { hover(inRow(0, QStringLiteral("rowStatus"))); });

    // In Chinese: the heading, then the port's cause in the user's words, with the engine's text kept for support.
    struct Language {
        bool chinese;
        QString heading, line;
    };
    const QList<Language> languages{
        {false, QStringLiteral("Busy: another program holds the port\n"),
            QStringLiteral("Port %1: another program holds it (%2").arg(port).arg(engineText)},
        {true, QString::fromUtf8("被佔用：另一個程序佔用了該端口\n"),
            QString::fromUtf8("端口 %1：另一個程序佔用了該端口（%2").arg(port).arg(engineText)},
    };
    for (const Language &language : languages) {
        QVERIFY(chooseLanguage(language.chinese));
        QVERIFY(hover(inRow(0, QStringLiteral("rowStatus"))));
        QTRY_VERIFY(isShown(tag));
        const QString said = tag->property("text").toString();
        QVERIFY2(said.startsWith(language.heading + language.line)
                && said.endsWith(QString::fromUtf8(language.chinese ? "）" : ")")),
            qPrintable(said));
    }
    QVERIFY(chooseLanguage(false));

    // The opened row's "Last error" says the same, cut short, and whole in the tag over it.
    restMouse();
    QVERIFY(openRow(0));
    QQuickItem *lastError = inRow(0, QStringLiteral("figureError"));
    QVERIFY(lastError);
    QObject *wholeText = findObject(QStringLiteral("wholeTextTip"));
    QVERIFY(wholeText);
    const auto restOnLastError = [&] {
        QTest::mouseMove(
            window(), lastError->mapToScene(QPointF(lastError->width() - 10, lastError->height() / 2)).toPoint());
        return waitFor([&] { return wholeText->property("opened").toBool(); });
    };
    for (const Language &language : languages) {
        QVERIFY(chooseLanguage(language.chinese));
        QTRY_VERIFY2(lastError->property("text").toString().contains(language.line),
            qPrintable(lastError->property("text").toString()));
        QVERIFY(lastError->property("truncated").toBool());
        restMouse();
        QVERIFY(restOnLastError());
        QCOMPARE(findObject(QStringLiteral("wholeTextTipText"))->property("text").toString(),
            lastError->property("text").toString());
    }
    screenshots(QStringLiteral("live-busy-port-last-error"), [&] { QVERIFY(restOnLastError()); });
    restMouse();
    QVERIFY(click(inRow(0, QStringLiteral("rowArea")), QPointF(100, 17)));
    QTRY_VERIFY(!isShown(inRow(0, QStringLiteral("portDetails"))));
    ::close(holder);
}

void TestUiLive::pollingStopsWhileTheListCannotBeSeen()
{
    QTRY_VERIFY(monitor()->isPolling());
    // A round trip to the engine that is no poll: any poll meanwhile would count.
    const auto roundTrip = [&] {
        QSignalSpy lists(contro(), &Contro::getAllListProxy);
        contro()->getLineListForAutoProxy();
        return waitFor([&] { return !lists.isEmpty(); });
    };
    struct Step {
        const char *what;
        std::function<void()> hide, show;
    };
    const QList<Step> steps{
        {"hidden", [&] { window()->hide(); }, [&] { window()->show(); }},
        {"minimised", [&] { window()->showMinimized(); }, [&] { window()->showNormal(); }},
        {"another page", [&] { click(QStringLiteral("examplesButton")); },
            [&] { QMetaObject::invokeMethod(window(), "showListPage"); }},
    };
    for (const Step &step : steps) {
        step.hide();
        QTRY_VERIFY2(!monitor()->isPolling(), step.what);
        // The offscreen platform settles a minimised window's state in a few steps.
        QVERIFY(roundTrip());
        QTRY_VERIFY2(!monitor()->isPolling(), step.what);
        const int sent = monitor()->pollsSent();
        QVERIFY(roundTrip());
        QVERIFY(roundTrip());
        QVERIFY2(monitor()->pollsSent() == sent,
            qPrintable(QStringLiteral("%1: visibility %2").arg(step.what).arg(int(window()->visibility()))));
        step.show();
        QTRY_VERIFY2(monitor()->isPolling(), step.what);
        QTRY_VERIFY2(monitor()->pollsSent() > sent, step.what);
    }
    QVERIFY(QTest::qWaitForWindowExposed(window()));
}

void TestUiLive::portWaitingForDescriptorsShowsItThenListens()
{
    // The engine runs in this process: the test takes every free descriptor while a new row is saved, so its ports
    // have none to listen with. The timed retry is put off, so that the window shows the wait; a connection that
    // closes then lets them listen.
    const QString settingsPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/oru-engine/settings.json");
    const auto writeSettings = [&](const QJsonObject &extra) {
        QJsonObject settings{{"gateway_port", service().gatewayPort()}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            settings.insert(it.key(), it.value());
        QFile file(settingsPath);
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(settings).toJson()) > 0;
    };
    QVERIFY(writeSettings({{"descriptor_retry_seconds", 3600}}));
    contro()->stopS5date();
    contro()->engineBridge()->waitUntilStopped();
    QVERIFY(contro()->startExternalExe());
    QTRY_COMPARE_WITH_TIMEOUT(markState(0), QString(), 15000); // the port of the busy test listens again
    const int rows = contro()->getProxyServerInfo().size();

    ProxyTest::ScarceDescriptors scarce(12);
    QVERIFY(scarce.full());
    QSignalSpy added(contro(), &Contro::addtStatus);
    contro()->establishProxy(QStringLiteral("scarce"), QStringLiteral("oru"), QStringLiteral("Random"),
        QStringLiteral("Random"), QStringLiteral("Random"), 1, 0, QStringLiteral("Common"), 40);
    const bool answered = waitFor([&] { return !added.isEmpty(); }, 15000);
    scarce.release();
    QVERIFY(answered);
    QVERIFY(added.constFirst().at(0).toBool());
    QTRY_COMPARE(contro()->getProxyServerInfo().size(), rows + 1);
    QTRY_COMPARE_WITH_TIMEOUT(markState(rows), QString("waiting"), 15000);
    QVERIFY(hover(inRow(rows, QStringLiteral("rowStatus"))));
    QQuickItem *tag = inRow(rows, QStringLiteral("statusTag"));
    QTRY_VERIFY(isShown(tag));
    QVERIFY2(tag->property("text").toString().contains(QStringLiteral("waits for file descriptors")),
        qPrintable(tag->property("text").toString()));
    QVERIFY(!tag->property("text").toString().contains(QStringLiteral("another program")));
    screenshots(QStringLiteral("live-waiting-port"), [&] { hover(inRow(rows, QStringLiteral("rowStatus"))); });
    restMouse();

    // A connection through another port closes: the waiting ports listen by themselves.
    QVERIFY(fetchThrough(portOf(0)).startsWith("HTTP/1.1 200"));
    const auto reasons
        = [&] { return figures()->configuration(configOf(rows)).value("reasons").toStringList().join("; "); };
    const auto allListen = [&] {
        for (int port = portOf(rows); port < portOf(rows) + 40; ++port) {
            const auto *figures = this->figures()->port(port);
            if (!figures || figures->busy || figures->waiting)
                return false;
        }
        return true;
    };
    // (A port that listened while descriptors were short may have dropped a connection meanwhile, and shows that
    // until the pool carries its next one: the row may say "failing", never "waiting" or "busy".)
    QTRY_VERIFY2_WITH_TIMEOUT(allListen(), qPrintable(markState(rows) + ": " + reasons()), 15000);
    QVERIFY(markState(rows) != QLatin1String("waiting") && markState(rows) != QLatin1String("busy"));
    QVERIFY(fetchThrough(portOf(rows) + 39).startsWith("HTTP/1.1 200"));

    QSignalSpy deleted(contro(), &Contro::delectListStatus);
    contro()->deleteProxy(configOf(rows), false);
    QTRY_VERIFY(!deleted.isEmpty());
    contro()->getLineListForAutoProxy();
    QTRY_COMPARE(contro()->getProxyServerInfo().size(), rows);
    QVERIFY(writeSettings({}));
}

void TestUiLive::usedUpBalanceIsToldOnceWithTheRechargeLink()
{
    // Sign out: no figures, no polling.
    if (!isShown(findItem(QStringLiteral("exitRow"))))
        QVERIFY(click(QStringLiteral("userBlock")));
    QTRY_VERIFY(isShown(findItem(QStringLiteral("exitRow"))));
    QVERIFY(click(QStringLiteral("exitRow")));
    QTRY_VERIFY(!monitor()->isPolling());
    QCOMPARE(figures()->rowCount(), 0);
    QTRY_VERIFY(!contro()->getIsLogin());
    contro()->engineBridge()->waitUntilStopped();

    QVERIFY(signInAs(QStringLiteral("broke@oru.local"), StandInService::demoAccount().password));
    QVERIFY(createPort(QStringLiteral("no balance"), 1));
    QTRY_VERIFY(monitor()->isPolling());
    QQuickItem *notice = findItem(QStringLiteral("balanceNotice"));
    QVERIFY(notice && !isShown(notice));
    const QByteArray heard = fetchThrough(portOf(0));
    QVERIFY2(heard.startsWith("HTTP/1.1 502") && heard.contains("balance used up"), heard.constData());
    QTRY_VERIFY_WITH_TIMEOUT(isShown(notice), 15000);
    QCOMPARE(markState(0), QString("failing"));
    screenshots(QStringLiteral("live-balance-notice"));

    QVERIFY(click(QStringLiteral("balanceNoticeLater")));
    QVERIFY(!isShown(notice));
    // Refused again: the row says so, the notice stays closed for this sign-in.
    QVERIFY(fetchThrough(portOf(0)).startsWith("HTTP/1.1 502"));
    QTRY_VERIFY(figures()->port(portOf(0)) && figures()->port(portOf(0))->failures >= 2);
    QVERIFY(!isShown(notice));

    // The notice's button opens the recharge page that the sign-in named.
    UrlSink sink;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
    notice->setVisible(true);
    QVERIFY(click(QStringLiteral("balanceNoticeRecharge")));
    QTRY_COMPARE(sink.opened.size(), 1);
    QCOMPARE(sink.opened.constFirst().toString(), contro()->getRechargeUrl());
    QVERIFY(!contro()->getRechargeUrl().isEmpty());
    QVERIFY(!isShown(notice));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

QTEST_MAIN(TestUiLive)
#include "tst_uilive.moc"
