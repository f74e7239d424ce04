/*
 * Exercises a Contro controller in two ways: its portConfigurations reply handlers are fed JSON
 * fixtures or built replies directly, and its request methods are aimed at a FakeHttpServer that
 * plays the local engine on the controller's engine port. init builds a fresh controller with four
 * fixed pool hosts before every test, and cleanup drops both controller and server, so no test
 * sees another's state. Outcomes are read from the controller's signals through QSignalSpy, from
 * the requests the server recorded, and from log lines caught by LogCapture. Asynchronous steps
 * are awaited by spinning the event loop until the expected signal or request arrives or a spy's
 * wait times out.
 */
#include "accountsession.h"
#include "contro.h"
#include "enginebridge.h"
#include "fakehttpserver.h"
#include "logcapture.h"
#include "portconfigurations.h"
#include "proxyserverinfo.h"
#include "testenvironment.h"

#include <QDesktopServices>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace
{

// The "na.", "as." and "eu." prefixes are what the prefix rule in configListLabels reads. The
// region labels NA, AS and EU resolve to these three hosts when a configuration is sent.
const QString commonHost = QStringLiteral("pool.test");
const QString usHost = QStringLiteral("na.pool.test");
const QString sgHost = QStringLiteral("as.pool.test");
const QString deHost = QStringLiteral("eu.pool.test");

// QFINDTESTDATA looks the fixture up beside the test source. A missing file stops the whole run
// through qFatal, while unparsable content yields an empty object.
QJsonObject fixtureObject(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("../data/proxyports/") + name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A detail-list reply with one record per pool host; the first record's gateway address is firstUrl.
QJsonObject detailReply(const QStringList &poolHosts, const QString &firstUrl = QStringLiteral("pool.test:7777"))
{
    // For example, detailReply({commonHost, usHost}, "a:8001:c") gives record 1 named p1 on
    // pool.test with address a:8001:c, and record 2 named p2 on na.pool.test with
    // na.pool.test:7777. Both sit inside a reply whose code 1 marks success.
    QJsonArray proxies;
    for (int i = 0; i < poolHosts.size(); ++i) {
        proxies.append(QJsonObject{{"index", i + 1}, {"name", QStringLiteral("p%1").arg(i + 1)},
            {"proxy_server_region", poolHosts.at(i)}, {"proxy_url", i == 0 ? firstUrl : poolHosts.at(i) + ":7777"}});
    }
    return QJsonObject{{"code", 1}, {"msg", ""}, {"data", QJsonObject{{"contact", QJsonObject{{"proxies", proxies}}}}}};
}

// Emissions caught before the call count, so it returns at once when the spy already holds n. It
// fails as soon as one wait passes with no new emission.
bool waitForCount(QSignalSpy &spy, int n)
{
    while (spy.count() < n) {
        if (!spy.wait())
            return false;
    }
    return true;
}

// Decodes "config" as a form-urlencoded reader does, which takes "+" for a space.
QJsonObject configOf(const FakeHttpServer::Request &request)
{
    // The query is read still encoded, so a "+" typed by the user stays "%2B" and only a bare "+"
    // becomes a space before decoding. userTextReachesEngineIntact depends on this.
    QString raw = request.query.query(QUrl::FullyEncoded);
    raw.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QJsonDocument::fromJson(QUrlQuery(raw).queryItemValue(QStringLiteral("config"), QUrl::FullyDecoded).toUtf8())
        .object();
}

} // namespace

// Receives the URLs that the controller hands to the desktop.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Reached by name through QDesktopServices::setUrlHandler, so it must stay a slot taking a
    // const QUrl reference.
    void open(const QUrl &url) { opened.append(url); }
};

class TestProxyPorts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Reply handlers fed with fixture replies.
    void detailListFillsItems();
    void gatewayPortRule_data();
    void gatewayPortRule();
    void detailListFailureKeepsItems();
    void refreshKeepsPreviousItemsAlive();
    void configListLabels_data();
    void configListLabels();
    void configListEdgeCases();
    void statusReplies_data();
    void statusReplies();
    void processJsonRejects_data();
    void processJsonRejects();
    void copyAmend_data();
    void copyAmend();
    void jumpUrl();

    // Requests to a scripted engine.
    void areaAndRegionRules_data();
    void areaAndRegionRules();
    void exactConfigText();
    void zoneDefault();
    void userTextReachesEngineIntact();
    void deleteTexts();
    void sessionAndExtract();
    void duplicateNames_data();
    void duplicateNames();
    void engineFailureMessageReachesScene();
    void listsRoutedToTheirHandlers();
    void processJsonSendsOnlyProxies();
    void processJsonEmptyDocument();
    void processJsonHeldBackWhenListChanged();
    void detailListRetriedWhileEngineStarts();
    void detailListReportsNetworkError();

private:
    void makeController();
    // Serves the local engine API on the controller's engine port.
    bool startEngineServer();
    FakeHttpServer::Request nextRequest(const QString &path);

    std::unique_ptr<Contro> contro;
    std::unique_ptr<FakeHttpServer> engine;
};

void TestProxyPorts::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
}

void TestProxyPorts::makeController()
{
    // Each call replaces the controller, and with it the engine port the server must listen on.
    contro = std::make_unique<Contro>();
    // Matches the LocalHost address that startEngineServer listens on.
    contro->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    // In the order of PoolHosts: common, de, sg, us.
    contro->accountSession()->setPoolHosts({commonHost, deHost, sgHost, usHost});
}

void TestProxyPorts::init()
{
    makeController();
}

void TestProxyPorts::cleanup()
{
    contro.reset();
    engine.reset();
}

bool TestProxyPorts::startEngineServer()
{
    engine = std::make_unique<FakeHttpServer>();
    // The engine port is drawn per controller; another process may hold it, so draw again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A failed listen makes a new controller and tries its port. A test must therefore start
        // the server before setting anything else up on contro, or the new controller would
        // discard that setup. Twenty failures in a row give up.
        if (engine->listen(QHostAddress::LocalHost, contro->getportNumber().toUShort()))
            return true;
        makeController();
    }
    return false;
}

FakeHttpServer::Request TestProxyPorts::nextRequest(const QString &path)
{
    // The count is taken before waiting, so the request must arrive after this call; one already
    // counted would make the loop wait for another. Requests to other paths wake the spy but do
    // not end the loop. On timeout a default Request comes back, and the test's own comparisons
    // then fail.
    const int before = engine->requestCount(path);
    QSignalSpy seen(engine.get(), &FakeHttpServer::requestReceived);
    while (engine->requestCount(path) == before) {
        if (!seen.wait())
            return {};
    }
    return engine->requestsTo(path).last();
}

void TestProxyPorts::detailListFillsItems()
{
    // Exactly one status emission is expected, true with an empty message.
    QSignalSpy status(contro.get(), &Contro::getAllListProxy);
    LogCapture log;
    contro->portConfigurations()->handleListReply(fixtureObject(QStringLiteral("detaillist.json")));

    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), true);
    QCOMPARE(status.first().at(1).toString(), QString());
    const QList<QObject *> items = contro->getProxyServerInfo();
    QCOMPARE(items.size(), 2);

    auto *full = qobject_cast<ProxyServerInfo *>(items.at(0));
    QVERIFY(full);
    // The first item takes its fields from the fixture's full record: index 4, port 10000, pool
    // host na.pool.test and the rest.
    QCOMPARE(full->index(), 4);
    QCOMPARE(full->zone(), QStringLiteral("isp"));
    QCOMPARE(full->port(), 10000);
    QCOMPARE(full->proxyName(), QStringLiteral("home"));
    QCOMPARE(full->poolHost(), usHost);
    QCOMPARE(full->poolUrl(), QStringLiteral("na.pool.test:7777"));
    QCOMPARE(full->multiply(), 3);
    QCOMPARE(full->sessionTime(), 12);
    QCOMPARE(full->country(), QStringLiteral("US"));
    QCOMPARE(full->state(), QStringLiteral("Texas"));
    QCOMPARE(full->city(), QString());
    // The region text joins country and state with a dash and leaves out the empty city.
    QCOMPARE(full->region(), QStringLiteral("US-Texas"));
    QCOMPARE(full->sessionType(), 2);

    // Missing keys read as 0 and empty texts.
    auto *bare = qobject_cast<ProxyServerInfo *>(items.at(1));
    QVERIFY(bare);
    QCOMPARE(bare->proxyName(), QStringLiteral("bare"));
    QCOMPARE(bare->index(), 0);
    QCOMPARE(bare->port(), 0);
    QCOMPARE(bare->multiply(), 0);
    QCOMPARE(bare->sessionTime(), 0);
    QCOMPARE(bare->sessionType(), 0);
    QCOMPARE(bare->zone(), QString());
    QCOMPARE(bare->poolUrl(), QString());
    // With no area given, the region reads "Random".
    QCOMPARE(bare->region(), QStringLiteral("Random"));

    // The gateway port is the part after the colon of the first record's proxy_url, here
    // na.pool.test:7777.
    QCOMPARE(contro->portConfigurations()->gatewayPort(), QStringLiteral("7777"));
    // The handler logs the port under a fixed prefix, matched here as is.
    QVERIFY(log.contains(QStringLiteral("提取的端口号:")));
}

void TestProxyPorts::gatewayPortRule_data()
{
    QTest::addColumn<QString>("firstUrl");
    QTest::addColumn<QString>("gateway");

    // The port is the second colon-separated part of the first record's address: "a:8001:c" gives
    // "8001" and a trailing colon gives an empty port. An address with no colon, including an
    // empty one, leaves the port from the previous reply.
    QTest::newRow("host and port") << "pool.test:8000"
                                   << "8000";
    QTest::newRow("no colon keeps the old port") << "pool.test"
                                                 << "7777";
    QTest::newRow("empty keeps the old port") << ""
                                              << "7777";
    QTest::newRow("second part of three") << "a:8001:c"
                                          << "8001";
    QTest::newRow("trailing colon gives an empty port") << "pool.test:"
                                                        << "";
}

void TestProxyPorts::gatewayPortRule()
{
    QFETCH(QString, firstUrl);
    QFETCH(QString, gateway);
    // The first reply sets the port to 7777, so rows without a colon can show that it is kept.
    contro->portConfigurations()->handleListReply(detailReply({commonHost}, QStringLiteral("pool.test:7777")));
    contro->portConfigurations()->handleListReply(detailReply({commonHost, usHost}, firstUrl));
    QCOMPARE(contro->portConfigurations()->gatewayPort(), gateway);
}

void TestProxyPorts::detailListFailureKeepsItems()
{
    contro->portConfigurations()->handleListReply(fixtureObject(QStringLiteral("detaillist.json")));
    const QList<QObject *> before = contro->getProxyServerInfo();
    QSignalSpy status(contro.get(), &Contro::getAllListProxy);

    // Code 0 is a failure. The status carries the message, while the item list (compared object
    // for object) and the gateway port stay as they were.
    contro->portConfigurations()->handleListReply(QJsonObject{{"code", 0}, {"msg", "engine busy"}});

    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), false);
    QCOMPARE(status.first().at(1).toString(), QStringLiteral("engine busy"));
    QCOMPARE(contro->getProxyServerInfo(), before);
    QCOMPARE(contro->portConfigurations()->gatewayPort(), QStringLiteral("7777"));
}

void TestProxyPorts::refreshKeepsPreviousItemsAlive()
{
    contro->portConfigurations()->handleListReply(detailReply({commonHost}));
    // QPointer turns null when its item is deleted, and flushing DeferredDelete events carries out
    // any pending deleteLater.
    QPointer<QObject> first = contro->getProxyServerInfo().first();
    contro->portConfigurations()->handleListReply(detailReply({usHost}));
    QPointer<QObject> second = contro->getProxyServerInfo().first();

    // The scene may still show the list it read before the refresh.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!first.isNull());
    // The item's qregionData property holds the pool host of its record.
    QCOMPARE(first->property("qregionData").toString(), commonHost);

    // By the next refresh it has read the newer list, so the oldest one is released rather than leaked.
    contro->portConfigurations()->handleListReply(detailReply({sgHost}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QVERIFY(!second.isNull());
}

void TestProxyPorts::configListLabels_data()
{
    // The sign-in's hosts are set to addresses in the order common, de, sg, us, and an address
    // maps to Common, EU, AS or NA by its place. A ":7777" suffix is ignored, and an unknown
    // address falls back to Common. Other names use the case-sensitive "eu.", "as.", "na." prefix,
    // and anything else, empty included, is Common.
    QTest::addColumn<QString>("poolHost");
    QTest::addColumn<QString>("label");

    // The sign-in's hosts are addresses here: their region comes from the sign-in, not from their letters.
    QTest::newRow("common address") << "127.0.7.1"
                                    << "Common";
    QTest::newRow("North America address") << "127.0.7.4"
                                           << "NA";
    QTest::newRow("Asia address") << "127.0.7.3"
                                  << "AS";
    QTest::newRow("Europe address") << "127.0.7.2"
                                    << "EU";
    QTest::newRow("address with the gateway port") << "127.0.7.4:7777"
                                                   << "NA";
    QTest::newRow("foreign address") << "127.0.9.9"
                                     << "Common";
    // Names that are none of them keep the prefix rule.
    QTest::newRow("eu") << "eu.pool.test"
                        << "EU";
    QTest::newRow("as") << "as.pool.test"
                        << "AS";
    QTest::newRow("na") << "na.pool.test"
                        << "NA";
    QTest::newRow("other") << "pool.test"
                           << "Common";
    QTest::newRow("empty") << ""
                           << "Common";
    QTest::newRow("prefix test is case-sensitive") << "EU.pool.test"
                                                   << "Common";
}

void TestProxyPorts::configListLabels()
{
    QFETCH(QString, poolHost);
    QFETCH(QString, label);

    contro->accountSession()->setPoolHosts({QStringLiteral("127.0.7.1"), QStringLiteral("127.0.7.2"),
        QStringLiteral("127.0.7.3"), QStringLiteral("127.0.7.4")});
    // One port item for three records, of another pool: each record is labelled by its own pool host.
    contro->portConfigurations()->handleListReply(detailReply({sgHost}));
    QSignalSpy ready(contro.get(), &Contro::jsonDataReady);
    QJsonObject reply = fixtureObject(QStringLiteral("configlist.json"));
    QJsonObject data = reply.value("data").toObject();
    QJsonObject contact = data.value("contact").toObject();
    QJsonArray records = contact.value("proxies").toArray();
    // Only the third record's host is changed. The first two keep the fixture's hosts, labelled EU
    // and Common.
    QJsonObject last = records.at(2).toObject();
    last.insert("proxy_server_region", poolHost);
    records.replace(2, last);
    contact.insert("proxies", records);
    data.insert("contact", contact);
    reply.insert("data", data);
    contro->portConfigurations()->handleDocumentReply(reply);

    QCOMPARE(ready.count(), 1);
    const QString text = ready.first().at(0).toString();
    const QJsonObject shown = QJsonDocument::fromJson(text.toUtf8()).object();
    // The emitted text is indented JSON: parsing and re-indenting it gives the same text.
    QCOMPARE(text, QString::fromUtf8(QJsonDocument(shown).toJson(QJsonDocument::Indented)));
    QCOMPARE(shown.value("account").toString(), QStringLiteral("demo"));
    const QJsonArray proxies = shown.value("proxies").toArray();
    QCOMPARE(proxies.size(), 3);
    QCOMPARE(proxies.at(0).toObject().value("region").toString(), QStringLiteral("EU"));
    QCOMPARE(proxies.at(1).toObject().value("region").toString(), QStringLiteral("Common"));
    QCOMPARE(proxies.at(2).toObject().value("region").toString(), label);
    // The region labels live only in the emitted text; the snapshot keeps the engine's data object
    // unchanged.
    QCOMPARE(proxies.at(2).toObject().value("name").toString(), QStringLiteral("spare"));

    // The snapshot is the engine's document as received.
    QCOMPARE(contro->portConfigurations()->document(), reply.value("data").toObject());
}

void TestProxyPorts::configListEdgeCases()
{
    QSignalSpy ready(contro.get(), &Contro::jsonDataReady);
    contro->portConfigurations()->handleDocumentReply(fixtureObject(QStringLiteral("configlist.json")));
    // Without a detail list handled first, the handler still emits once, but with an empty text.
    QCOMPARE(ready.count(), 1);
    QCOMPARE(ready.first().at(0).toString(), QString());

    // A failure leaves the snapshot as it was and tells the page nothing.
    const QJsonObject snapshot = contro->portConfigurations()->document();
    contro->portConfigurations()->handleDocumentReply(
        QJsonObject{{"code", 0}, {"msg", "no"}, {"data", QJsonObject{{"x", 1}}}});
    QCOMPARE(ready.count(), 1);
    QCOMPARE(contro->portConfigurations()->document(), snapshot);
}

void TestProxyPorts::statusReplies_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<bool>("status");
    QTest::addColumn<QString>("message");

    // Among these shapes only code 1 counts as success, and its message is dropped. A missing code
    // fails with the message, and code 3 without a message fails with an empty one.
    const QJsonObject ok{{"code", 1}, {"msg", "ignored"}};
    const QJsonObject refused{{"code", 0}, {"msg", "unknown index 9"}};
    const QJsonObject noCode{{"msg", "broken"}};
    const QJsonObject noMessage{{"code", 3}};
    // Each of the four handlers gets the same four rows, with names such as "add success".
    for (const char *operation : {"add", "change", "delete", "session"}) {
        const QByteArray name(operation);
        QTest::newRow(name + " success") << QString::fromLatin1(operation) << ok << true << "";
        QTest::newRow(name + " failure") << QString::fromLatin1(operation) << refused << false << "unknown index 9";
        QTest::newRow(name + " missing code") << QString::fromLatin1(operation) << noCode << false << "broken";
        QTest::newRow(name + " missing message") << QString::fromLatin1(operation) << noMessage << false << "";
    }
}

void TestProxyPorts::statusReplies()
{
    QFETCH(QString, operation);
    QFETCH(QJsonObject, reply);
    QFETCH(bool, status);
    QFETCH(QString, message);

    // The lambdas capture reply by reference, which holds because deal runs before this function
    // returns.
    std::unique_ptr<QSignalSpy> spy;
    std::function<void()> deal;
    if (operation == "add") {
        spy = std::make_unique<QSignalSpy>(contro.get(), &Contro::addtStatus);
        deal = [&] { contro->portConfigurations()->handleAddReply(reply); };
    } else if (operation == "change") {
        spy = std::make_unique<QSignalSpy>(contro.get(), &Contro::modifyCnfiguration);
        deal = [&] { contro->portConfigurations()->handleChangeReply(reply); };
    } else if (operation == "delete") {
        spy = std::make_unique<QSignalSpy>(contro.get(), &Contro::delectListStatus);
        deal = [&] { contro->portConfigurations()->handleRemoveReply(reply); };
    } else {
        spy = std::make_unique<QSignalSpy>(contro.get(), &Contro::changeStatus);
        deal = [&] { contro->portConfigurations()->handleSwitchReply(reply); };
    }
    deal();
    QCOMPARE(spy->count(), 1);
    QCOMPARE(spy->first().at(0).toBool(), status);
    QCOMPARE(spy->first().at(1).toString(), message);
}

void TestProxyPorts::processJsonRejects_data()
{
    QTest::addColumn<bool>("withItems");
    QTest::addColumn<QString>("text");

    // The first two rows differ in withItems: even valid text is refused while no detail list has
    // been handled. Every row must give modifyCnfiguration(false, "JSON format error").
    QTest::newRow("not JSON") << true << "{\"proxies\": [";
    QTest::newRow("valid JSON before any list") << false << "{\"proxies\": []}";
    // Both would otherwise reach the engine as an empty list and remove every configuration.
    QTest::newRow("array root") << true << "[{\"name\": \"a\"}]";
    QTest::newRow("proxies not an array") << true << "{\"proxies\": {\"name\": \"a\"}}";
}

void TestProxyPorts::processJsonRejects()
{
    QFETCH(bool, withItems);
    QFETCH(QString, text);
    // The server starts first because starting it may replace contro.
    QVERIFY(startEngineServer());
    if (withItems)
        contro->portConfigurations()->handleListReply(detailReply({commonHost}));
    QSignalSpy result(contro.get(), &Contro::modifyCnfiguration);

    contro->processJson(text);
    QCOMPARE(result.count(), 1);
    QCOMPARE(result.first().at(0).toBool(), false);
    QCOMPARE(result.first().at(1).toString(), QStringLiteral("JSON format error"));

    // Nothing was sent: the next request is the first one the engine sees.
    contro->changeSession(1);
    // The session switch serves as a marker: once it has arrived, a total of one request shows
    // that processJson sent none.
    nextRequest(QStringLiteral("/changeSession"));
    QCOMPARE(engine->requests().size(), 1);
}

void TestProxyPorts::copyAmend_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("logged");

    // Only the exact operation names addProxy and changeProxy are amended, by inserting the common
    // host pair before the last "}" of the text. A config with no brace is returned as is but
    // still logged. A list address or a lower-case name is neither changed nor logged.
    const QString base = QStringLiteral("http://127.0.0.1:9100");
    const QString pair = QStringLiteral(",\"proxy_url\": \"pool.test\",\"proxy_server_region\": \"pool.test\"");
    QTest::newRow("list address unchanged") << base + "/getProxyList" << base + "/getProxyList" << false;
    QTest::newRow("add without object") << base + "/addProxy?config=" << base + "/addProxy?config=" << true;
    QTest::newRow("add with object") << base + "/addProxy?config={\"name\":\"a\"}"
                                     << base + "/addProxy?config={\"name\":\"a\"" + pair + "}" << true;
    QTest::newRow("change: before the last brace")
        << base + "/changeProxy?config={\"a\":{\"b\":1}}" << base + "/changeProxy?config={\"a\":{\"b\":1}" + pair + "}"
        << true;
    QTest::newRow("case-sensitive operation name")
        << base + "/addproxy?config={}" << base + "/addproxy?config={}" << false;
}

void TestProxyPorts::copyAmend()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(bool, logged);
    LogCapture log;
    QCOMPARE(contro->copyAmend(text), expected);
    // The fixed log prefix appears exactly when the operation name matched.
    QCOMPARE(log.contains(QStringLiteral("添加后：")), logged);
}

void TestProxyPorts::jumpUrl()
{
    UrlSink sink;
    // These handlers route QDesktopServices::openUrl for both schemes to the sink, so no browser
    // starts. They are removed before any check, since a failing check returns early.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &sink, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");

    LogCapture log;
    contro->jumpUrl(QStringLiteral("http://127.0.0.1:9100/addProxy?config={\"name\":\"a\"}"));
    contro->jumpUrl(QStringLiteral("https://127.0.0.1:18443/pricing"));

    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    QCOMPARE(sink.opened.size(), 2);
    // The add address comes out amended with the common host, as in copyAmend, while the second
    // address passes untouched.
    const QString config = QUrlQuery(sink.opened.at(0)).queryItemValue("config", QUrl::FullyDecoded);
    const QJsonObject record = QJsonDocument::fromJson(config.toUtf8()).object();
    QCOMPARE(record.value("name").toString(), QStringLiteral("a"));
    QCOMPARE(record.value("proxy_url").toString(), commonHost);
    QCOMPARE(record.value("proxy_server_region").toString(), commonHost);
    QCOMPARE(sink.opened.at(1), QUrl(QStringLiteral("https://127.0.0.1:18443/pricing")));
    // The unchanged address is logged under the other fixed prefix.
    QVERIFY(log.contains(QStringLiteral("无添加：")));
}

void TestProxyPorts::areaAndRegionRules_data()
{
    // Region labels pick a pool host: NA the us host, AS sg, EU de, and Common, "通用" or empty the
    // common host. A full host name passes as is, and so does a label outside these, such as "na".
    // "Random" or "隨機" clears its own field and every field below it, while lower-case "random" is
    // kept as a name. Session type 1 sends session_time 0 instead of the given 5.
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("city");
    QTest::addColumn<QString>("region");
    QTest::addColumn<int>("sessionType");
    QTest::addColumn<QStringList>("sentArea");
    QTest::addColumn<QString>("sentRegion");
    QTest::addColumn<int>("sentMinutes");

    QTest::newRow("all given") << "US"
                               << "Texas"
                               << "Austin"
                               << "NA" << 2 << QStringList{"US", "Texas", "Austin"} << usHost << 5;
    QTest::newRow("Random country clears all") << "Random"
                                               << "Texas"
                                               << "Austin"
                                               << "AS" << 2 << QStringList{"", "", ""} << sgHost << 5;
    QTest::newRow("隨機 country clears all") << "隨機"
                                             << "Texas"
                                             << "Austin"
                                             << "EU" << 2 << QStringList{"", "", ""} << deHost << 5;
    QTest::newRow("Random state clears state and city")
        << "US"
        << "Random"
        << "Austin"
        << "Common" << 2 << QStringList{"US", "", ""} << commonHost << 5;
    QTest::newRow("隨機 state") << "US"
                                << "隨機"
                                << "Austin"
                                << "通用" << 2 << QStringList{"US", "", ""} << commonHost << 5;
    QTest::newRow("Random city") << "US"
                                 << "Texas"
                                 << "Random"
                                 << "" << 2 << QStringList{"US", "Texas", ""} << commonHost << 5;
    QTest::newRow("隨機 city") << "US"
                               << "Texas"
                               << "隨機"
                               << "NA" << 2 << QStringList{"US", "Texas", ""} << usHost << 5;
    QTest::newRow("lower-case random is a name") << "US"
                                                 << "random"
                                                 << ""
                                                 << "NA" << 2 << QStringList{"US", "random", ""} << usHost << 5;
    QTest::newRow("na is no label") << "US"
                                    << ""
                                    << ""
                                    << "na" << 2 << QStringList{"US", "", ""} << "na" << 5;
    QTest::newRow("pool host kept when duplicating") << "US"
                                                     << ""
                                                     << "" << usHost << 2 << QStringList{"US", "", ""} << usHost << 5;
    QTest::newRow("rotating sends no minutes") << "US"
                                               << ""
                                               << ""
                                               << "NA" << 1 << QStringList{"US", "", ""} << usHost << 0;
}

void TestProxyPorts::areaAndRegionRules()
{
    QFETCH(QString, country);
    QFETCH(QString, state);
    QFETCH(QString, city);
    QFETCH(QString, region);
    QFETCH(int, sessionType);
    QFETCH(QStringList, sentArea);
    QFETCH(QString, sentRegion);
    QFETCH(int, sentMinutes);
    QVERIFY(startEngineServer());

    // Creating and changing share the rules.
    contro->establishProxy("n", "oru", country, state, city, sessionType, 5, region, 1);
    // Arguments run name, zone, country, state, city, session type, minutes, region and multiply;
    // the change call adds the index in front.
    const QJsonObject added = configOf(nextRequest(QStringLiteral("/addProxy")));
    contro->apiChangeProxyWay(9, "n", "oru", country, state, city, sessionType, 5, region, 1);
    const QJsonObject changed = configOf(nextRequest(QStringLiteral("/changeProxy")));

    for (const QJsonObject &record : {added, changed}) {
        QCOMPARE(record.value("country").toString(), sentArea.at(0));
        QCOMPARE(record.value("state").toString(), sentArea.at(1));
        QCOMPARE(record.value("city").toString(), sentArea.at(2));
        QCOMPARE(record.value("proxy_url").toString(), sentRegion);
        QCOMPARE(record.value("proxy_server_region").toString(), sentRegion);
        // The default of -1 keeps a missing session_time from matching 0.
        QCOMPARE(record.value("session_time").toInt(-1), sentMinutes);
        QCOMPARE(record.value("ip_type").toInt(), sessionType);
    }
    QCOMPARE(changed.value("index").toInt(), 9);
    // Only a change carries the index.
    QVERIFY(!added.contains("index"));
}

void TestProxyPorts::exactConfigText()
{
    QVERIFY(startEngineServer());
    contro->establishProxy("home", "isp", "US", "Texas", "Austin", 2, 5, "NA", 3);
    const FakeHttpServer::Request request = nextRequest(QStringLiteral("/addProxy"));
    // The configuration travels in the query of a GET request.
    QCOMPARE(request.method, QByteArray("GET"));
    // The text is compact, with keys in alphabetical order as QJsonDocument writes a QJsonObject.
    // Here asn goes empty and multiply comes from the last argument.
    QCOMPARE(request.query.queryItemValue(QStringLiteral("config"), QUrl::FullyDecoded),
        QStringLiteral("{\"asn\":\"\",\"city\":\"Austin\",\"country\":\"US\",\"ip_type\":2,\"multiply\":3,"
                       "\"name\":\"home\",\"proxy_server_region\":\"na.pool.test\",\"proxy_url\":\"na.pool.test\","
                       "\"session_time\":5,\"state\":\"Texas\",\"zone\":\"isp\"}"));
}

void TestProxyPorts::zoneDefault()
{
    QVERIFY(startEngineServer());
    contro->establishProxy("n", "", "", "", "", 1, 0, "", 1);
    // An empty zone becomes "oru" when adding, but a change sends the key with an empty value.
    QCOMPARE(configOf(nextRequest(QStringLiteral("/addProxy"))).value("zone").toString(), QStringLiteral("oru"));
    contro->apiChangeProxyWay(2, "n", "", "", "", "", 1, 0, "", 1);
    const QJsonObject changed = configOf(nextRequest(QStringLiteral("/changeProxy")));
    QVERIFY(changed.contains("zone"));
    QCOMPARE(changed.value("zone").toString(), QString());
}

void TestProxyPorts::userTextReachesEngineIntact()
{
    QVERIFY(startEngineServer());
    // The name holds characters that could split or alter a query. It must still arrive as one
    // query item that decodes back to the same text.
    const QString name = QStringLiteral("a+b & c=d #1 100% %41 名前");
    contro->establishProxy(name, "oru", "US", "", "", 1, 0, "", 1);
    const FakeHttpServer::Request request = nextRequest(QStringLiteral("/addProxy"));
    QCOMPARE(request.query.queryItems().size(), 1);
    QCOMPARE(configOf(request).value("name").toString(), name);
}

void TestProxyPorts::deleteTexts()
{
    QVERIFY(startEngineServer());
    // A single delete sends its own index as a one-element array.
    contro->deleteProxy(7, false);
    QCOMPARE(nextRequest(QStringLiteral("/deleteProxy")).query.queryItemValue("index", QUrl::FullyDecoded),
        QStringLiteral("[7]"));

    // attachment keeps duplicates, so the selection holds three entries.
    contro->attachment(3);
    contro->attachment(5);
    contro->attachment(3);
    QCOMPARE(contro->getcement(), 3);
    // A batch delete ignores its index argument and sends the selection in order.
    contro->deleteProxy(99, true);
    QCOMPARE(nextRequest(QStringLiteral("/deleteProxy")).query.queryItemValue("index", QUrl::FullyDecoded),
        QStringLiteral("[3,5,3]"));
    QCOMPARE(contro->portConfigurations()->selection(), (QList<int>{3, 5, 3}));

    // reducement removes every copy of the value, leaving only 5.
    contro->reducement(3);
    QCOMPARE(contro->portConfigurations()->selection(), QList<int>{5});
    contro->emptyment();
    QCOMPARE(contro->getcement(), 0);

    QSignalSpy status(contro.get(), &Contro::delectListStatus);
    // An empty batch reports false with "no data!".
    contro->deleteProxy(4, true);
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.first().at(0).toBool(), false);
    QCOMPARE(status.first().at(1).toString(), QStringLiteral("no data!"));
    // The empty batch sent nothing: the next request to arrive is the session switch.
    contro->changeSession(1);
    // The marker request proves the empty batch sent nothing, leaving two deletes in total.
    nextRequest(QStringLiteral("/changeSession"));
    QCOMPARE(engine->requestCount(QStringLiteral("/deleteProxy")), 2);
}

void TestProxyPorts::sessionAndExtract()
{
    QVERIFY(startEngineServer());
    // answerJson sets the body the server gives for a path, here a success for /extract.
    engine->answerJson(QStringLiteral("/extract"), R"({"code":1,"msg":"127.0.0.1:10000"})");
    QSignalSpy session(contro.get(), &Contro::changeStatus);

    contro->apiExtractWay(12);
    // The index travels as a plain query value.
    QCOMPARE(nextRequest(QStringLiteral("/extract")).query.queryItemValue("index"), QStringLiteral("12"));
    QSignalSpy switched(contro.get(), &Contro::sessionSwitched);
    // What shows the old session hears of the switch before the toast does.
    int switchedBeforeStatus = -1;
    // Records how many sessionSwitched signals had come when changeStatus fires; a value of 1
    // means the switch was announced first.
    connect(contro.get(), &Contro::changeStatus, this, [&] { switchedBeforeStatus = switched.count(); });
    contro->changeSession(12);
    QCOMPARE(nextRequest(QStringLiteral("/changeSession")).query.queryItemValue("index"), QStringLiteral("12"));
    QVERIFY(waitForCount(session, 1));
    QCOMPARE(session.first().at(0).toBool(), true);
    QCOMPARE(switchedBeforeStatus, 1);
    QCOMPARE(switched.first().at(0).toInt(), 12);

    // A refused switch leaves the session as it was.
    disconnect(contro.get(), &Contro::changeStatus, this, nullptr);
    // The lambda is disconnected before the second switch so it cannot run again. This reply
    // refuses the switch.
    engine->answerJson(QStringLiteral("/changeSession"), R"({"code":0,"msg":"no such configuration"})");
    contro->changeSession(13);
    QVERIFY(waitForCount(session, 2));
    QCOMPARE(session.last().at(0).toBool(), false);
    // The refused switch reports false and emits no second sessionSwitched.
    QCOMPARE(switched.count(), 1);
}

void TestProxyPorts::duplicateNames_data()
{
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("copy");

    // A copy is named by adding " (n)" with the smallest n from 2 not yet listed. A trailing "
    // (number)" is taken off first, so copying "web (2)" counts on from "web". "a(2)" has no space
    // and "(main)" holds no number, so both are kept whole. Listed names are compared
    // case-sensitively, and an empty name gives "(2)".
    QTest::newRow("first copy") << QStringList{"web"} << "web"
                                << "web (2)";
    QTest::newRow("next number") << QStringList{"web", "web (2)"} << "web"
                                 << "web (3)";
    QTest::newRow("a gap is filled") << QStringList{"web", "web (3)"} << "web"
                                     << "web (2)";
    QTest::newRow("copy of a copy counts on") << QStringList{"web", "web (2)"} << "web (2)"
                                              << "web (3)";
    QTest::newRow("not a number in brackets") << QStringList{"a(2)"} << "a(2)"
                                              << "a(2) (2)";
    QTest::newRow("brackets of words") << QStringList{"eu (main)"} << "eu (main)"
                                       << "eu (main) (2)";
    QTest::newRow("case counts") << QStringList{"Web (2)"} << "web"
                                 << "web (2)";
    QTest::newRow("empty name") << QStringList{""} << ""
                                << "(2)";
}

void TestProxyPorts::duplicateNames()
{
    QFETCH(QStringList, listed);
    QFETCH(QString, name);
    QFETCH(QString, copy);
    QJsonArray proxies;
    for (int i = 0; i < listed.size(); ++i)
        proxies.append(QJsonObject{{"index", i + 1}, {"name", listed.at(i)}, {"proxy_url", "pool.test:7777"}});
    contro->portConfigurations()->handleListReply(
        QJsonObject{{"code", 1}, {"data", QJsonObject{{"contact", QJsonObject{{"proxies", proxies}}}}}});
    QCOMPARE(contro->duplicateName(name), copy);
}

void TestProxyPorts::engineFailureMessageReachesScene()
{
    QVERIFY(startEngineServer());
    // The engine's refusal text must reach addtStatus unchanged.
    engine->answerJson(QStringLiteral("/addProxy"), R"({"code":0,"msg":"multiply must be 1 to 1000"})");
    QSignalSpy added(contro.get(), &Contro::addtStatus);
    contro->establishProxy("n", "oru", "", "", "", 1, 0, "", 0);
    QVERIFY(waitForCount(added, 1));
    QCOMPARE(added.first().at(0).toBool(), false);
    QCOMPARE(added.first().at(1).toString(), QStringLiteral("multiply must be 1 to 1000"));
}

void TestProxyPorts::listsRoutedToTheirHandlers()
{
    QVERIFY(startEngineServer());
    engine->answerJson(QStringLiteral("/getProxyDetailList"),
        QJsonDocument(fixtureObject(QStringLiteral("detaillist.json"))).toJson());
    engine->answerJson(
        QStringLiteral("/getProxyList"), QJsonDocument(fixtureObject(QStringLiteral("configlist.json"))).toJson());
    QSignalSpy list(contro.get(), &Contro::getAllListProxy);
    QSignalSpy ready(contro.get(), &Contro::jsonDataReady);

    // getLineListForAutoProxy asks /getProxyDetailList and feeds only the list handler, so no
    // document text is emitted.
    contro->getLineListForAutoProxy();
    QVERIFY(waitForCount(list, 1));
    QCOMPARE(list.first().at(0).toBool(), true);
    QCOMPARE(contro->getProxyServerInfo().size(), 2);
    QCOMPARE(ready.count(), 0);

    // getconfigurationProxy asks /getProxyList and must not emit a second list status.
    contro->getconfigurationProxy();
    QVERIFY(waitForCount(ready, 1));
    QCOMPARE(list.count(), 1);
    // The text is not empty because a detail list was handled before, unlike in
    // configListEdgeCases.
    QVERIFY(!ready.first().at(0).toString().isEmpty());
}

void TestProxyPorts::processJsonSendsOnlyProxies()
{
    QVERIFY(startEngineServer());
    // The detail list sets gateway port 7777, and the document reply sets the snapshot the save
    // builds on.
    contro->portConfigurations()->handleListReply(detailReply({commonHost}, QStringLiteral("pool.test:7777")));
    contro->portConfigurations()->handleDocumentReply(fixtureObject(QStringLiteral("configlist.json")));

    // Labels NA, AS and EU map to their hosts. The unknown label "na" and a missing region both
    // land on the common host.
    const QJsonArray edited{
        QJsonObject{{"index", 4}, {"name", "a+b&c #d"}, {"region", "NA"}},
        QJsonObject{{"index", 5}, {"region", "AS"}},
        QJsonObject{{"index", 6}, {"region", "EU"}},
        QJsonObject{{"index", 7}, {"region", "na"}},
        QJsonObject{{"index", 8}},
    };
    const QJsonObject text{{"account", "edited"}, {"extra", true}, {"proxies", edited}};
    // The engine's list has not changed since: the save goes out after one look at it.
    engine->answerJson(QStringLiteral("/getProxyList"), QJsonDocument(fixtureObject("configlist.json")).toJson());
    // processJson first reads /getProxyList. Because that list equals the snapshot, the save goes
    // straight on to /manualChange.
    contro->processJson(QString::fromUtf8(QJsonDocument(text).toJson()));

    const FakeHttpServer::Request request = nextRequest(QStringLiteral("/manualChange"));
    const QJsonObject sent = configOf(request);
    // The engine's document as last received, with only its "proxies" replaced.
    QCOMPARE(sent.value("owner").toString(), QStringLiteral("demo"));
    const QJsonObject contact = sent.value("contact").toObject();
    QCOMPARE(contact.value("account").toString(), QStringLiteral("demo"));
    QVERIFY(!contact.contains("extra"));
    const QJsonArray proxies = contact.value("proxies").toArray();
    QCOMPARE(proxies.size(), 5);
    const QStringList hosts{usHost, sgHost, deHost, commonHost, commonHost};
    for (int i = 0; i < proxies.size(); ++i) {
        const QJsonObject record = proxies.at(i).toObject();
        // Each record loses "region", gets its host in proxy_server_region and gets host plus
        // ":7777" in proxy_url.
        QVERIFY(!record.contains("region"));
        QCOMPARE(record.value("proxy_server_region").toString(), hosts.at(i));
        QCOMPARE(record.value("proxy_url").toString(), hosts.at(i) + ":7777");
    }
    // The name with "+", "&" and "#" arrives intact through the form decoding in configOf.
    QCOMPARE(proxies.at(0).toObject().value("name").toString(), QStringLiteral("a+b&c #d"));
}

void TestProxyPorts::processJsonEmptyDocument()
{
    QVERIFY(startEngineServer());
    contro->portConfigurations()->handleListReply(detailReply({commonHost}));
    contro->portConfigurations()->handleDocumentReply(fixtureObject(QStringLiteral("configlist.json")));
    engine->answerJson(QStringLiteral("/getProxyList"), QJsonDocument(fixtureObject("configlist.json")).toJson());
    // A document with no "proxies" key still goes out, with an empty array.
    contro->processJson(QStringLiteral("{}"));
    const QJsonObject sent = configOf(nextRequest(QStringLiteral("/manualChange")));
    QCOMPARE(sent.value("owner").toString(), QStringLiteral("demo"));
    QVERIFY(sent.value("contact").toObject().value("proxies").isArray());
    QVERIFY(sent.value("contact").toObject().value("proxies").toArray().isEmpty());
}

void TestProxyPorts::processJsonHeldBackWhenListChanged()
{
    QVERIFY(startEngineServer());
    contro->portConfigurations()->handleListReply(detailReply({commonHost}));
    const QJsonObject opened = fixtureObject(QStringLiteral("configlist.json"));
    contro->portConfigurations()->handleDocumentReply(opened);

    // Since the page opened: 5 was renamed, 6 deleted, 9 added (another window, a script).
    QJsonArray now = opened.value("data").toObject().value("contact").toObject().value("proxies").toArray();
    // Record 5 is renamed, 6 removed and 9 added, and the owner changes too, so the engine's list
    // no longer matches the snapshot.
    QJsonObject renamed = now.at(1).toObject();
    renamed.insert("name", "work-2");
    now.replace(1, renamed);
    now.removeAt(2);
    now.append(QJsonObject{{"index", 9}, {"name", "new"}, {"port", 10010}, {"proxy_server_region", commonHost}});
    QJsonObject data = opened.value("data").toObject();
    data.insert("owner", "changed");
    data.insert("contact", QJsonObject{{"account", "demo"}, {"proxies", now}});
    engine->answerJson(
        QStringLiteral("/getProxyList"), QJsonDocument(QJsonObject{{"code", 1}, {"data", data}}).toJson());

    QSignalSpy stale(contro.get(), &Contro::manualSaveStale);
    QSignalSpy result(contro.get(), &Contro::modifyCnfiguration);
    // processJson reads the changed list, emits manualSaveStale and sends nothing. The three lists
    // hold added, changed and removed entries, each written as "index (name, port)".
    contro->processJson(QStringLiteral("{\"proxies\": [{\"index\": 4, \"name\": \"mine\", \"region\": \"NA\"}]}"));
    QVERIFY(stale.wait());
    QCOMPARE(stale.first().at(0).toStringList(), QStringList{QStringLiteral("9 (new, 10010)")});
    QCOMPARE(stale.first().at(1).toStringList(), QStringList{QStringLiteral("5 (work-2, 10003)")});
    QCOMPARE(stale.first().at(2).toStringList(), QStringList{QStringLiteral("6 (spare, 10004)")});
    // No result signal yet: the save waits for confirmation.
    QVERIFY(result.isEmpty());
    QCOMPARE(engine->requestCount(QStringLiteral("/manualChange")), 0);

    // Confirmed, the text goes out on top of the list just read.
    contro->confirmManualSave();
    // The confirmed save builds on the list just read, so owner is "changed", and region NA maps
    // to the us host.
    const QJsonObject sent = configOf(nextRequest(QStringLiteral("/manualChange")));
    QCOMPARE(sent.value("owner").toString(), QStringLiteral("changed"));
    const QJsonArray proxies = sent.value("contact").toObject().value("proxies").toArray();
    QCOMPARE(proxies.size(), 1);
    QCOMPARE(proxies.at(0).toObject().value("name").toString(), QStringLiteral("mine"));
    QCOMPARE(proxies.at(0).toObject().value("proxy_server_region").toString(), usHost);
    // Once only.
    contro->confirmManualSave();
    // A second confirm sends nothing; the marker request shows that only one /manualChange
    // arrived.
    contro->changeSession(1);
    nextRequest(QStringLiteral("/changeSession"));
    QCOMPARE(engine->requestCount(QStringLiteral("/manualChange")), 1);
}

void TestProxyPorts::detailListRetriedWhileEngineStarts()
{
    QVERIFY(startEngineServer());
    // With up to three retries allowed, two failures followed by a success fit within one series.
    contro->portConfigurations()->setListRetry(3, 5);
    // HTTP errors stand for an engine that is not ready yet; each is one failed attempt.
    engine->enqueue(QStringLiteral("/getProxyDetailList"), FakeHttpServer::Answer::reply(503, QByteArray()));
    // Queued answers are used up in order, and the answerJson body then serves the third request.
    engine->enqueue(QStringLiteral("/getProxyDetailList"), FakeHttpServer::Answer::reply(503, QByteArray()));
    engine->answerJson(QStringLiteral("/getProxyDetailList"),
        QJsonDocument(fixtureObject(QStringLiteral("detaillist.json"))).toJson());
    QSignalSpy list(contro.get(), &Contro::getAllListProxy);

    contro->getLineListForAutoProxy();
    QVERIFY(waitForCount(list, 1));
    // Failed attempts emit nothing; only the final success reports.
    QCOMPARE(list.count(), 1);
    QCOMPARE(list.first().at(0).toBool(), true);
    QCOMPARE(engine->requestCount(QStringLiteral("/getProxyDetailList")), 3);
    QCOMPARE(contro->getProxyServerInfo().size(), 2);
}

void TestProxyPorts::detailListReportsNetworkError()
{
    QVERIFY(startEngineServer());
    contro->portConfigurations()->setListRetry(2, 5);
    // script makes every attempt fail with 503. With two retries, the series ends after three
    // requests with a message starting "Network error: ".
    engine->script(QStringLiteral("/getProxyDetailList"), FakeHttpServer::Answer::reply(503, QByteArray()));
    QSignalSpy list(contro.get(), &Contro::getAllListProxy);

    contro->getLineListForAutoProxy();
    QVERIFY(waitForCount(list, 1));
    QCOMPARE(list.first().at(0).toBool(), false);
    QVERIFY2(list.first().at(1).toString().startsWith(QLatin1String("Network error: ")),
        qPrintable(list.first().at(1).toString()));
    // The first attempt and two retries.
    QCOMPARE(engine->requestCount(QStringLiteral("/getProxyDetailList")), 3);

    // Nothing listens any more: a refused connection ends the same way, and a new series starts afresh.
    engine->close();
    // With the server closed the connection is refused, and a new call starts a new series that
    // ends the same way.
    contro->getLineListForAutoProxy();
    QVERIFY(waitForCount(list, 2));
    QCOMPARE(list.last().at(0).toBool(), false);
    QVERIFY(list.last().at(1).toString().startsWith(QLatin1String("Network error: ")));
}

// QTEST_MAIN creates an application object, which the spies' waits, the sockets and the URL
// handlers here need.
QTEST_MAIN(TestProxyPorts)
#include "tst_proxyports.moc"
