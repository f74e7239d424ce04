/*
 * Runs the controller's proxy-port operations end to end against a dynamically loaded engine
 * library, which is started on its own thread on the port the controller reports. initTestCase
 * sets up isolated paths and pool hosts, starts the engine and waits for a first successful, empty
 * list refresh. Each step then goes through outcome(), which arms a QSignalSpy on one controller
 * signal, runs the action and returns the first emission's arguments, usually (status, message).
 * cleanupTestCase calls Close before joining the engine thread and only then destroys the
 * controller.
 */
#include "accountsession.h"
#include "contro.h"
#include "enginebridge.h"
#include "portconfigurations.h"
#include "proxyserverinfo.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <thread>

namespace
{
// The tests read the chosen pool from poolHost(): region "NA" gives usHost, "EU" gives deHost and
// "AS" gives sgHost.
const QString commonHost = QStringLiteral("pool.example");
const QString usHost = QStringLiteral("na.pool.example");
const QString sgHost = QStringLiteral("as.pool.example");
const QString deHost = QStringLiteral("eu.pool.example");

// QSignalSpy::wait returns true on the next emission or false on its timeout, so the loop keeps
// waiting until n emissions are counted. It stops with false on the first timeout, and it returns
// true at once when n is already reached.
bool waitForCount(QSignalSpy &spy, int n)
{
    while (spy.count() < n) {
        if (!spy.wait())
            return false;
    }
    return true;
}

// items.value gives null past the end, and qobject_cast gives null for a null or foreign object,
// so callers get null instead of a crash.
ProxyServerInfo *item(const QList<QObject *> &items, int position)
{
    return qobject_cast<ProxyServerInfo *>(items.value(position));
}
} // namespace

// The port configurations driven through the controller against the real engine library.
class TestProxyPortsEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void portLifecycle();
    void invalidRequestsAreRefusedWithMessages();

private:
    // Refreshes the list and returns the items, or an empty list with a failure recorded.
    QList<QObject *> refresh();
    // Sends through call() and waits for the (status, message) signal; returns its arguments.
    template <typename Signal, typename Call>
    QList<QVariant> outcome(Signal signal, Call call);

    // Owned here and reset in cleanup only after the engine thread has been joined.
    std::unique_ptr<Contro> contro;
    QLibrary engine;
    // Stays null until Close is resolved, which lets cleanup skip the call after a failed load.
    int (*closeEngine)() = nullptr;
    std::thread engineThread;
};

void TestProxyPortsEngine::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
    contro = std::make_unique<Contro>();
    contro->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    // In the order of PoolHosts: common, de, sg, us.
    contro->accountSession()->setPoolHosts({commonHost, deHost, sgHost, usHost});

    // A failed QVERIFY2 in initTestCase skips every test function.
    engine.setFileName(TestEnvironment::outputDir() + QStringLiteral("/davOvediManger.dll"));
    QVERIFY2(engine.load(), qPrintable(engine.errorString()));
    using StartFn = int (*)(const char *, int, const char *, int, int);
    // Start takes the user bytes and their length, the password bytes and their length, and then
    // the port.
    auto start = reinterpret_cast<StartFn>(engine.resolve("Start"));
    closeEngine = reinterpret_cast<int (*)()>(engine.resolve("Close"));
    QVERIFY(start && closeEngine);

    // The engine is started on the controller's own port number, so both sides use the same value.
    const int port = contro->getportNumber().toInt();
    engineThread = std::thread([start, port] {
        // The byte arrays live inside the thread, so their buffers stay valid for the whole Start
        // call.
        const QByteArray user("ports-engine-test");
        const QByteArray password("unused");
        start(user.constData(), user.size(), password.constData(), password.size(), port);
    });

    // The first refresh meets an engine that may still be starting: the controller retries until it answers.
    contro->portConfigurations()->setListRetry(100, 50);
    // The spy exists before the request, so an emission during the call is not missed.
    QSignalSpy list(contro.get(), &Contro::getAllListProxy);
    contro->getLineListForAutoProxy();
    QVERIFY(waitForCount(list, 1));
    // Argument 0 is the success flag and argument 1 the message shown if it fails.
    QVERIFY2(list.first().at(0).toBool(), qPrintable(list.first().at(1).toString()));
    // Isolated standard paths mean no configurations exist yet.
    QCOMPARE(contro->getProxyServerInfo().size(), 0);
}

void TestProxyPortsEngine::cleanupTestCase()
{
    if (closeEngine)
        closeEngine();
    if (engineThread.joinable())
        engineThread.join();
    contro.reset();
}

QList<QObject *> TestProxyPortsEngine::refresh()
{
    const QList<QVariant> result = outcome(&Contro::getAllListProxy, [this] { contro->getLineListForAutoProxy(); });
    // On failure the empty list makes the caller's size comparison report the problem.
    if (result.value(0).toBool())
        return contro->getProxyServerInfo();
    qWarning() << "refresh failed:" << result;
    return {};
}

template <typename Signal, typename Call>
QList<QVariant> TestProxyPortsEngine::outcome(Signal signal, Call call)
{
    QSignalSpy spy(contro.get(), signal);
    call();
    // On a timeout a (false, "no answer") pair is made up, so callers can still read at(0) and
    // at(1).
    if (!waitForCount(spy, 1))
        return {QVariant(false), QVariant(QStringLiteral("no answer"))};
    // Only the first emission is returned, and later ones are ignored.
    return spy.first();
}

void TestProxyPortsEngine::portLifecycle()
{
    // Create a three-port sticky configuration.
    QList<QVariant> result = outcome(&Contro::addtStatus,
        [this] { contro->establishProxy("three", "oru", "US", "Texas", "Random", 2, 10, "NA", 3); });
    QVERIFY2(result.at(0).toBool(), qPrintable(result.at(1).toString()));

    QList<QObject *> items = refresh();
    QCOMPARE(items.size(), 1);
    ProxyServerInfo *created = item(items, 0);
    QVERIFY(created);
    // The index, not the item pointer, is what later modify, session and delete calls use to name
    // this configuration.
    const int index = created->index();
    QVERIFY(index >= 1);
    QCOMPARE(created->proxyName(), QStringLiteral("three"));
    QCOMPARE(created->zone(), QStringLiteral("oru"));
    QCOMPARE(created->multiply(), 3);
    QVERIFY(created->port() > 0);
    QCOMPARE(created->sessionType(), 2);
    QCOMPARE(created->sessionTime(), 10);
    // Country and state are joined with a dash: "US" and "Texas" give "US-Texas".
    QCOMPARE(created->region(), QStringLiteral("US-Texas"));
    QCOMPARE(created->poolHost(), usHost);
    // The pool URL has the form host:port.
    QVERIFY2(created->poolUrl().startsWith(usHost + ":"), qPrintable(created->poolUrl()));
    QVERIFY(!contro->portConfigurations()->gatewayPort().isEmpty());

    // Change it to a two-port rotating ISP configuration in another pool.
    result = outcome(&Contro::modifyCnfiguration,
        [this, index] { contro->apiChangeProxyWay(index, "renamed", "isp", "US", "Random", "", 1, 25, "EU", 2); });
    QVERIFY2(result.at(0).toBool(), qPrintable(result.at(1).toString()));
    items = refresh();
    QCOMPARE(items.size(), 1);
    ProxyServerInfo *changed = item(items, 0);
    QCOMPARE(changed->index(), index);
    QCOMPARE(changed->proxyName(), QStringLiteral("renamed"));
    QCOMPARE(changed->zone(), QStringLiteral("isp"));
    QCOMPARE(changed->multiply(), 2);
    QCOMPARE(changed->sessionType(), 1);
    // Session type 1 is read back with time 0, even though 25 was sent.
    QCOMPARE(changed->sessionTime(), 0);
    QCOMPARE(changed->region(), QStringLiteral("US"));
    // Moving from "NA" to "EU" moves the record to deHost.
    QCOMPARE(changed->poolHost(), deHost);

    result = outcome(&Contro::changeStatus, [this, index] { contro->changeSession(index); });
    QVERIFY2(result.at(0).toBool(), qPrintable(result.at(1).toString()));

    // Duplicate the row as the port list does: its own values, the pool host as the region.
    result = outcome(&Contro::addtStatus, [this, changed] {
        // changed still points into the list from the last refresh, and it is read before the next
        // one.
        contro->establishProxy(changed->proxyName(), changed->zone(), changed->country(), changed->state(),
            changed->city(), changed->sessionType(), changed->sessionTime(), changed->poolHost(), changed->multiply());
    });
    QVERIFY2(result.at(0).toBool(), qPrintable(result.at(1).toString()));
    items = refresh();
    QCOMPARE(items.size(), 2);
    ProxyServerInfo *copy = item(items, 1);
    // A new record gets an index above the existing one.
    QVERIFY(copy->index() > index);
    QCOMPARE(copy->poolHost(), deHost);
    QCOMPARE(copy->multiply(), 2);
    // Port runs do not overlap.
    const ProxyServerInfo *first = item(items, 0);
    // A run covers [port, port + multiply). With port 20000 and multiply 2 it covers 20000–20001,
    // so the other run must start at 20002 or end before 20000.
    QVERIFY(copy->port() >= first->port() + first->multiply() || first->port() >= copy->port() + copy->multiply());

    // Edit the whole document: rename the first record and move it to the Asian pool.
    result = outcome(&Contro::jsonDataReady, [this] { contro->getconfigurationProxy(); });
    // jsonDataReady carries the document text in argument 0, not a status flag.
    QJsonObject document = QJsonDocument::fromJson(result.at(0).toString().toUtf8()).object();
    QJsonArray proxies = document.value("proxies").toArray();
    QCOMPARE(proxies.size(), 2);
    // The document stores the region code "EU", not the pool host.
    QCOMPARE(proxies.at(0).toObject().value("region").toString(), QStringLiteral("EU"));
    QJsonObject record = proxies.at(0).toObject();
    record.insert("name", "edited by hand");
    record.insert("region", "AS");
    proxies.replace(0, record);
    document.insert("proxies", proxies);
    result = outcome(&Contro::modifyCnfiguration,
        [this, document] { contro->processJson(QString::fromUtf8(QJsonDocument(document).toJson())); });
    QVERIFY2(result.at(0).toBool(), qPrintable(result.at(1).toString()));
    items = refresh();
    QCOMPARE(items.size(), 2);
    QCOMPARE(item(items, 0)->proxyName(), QStringLiteral("edited by hand"));
    QCOMPARE(item(items, 0)->poolHost(), sgHost);
    // The untouched second record keeps its pool.
    QCOMPARE(item(items, 1)->poolHost(), deHost);

    // Batch-delete both.
    contro->emptyment();
    contro->attachment(item(items, 0)->index());
    contro->attachment(item(items, 1)->index());
    result = outcome(&Contro::delectListStatus, [this] { contro->deleteProxy(0, true); });
    QVERIFY2(result.at(0).toBool(), qPrintable(result.at(1).toString()));
    // Clearing again keeps the selection from reaching later calls.
    contro->emptyment();
    QCOMPARE(refresh().size(), 0);
}

void TestProxyPortsEngine::invalidRequestsAreRefusedWithMessages()
{
    QList<QVariant> result
        = outcome(&Contro::addtStatus, [this] { contro->establishProxy("none", "oru", "US", "", "", 1, 0, "NA", 0); });
    // The window's own words for the engine's reason, not the engine's field names.
    QCOMPARE(result.at(0).toBool(), false);
    QCOMPARE(result.at(1).toString(), QStringLiteral("The proxy number must be from 1 to 1000."));

    // Index 999999 is never created by these tests, so it cannot exist.
    result = outcome(&Contro::delectListStatus, [this] { contro->deleteProxy(999999, false); });
    QCOMPARE(result.at(0).toBool(), false);
    QCOMPARE(result.at(1).toString(), QStringLiteral("This proxy port no longer exists. Reload the list."));

    result = outcome(&Contro::changeStatus, [this] { contro->changeSession(999999); });
    QCOMPARE(result.at(0).toBool(), false);
    QCOMPARE(result.at(1).toString(), QStringLiteral("This proxy port no longer exists. Reload the list."));
}

// QTEST_MAIN builds the application, runs initTestCase, then each test slot and finally
// cleanupTestCase.
QTEST_MAIN(TestProxyPortsEngine)
#include "tst_proxyports_engine.moc"
