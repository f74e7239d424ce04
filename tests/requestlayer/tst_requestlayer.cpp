/*
 * Drives the controller's request layer against a scripted FakeHttpServer and checks three things:
 * how requests are built, which handler each reply reaches, and how time-outs and network failures
 * end. The evidence is the requests the server recorded, the signals the controller emitted and
 * the lines LogCapture captured. init gives each test function a fresh Contro and cleanup deletes
 * it. Tests that reach the engine start the server on the controller's own engine port, while
 * sign-in and area tests point the account session and the area catalogue at the server's base
 * URL. ControSignals spies on every controller signal so a test can assert that only the expected
 * ones fired, and DeletionWatcher tells when a reply object has actually been destroyed.
 */
#include "accountsession.h"
#include "areacatalogue.h"
#include "contro.h"
#include "enginebridge.h"
#include "fakehttpserver.h"
#include "logcapture.h"
#include "portconfigurations.h"
#include "proxyserverinfo.h"
#include "requestlayer.h"
#include "testenvironment.h"

#include <QHttpMultiPart>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>

namespace
{

// One spy per signal of the controller, so a test can say "this one, once, and nothing else".
class ControSignals
{
public:
    // Walks only the methods from methodOffset on, so superclass signals such as QObject's
    // destroyed are not spied. The "2" prefix is the one the SIGNAL macro puts before a signature,
    // and the string-based QSignalSpy constructor needs it to accept the signature as a signal.
    // Overloads share a name, so the spy made for the last overload replaces the earlier ones in
    // the map.
    explicit ControSignals(Contro *contro)
    {
        const QMetaObject *meta = contro->metaObject();
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            const QByteArray signature = "2" + method.methodSignature();
            spies[method.name()] = std::make_unique<QSignalSpy>(contro, signature.constData());
        }
    }
    // Uses at, so a name the controller does not declare throws std::out_of_range instead of
    // quietly adding an empty entry.
    QSignalSpy &operator[](const QByteArray &name) { return *spies.at(name); }
    // Names of the signals emitted so far.
    QByteArrayList emitted() const
    {
        QByteArrayList names;
        for (const auto &entry : spies) {
            if (!entry.second->isEmpty())
                names << entry.first;
        }
        return names;
    }

private:
    std::map<QByteArray, std::unique_ptr<QSignalSpy>> spies;
};

// Sees every deferred deletion of a reply and reports when the reply is gone.
class DeletionWatcher : public QObject
{
    Q_OBJECT

public:
    // Filtering events for the whole application lets it see the DeferredDelete posted by
    // deleteLater to any object, wherever the reply was made.
    DeletionWatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeletionWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Counts replies actually destroyed, not just scheduled for deletion; tests loop on it because
    // one wait on deleted can return before the count they need.
    int repliesDeleted = 0;

signals:
    void deleted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The seen set keeps a second DeferredDelete for the same reply from connecting destroyed
        // again and counting that reply twice.
        if (event->type() == QEvent::DeferredDelete && !seen.contains(watched)) {
            if (qobject_cast<QNetworkReply *>(watched)) {
                seen.insert(watched);
                // A later reply may be made at the same address.
                connect(watched, &QObject::destroyed, this, [this, watched] {
                    seen.remove(watched);
                    repliesDeleted++;
                    emit deleted();
                });
            }
        }
        // Returning false passes every event on, so the watched deletion still takes place.
        return false;
    }

private:
    QSet<QObject *> seen;
};

// Builds a fresh form body with one part per field, in the given order, through the layer's own
// addFormField; the caller takes ownership of it.
QHttpMultiPart *formBody(const QList<QPair<QString, QByteArray>> &fields)
{
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &field : fields)
        RequestLayer::addFormField(body, field.first, field.second);
    return body;
}

// A loopback port where nothing listens.
quint16 closedPort()
{
    // Binding to port 0 has the system choose a free loopback port; once the probe is closed
    // nothing listens there, so a connection to it is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Query goes through queryEngine; FormGet and FormPost both go through sendRequest with a
// multipart body and differ only in its post flag.
enum Send { Query, FormGet, FormPost };

// Sends one request the way the scene's call does; each names the operation of the controller it calls.
void invoke(Contro *contro, const QString &operation)
{
    // Maps each operation string in the data tables to one controller call with fixed arguments,
    // and fails the test on an unknown string. The two extra establishProxy variants give the port
    // a name that looks like another route's path.
    if (operation == "login")
        contro->login(QStringLiteral("ann"), QStringLiteral("pw"));
    else if (operation == "outlogin")
        contro->outlogin();
    else if (operation == "countries")
        contro->getAreaList();
    else if (operation == "states")
        contro->getAreaList(QStringLiteral("US"));
    else if (operation == "changeSession")
        contro->changeSession(1);
    else if (operation == "establishProxy")
        contro->establishProxy("a", "oru", "Random", "Random", "Random", 1, 0, "Common", 1);
    else if (operation == "establishProxy /extract")
        contro->establishProxy("/extract", "oru", "Random", "Random", "Random", 1, 0, "Common", 1);
    else if (operation == "establishProxy /api/login")
        contro->establishProxy("/api/login|", "oru", "Random", "Random", "Random", 1, 0, "Common", 1);
    else if (operation == "apiChangeProxyWay")
        contro->apiChangeProxyWay(3, "a", "oru", "Random", "Random", "Random", 1, 0, "Common", 1);
    else if (operation == "deleteProxy")
        contro->deleteProxy(4, false);
    else if (operation == "apiExtractWay")
        contro->apiExtractWay(4);
    else if (operation == "getLineListForAutoProxy")
        contro->getLineListForAutoProxy();
    else if (operation == "getconfigurationProxy")
        contro->getconfigurationProxy();
    else if (operation == "processJson") {
        // A manual save reads the engine's list first; unchanged since the page opened, it saves.
        contro->portConfigurations()->appendItem(new ProxyServerInfo());
        contro->processJson(QStringLiteral(R"({"proxies":[]})"));
    } else
        QFAIL(qPrintable("unknown operation " + operation));
}

} // namespace

// Keeps one controller per test function, made in init and deleted in cleanup, so each test
// function starts from a new Contro.
class TestRequestLayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commonHeaders_data();
    void commonHeaders();
    void formBodies();
    void queryRequests_data();
    void queryRequests();

    void routedToHandler_data();
    void routedToHandler();
    void ignoredBodies_data();
    void ignoredBodies();
    void areaRepliesFollowTheirRequest();

    void queryTimeoutDropsSilently();
    void formTimeouts_data();
    void formTimeouts();
    void stateTimeoutDoesNotRetry();
    void formOutlastsTheQueryTimeout_data();
    void formOutlastsTheQueryTimeout();

    void networkFailures_data();
    void networkFailures();
    void failedCountryListIsRetried();
    void untrustedCertificateIsRefused();
    void trustedCertificateIsAccepted();

private:
    void send(Send how, const QString &url, const QString &tag = QString(),
        const QList<QPair<QString, QByteArray>> &fields = {});
    Contro *contro = nullptr;
};

void TestRequestLayer::initTestCase()
{
    // Runs once, before the first controller is made, so every controller in the run sees the
    // isolated standard paths.
    TestEnvironment::isolateStandardPaths();
}

void TestRequestLayer::init()
{
    contro = new Contro();
    contro->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
}

void TestRequestLayer::cleanup()
{
    // cleanup runs even after a failed check, so a controller with requests still pending never
    // reaches the next test function.
    delete contro;
    contro = nullptr;
}

// Query sends an empty query with no handler. The form kinds build the body from fields, pass
// FormPost as the post flag and give the controller an empty callback, so these tests only inspect
// what the server recorded.
void TestRequestLayer::send(
    Send how, const QString &url, const QString &tag, const QList<QPair<QString, QByteArray>> &fields)
{
    if (how == Query)
        contro->requestLayer()->queryEngine(url, QUrlQuery(), contro, nullptr);
    else
        contro->requestLayer()->sendRequest(url, formBody(fields), how == FormPost, tag, contro, {});
}

void TestRequestLayer::commonHeaders_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("query request") << int(Query);
    QTest::newRow("form post") << int(FormPost);
    QTest::newRow("form get") << int(FormGet);
}

// Checks that each of the three ways of sending sets every listed header exactly once, in the
// listed order, with fixed values. The exception is timestamp, which must be the current time in
// whole seconds.
void TestRequestLayer::commonHeaders()
{
    QFETCH(int, how);
    FakeHttpServer server;
    QVERIFY(server.start());
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);
    // The stamp is bounded by two clock readings, one taken just before sending and one after the
    // server saw the request. For example, with readings of 100 and 101, a stamp of 100 or 101
    // passes, while a stamp in milliseconds such as 100500 fails.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    send(Send(how), server.baseUrl() + "/headers", QString(), {{"a", "b"}});
    QVERIFY(seen.wait());
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    const auto request = server.requests().first();
    const QList<QPair<QByteArray, QByteArray>> expected = {
        {"session-id", ""},
        {"platform", "pc"},
        {"oem", "davovedi"},
        {"language", "en"},
        {"channel", "normal"},
        {"union-id", "507913862241"},
        {"version", "1.0.0"},
        {"timestamp", QByteArray()},
        {"username", ""},
    };
    // Collects the listed names in the order the request carried them and skips any others, such
    // as Host, so only their relative order is compared. The match is case-sensitive, so the names
    // must also arrive in lowercase.
    QByteArrayList order;
    for (const auto &header : request.headers) {
        for (const auto &wanted : expected) {
            if (header.first == wanted.first)
                order << header.first;
        }
    }
    QByteArrayList expectedOrder;
    for (const auto &wanted : expected) {
        QCOMPARE(request.headerCount(wanted.first), 1);
        expectedOrder << wanted.first;
        // A null expected value marks timestamp, whose value is checked below; an empty but
        // non-null value, as for session-id, must arrive present and empty.
        if (!wanted.second.isNull())
            QCOMPARE(request.header(wanted.first), wanted.second);
    }
    QCOMPARE(order, expectedOrder);
    bool numeric = false;
    const qint64 stamp = request.header("timestamp").toLongLong(&numeric);
    QVERIFY(numeric);
    QVERIFY(stamp >= before && stamp <= after);
}

// The value mixes non-ASCII text, an ampersand and quotes, so the check shows that form values
// arrive as the same UTF-8 bytes. An empty field still gets its own part, and the parts keep the
// order in which they were added.
void TestRequestLayer::formBodies()
{
    FakeHttpServer server;
    QVERIFY(server.start());
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);
    const QByteArray utf8 = QStringLiteral("臺北 & \"quoted\"").toUtf8();
    send(FormPost, server.baseUrl() + "/form", QString(), {{"username", "ann"}, {"cache_key", utf8}, {"empty", ""}});
    QVERIFY(seen.wait());
    auto request = server.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(request.header("content-type").startsWith("multipart/form-data"));
    QCOMPARE(request.formParts.size(), 3);
    const QList<QPair<QByteArray, QByteArray>> expected = {
        {"form-data; name=\"username\"", "ann"},
        {"form-data; name=\"cache_key\"", utf8},
        {"form-data; name=\"empty\"", ""},
    };
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(request.formParts.at(i).disposition, expected.at(i).first);
        QCOMPARE(request.formParts.at(i).value, expected.at(i).second);
    }

    // A form request sent as GET carries no body at all.
    send(FormGet, server.baseUrl() + "/plain", QString(), {{"x", "y"}});
    QVERIFY(seen.wait());
    request = server.requests().last();
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(request.body.isEmpty());
}

// The values are a plain number, a bracketed list and a JSON record holding &, =, space, +, # and
// non-ASCII characters, any of which would break a query string left unencoded.
void TestRequestLayer::queryRequests_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    QTest::newRow("index") << "/changeSession"
                           << "index"
                           << "12";
    QTest::newRow("index array") << "/deleteProxy"
                                 << "index"
                                 << "[10,11,22]";
    QTest::newRow("record with reserved characters") << "/addProxy"
                                                     << "config"
                                                     << R"({"name":"a&b=c d+e#f","city":"São Paulo","state":"臺灣"})";
}

void TestRequestLayer::queryRequests()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, value);
    FakeHttpServer server;
    QVERIFY(server.start());
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);
    QUrlQuery query;
    // The value is percent-encoded before it is added, and the server's fully decoded view must
    // return the original text. The single-item count shows that no & or = inside the value split
    // the query.
    query.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    contro->requestLayer()->queryEngine(server.baseUrl() + path, query, contro, nullptr);
    QVERIFY(seen.wait());
    const auto request = server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, path);
    QCOMPARE(request.query.queryItems(QUrl::FullyDecoded).size(), 1);
    QCOMPARE(request.query.queryItemValue(name, QUrl::FullyDecoded), value);
}

// The columns are: the operation to invoke, the path the server answers, the reply body, the
// signal expected exactly once with its arguments, and any other signals the same reply emits. An
// empty signal means the reply is only logged.
void TestRequestLayer::routedToHandler_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("signal"); // empty: none
    QTest::addColumn<QVariantList>("arguments");
    QTest::addColumn<QByteArrayList>("alongside"); // what the same reply also tells the scene

    const auto row = [](const char *name, const char *operation, const char *path, const char *body, const char *signal,
                         const QVariantList &arguments, const QByteArrayList &alongside = {}) {
        QTest::newRow(name) << QString::fromUtf8(operation) << QString::fromUtf8(path) << QByteArray(body)
                            << QByteArray(signal) << arguments << alongside;
    };
    // A new session makes the port's last test result out of date, so the list hears of it too.
    row("change session", "changeSession", "/changeSession", R"({"code":1})", "changeStatus", {true, ""},
        {"sessionSwitched"});
    row("change session refused", "changeSession", "/changeSession", R"({"code":3,"msg":"no such port"})",
        "changeStatus", {false, "no such port"});
    row("add", "establishProxy", "/addProxy", R"({"code":1})", "addtStatus", {true, ""});
    // User text in a request never sends its reply to another operation.
    row("add of a port named /extract", "establishProxy /extract", "/addProxy", R"({"code":0,"msg":"full"})",
        "addtStatus", {false, "full"});
    row("add of a port named like the sign-in", "establishProxy /api/login", "/addProxy", R"({"code":1})", "addtStatus",
        {true, ""});
    row("change port", "apiChangeProxyWay", "/changeProxy", R"({"code":2,"msg":"bad"})", "modifyCnfiguration",
        {false, "bad"});
    row("delete", "deleteProxy", "/deleteProxy", R"({"code":1})", "delectListStatus", {true, ""});
    // An extract reply emits nothing, so for this row the test waits for the log text instead of a
    // signal.
    row("extract", "apiExtractWay", "/extract", R"({"code":1})", "", {});
    row("detail list", "getLineListForAutoProxy", "/getProxyDetailList",
        R"({"code":1,"data":{"contact":{"proxies":[]}}})", "getAllListProxy", {true, ""});
    row("configuration document", "getconfigurationProxy", "/getProxyList",
        R"({"code":1,"data":{"contact":{"proxies":[]}}})", "jsonDataReady", {""});
    row("manual change", "processJson", "/manualChange", R"({"code":1})", "modifyCnfiguration", {true, ""});
    row("countries", "countries", "/get_all_area_all", R"({"code":1,"ret_data":[]})", "getAreaListStatus", {true, ""});
    row("states", "states", "/get_all_area_all", R"({"code":1,"ret_data":{"CA":["LA"]}})", "getCityListStatus",
        {true, ""});
    // On sign-in, a code of 1 together with a message is reported as failure with that message,
    // unlike the engine routes where code 1 gives true.
    row("sign-in refused", "login", "/api/login", R"({"code":1,"msg":"wrong password"})", "loginStatus",
        {false, "wrong password"});
    // The sign-out signal carries only a flag, while the other signals also carry a message.
    row("sign-out", "outlogin", "/api/logout", R"({"code":1})", "outloginSign", {true});
}

void TestRequestLayer::routedToHandler()
{
    QFETCH(QString, operation);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, arguments);
    QFETCH(QByteArrayList, alongside);

    // Both services on one server: the engine's requests go to the controller's own engine port.
    FakeHttpServer server;
    // With the server on the controller's engine port and both service URLs set to its base URL,
    // every operation in the table is served by this one scripted server.
    QVERIFY(server.start(contro->getportNumber().toUShort()));
    contro->accountSession()->setClientApiUrl(server.baseUrl());
    contro->areaCatalogue()->setWebApiUrl(server.baseUrl());
    server.answerJson(path, body);
    // Some operations also read the proxy list, as the manual save does; this standing answer
    // gives any such read an empty list.
    server.answerJson("/getProxyList", R"({"code":1,"data":{"contact":{"proxies":[]}}})");
    LogCapture log;
    invoke(contro, operation);
    // Only what the reply brings: a states request also tells the scene at once that it is under way.
    ControSignals signalsOf(contro);
    if (signal.isEmpty()) {
        // With no signal expected, waiting for the 应答接口: log text gives the reply time to arrive
        // before the test checks that no signal fired.
        QVERIFY(log.waitFor("应答接口:"));
        QCOMPARE(signalsOf.emitted(), QByteArrayList());
        return;
    }
    QVERIFY(signalsOf[signal].wait());
    // alongside is a local copy, so appending to it is harmless. Both lists are sorted because
    // emitted comes back in map order, while the table lists names in any order.
    QByteArrayList expected = alongside << signal;
    std::sort(expected.begin(), expected.end());
    QByteArrayList emitted = signalsOf.emitted();
    std::sort(emitted.begin(), emitted.end());
    QCOMPARE(emitted, expected);
    QCOMPARE(signalsOf[signal].size(), 1);
    QCOMPARE(signalsOf[signal].first(), arguments);
    // A count of 1 shows that the operation sent its request once and did not resend it.
    QCOMPARE(server.requestCount(path), 1);
}

// Each body is either valid JSON of no use (an empty object or arrays) or not JSON at all, and the
// flag says whether parsing should fail. Every body is tried on an engine route and on sign-in.
void TestRequestLayer::ignoredBodies_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parseError");

    const QList<QPair<QByteArray, bool>> bodies
        = {{"{}", false}, {"[]", false}, {R"([{"code":1}])", false}, {"not json", true}, {"", true}};
    for (const auto &body : bodies) {
        QTest::addRow("engine %s", body.first.constData()) << "changeSession"
                                                           << "/changeSession" << body.first << body.second;
        // A sign-in reply without "code" would read as success; an empty one must not reach it.
        QTest::addRow("sign-in %s", body.first.constData()) << "login"
                                                            << "/api/login" << body.first << body.second;
    }
}

// However a body is rejected, no signal may fire. A parse failure logs error= without 应答接口:, while
// a parsed but unusable body logs 应答接口: and goes no further.
void TestRequestLayer::ignoredBodies()
{
    QFETCH(QString, operation);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, parseError);

    FakeHttpServer server;
    QVERIFY(server.start(contro->getportNumber().toUShort()));
    contro->accountSession()->setClientApiUrl(server.baseUrl());
    server.answerJson(path, body);
    // Here the spies exist before the call, so even a signal emitted during invoke itself fails
    // the test.
    ControSignals signalsOf(contro);
    LogCapture log;
    invoke(contro, operation);
    QVERIFY(log.waitFor(parseError ? "error=" : "应答接口:"));
    QCOMPARE(signalsOf.emitted(), QByteArrayList());
    QCOMPARE(log.contains("应答接口:"), !parseError);
}

void TestRequestLayer::areaRepliesFollowTheirRequest()
{
    // The country list is answered only after a states request has been sent: it still goes to the
    // country handler, and the states reply to the states handler.
    FakeHttpServer server;
    QVERIFY(server.start());
    contro->areaCatalogue()->setWebApiUrl(server.baseUrl());
    // The first answer is held, so the country request stays unanswered until releaseHeld. The
    // second, an immediate reply, serves the next request, which is the states one.
    server.enqueue("/get_all_area_all",
        FakeHttpServer::Answer::held(
            200, R"({"code":1,"ret_data":[{"code":"US","name":"美國","en_name":"United States"}]})"));
    server.enqueue(
        "/get_all_area_all", FakeHttpServer::Answer::reply(200, R"({"code":1,"ret_data":{"Texas":["Austin"]}})"));
    ControSignals signalsOf(contro);
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);

    contro->getAreaList();
    // Waiting for the first request to reach the server binds the held answer to the country
    // request before the states request is sent.
    QVERIFY(seen.wait());
    contro->getAreaList(QStringLiteral("US"));
    QVERIFY(signalsOf["getCityListStatus"].wait());
    // The country list must still be pending even though the states reply has already been
    // handled.
    QCOMPARE(signalsOf["getAreaListStatus"].size(), 0);
    // releaseHeld returns how many held answers it let go; exactly one is expected here.
    QCOMPARE(server.releaseHeld(), 1);
    QVERIFY(signalsOf["getAreaListStatus"].wait());

    QCOMPARE(signalsOf["getAreaListStatus"].first(), (QVariantList{true, ""}));
    QCOMPARE(signalsOf["getCityListStatus"].size(), 1);
    QCOMPARE(signalsOf["getCityListStatus"].first(), (QVariantList{true, ""}));
    // "Random" and the one country of the reply.
    QCOMPARE(contro->getCountryNameList().size(), 2);
    QVERIFY(contro->getStateCityMap().contains(QStringLiteral("Texas")));
}

// A query the engine never answers is given up after the query time-out. Its handler is never
// called, no signal is emitted, no time-out or HTTP status is logged, and the reply is deleted.
void TestRequestLayer::queryTimeoutDropsSilently()
{
    FakeHttpServer server;
    QVERIFY(server.start());
    server.answerSilently("/changeSession");
    // At 20 ms the test need not wait for the built-in query time-out.
    contro->requestLayer()->setQueryTimeoutMs(20);
    ControSignals signalsOf(contro);
    DeletionWatcher watcher;
    QSignalSpy deleted(&watcher, &DeletionWatcher::deleted);
    QSignalSpy closed(&server, &FakeHttpServer::clientDisconnected);
    LogCapture log;

    QUrlQuery query;
    query.addQueryItem("index", "5");
    contro->requestLayer()->queryEngine(server.baseUrl() + "/changeSession", query, contro,
        [](const QJsonObject &) { QFAIL("a timed-out reply reached its handler"); });
    // This is the only request in the test, so the first reply destroyed is the one that timed
    // out.
    while (watcher.repliesDeleted < 1)
        QVERIFY(deleted.wait());
    // The time-out may close the reply before its request was even delivered.
    if (server.requestCount("/changeSession") > 0)
        QVERIFY(closed.size() > 0 || closed.wait());

    QCOMPARE(signalsOf.emitted(), QByteArrayList());
    QVERIFY(!log.contains("超时:"));
    QVERIFY(!log.contains("Http status:"));
}

// The tag becomes the part after the bar in the key the layer logs on a time-out; only the country
// list is sent with a tag.
void TestRequestLayer::formTimeouts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tag");

    QTest::newRow("sign-in is sent again") << "/api/login"
                                           << "";
    QTest::newRow("country list is requested again") << "/get_all_area_all"
                                                     << "area";
    QTest::newRow("detail list is requested again") << "/getProxyDetailList"
                                                    << "";
}

void TestRequestLayer::formTimeouts()
{
    QFETCH(QString, path);
    QFETCH(QString, tag);

    // The engine's requests go to the controller's own engine port.
    FakeHttpServer server;
    // Only the detail list goes to the engine, so only it needs the engine port; 0 lets the server
    // pick any free port.
    const bool onEnginePort = path == "/getProxyDetailList";
    QVERIFY(server.start(onEnginePort ? contro->getportNumber().toUShort() : 0));
    contro->accountSession()->setClientApiUrl(server.baseUrl());
    contro->areaCatalogue()->setWebApiUrl(server.baseUrl());
    contro->requestLayer()->setFormTimeoutMs(30);
    // The first request meets silence and must time out, and the standing answer then serves the
    // resend, which shows that the layer sent the request again by itself.
    server.enqueue(path, FakeHttpServer::Answer::silence());
    server.answerJson(path, R"({"code":7,"msg":"answered"})");
    LogCapture log;
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);

    if (path == "/api/login")
        contro->login(QStringLiteral("ann"), QStringLiteral("s3cret"));
    else if (path == "/get_all_area_all")
        contro->getAreaList();
    else
        contro->getLineListForAutoProxy();
    // Two recorded requests mean the original plus exactly one resend.
    while (server.requestCount(path) < 2)
        QVERIFY(seen.wait());

    const QString key = QUrl(server.baseUrl() + path).toString() + "|" + tag;
    QVERIFY(log.contains("超时:"));
    QVERIFY(log.contains(key + " timeout"));
    const auto requests = server.requestsTo(path);
    QCOMPARE(requests.size(), 2);
    // The repeated request is the same request again.
    QCOMPARE(requests.at(1).method, requests.at(0).method);
    // Checking every part of the first request against the second shows that the resend rebuilds
    // the same form, not an empty one.
    for (const auto &part : requests.at(0).formParts)
        QCOMPARE(requests.at(1).formValue(part.name), part.value);
    if (path == "/api/login") {
        QCOMPARE(requests.at(1).formValue("username"), QByteArray("ann"));
        QCOMPARE(requests.at(1).formValue("password"), QByteArray("s3cret"));
    }
}

// Unlike the country list, a states request is not sent again after its form time-out: it reports
// requestAreaTimeout once and nothing else.
void TestRequestLayer::stateTimeoutDoesNotRetry()
{
    FakeHttpServer server;
    QVERIFY(server.start());
    server.answerSilently("/get_all_area_all");
    contro->requestLayer()->setFormTimeoutMs(20);
    contro->areaCatalogue()->setWebApiUrl(server.baseUrl());
    LogCapture log;

    contro->getAreaList(QStringLiteral("US"));
    // The states request tells at once that it is under way; what follows is the time-out.
    ControSignals signalsOf(contro);
    QVERIFY(signalsOf["requestAreaTimeout"].wait());
    QCOMPARE(signalsOf["requestAreaTimeout"].size(), 1);
    QCOMPARE(signalsOf["requestAreaTimeout"].first(), (QVariantList{false, "Request Timeout"}));
    // A retry would have been sent from inside the time-out handler.
    QCOMPARE(log.count("接口请求:"), 1);
    QCOMPARE(signalsOf.emitted(), QByteArrayList{"requestAreaTimeout"});
}

void TestRequestLayer::formOutlastsTheQueryTimeout_data()
{
    QTest::addColumn<bool>("defaults"); // the built-in time-outs (3 s and 10 s), or short ones set by the test
    QTest::newRow("time-outs set") << false;
    QTest::newRow("built-in time-outs") << true;
}

void TestRequestLayer::formOutlastsTheQueryTimeout()
{
    // A sign-in answered after the engine's short query time-out, but within its own, is answered once: not
    // given up and sent again on a slow link. The query's time-out is the clock.
    QFETCH(bool, defaults);
    FakeHttpServer server;
    QVERIFY(server.start());
    contro->accountSession()->setClientApiUrl(server.baseUrl());
    contro->areaCatalogue()->setWebApiUrl(server.baseUrl());
    if (!defaults) {
        contro->requestLayer()->setQueryTimeoutMs(20);
        contro->requestLayer()->setFormTimeoutMs(60000);
    }
    // script sets the answer for every /api/login request, so a resend would also be held and
    // would show up in the request count.
    server.script("/api/login", FakeHttpServer::Answer::held(200, R"({"code":7,"msg":"answered late"})"));
    // Queries to /changeSession hang, so each one can end only through the query time-out.
    server.answerSilently("/changeSession");
    ControSignals signalsOf(contro);
    DeletionWatcher watcher;
    QSignalSpy deleted(&watcher, &DeletionWatcher::deleted);
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);

    contro->login(QStringLiteral("ann"), QStringLiteral("s3cret"));
    while (server.requestCount("/api/login") < 1)
        QVERIFY(seen.wait());
    // A query sent after the sign-in is given up after the query time-out; the sign-in has waited longer by then.
    // Timers may fire a little early: with the built-in time-outs two queries in a row make sure the sign-in has
    // outlived a query time-out whatever the slack.
    for (int query = 1; query <= (defaults ? 2 : 1); ++query) {
        contro->requestLayer()->queryEngine(server.baseUrl() + "/changeSession", QUrlQuery(), contro, nullptr);
        // The deletion count is cumulative, so the loop waits for the query-th deletion; 20 s
        // leaves room for the built-in query time-out.
        while (watcher.repliesDeleted < query)
            QVERIFY(deleted.wait(20000));
    }
    // A single answer, carrying the held message and false for code 7, together with a single
    // recorded request shows that the sign-in was neither given up nor sent again.
    QCOMPARE(server.releaseHeld(), 1);
    QVERIFY(signalsOf["loginStatus"].wait());
    QCOMPARE(signalsOf["loginStatus"].size(), 1);
    QCOMPARE(signalsOf["loginStatus"].first(), (QVariantList{false, "answered late"}));
    QCOMPARE(server.requestCount("/api/login"), 1);
}

void TestRequestLayer::networkFailures_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("signal"); // empty: none
    QTest::addColumn<bool>("followedUp"); // a form request, whose failure its sender hears of

    QTest::newRow("sign-in") << "login" << QByteArray("loginStatus") << true;
    QTest::newRow("states") << "states" << QByteArray("requestAreaTimeout") << true;
    QTest::newRow("detail list") << "getLineListForAutoProxy" << QByteArray("getAllListProxy") << true;
    // An engine query has no sender to tell: it only logs its failure and emits nothing.
    QTest::newRow("engine query") << "changeSession" << QByteArray() << false;
    // The session ends on this computer all the same; the signal says the service was not told.
    QTest::newRow("sign-out") << "outlogin" << QByteArray("outloginSign") << true;
}

void TestRequestLayer::networkFailures()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, signal);
    QFETCH(bool, followedUp);

    // Nothing listens on either service's port.
    {
        // Being able to listen on the engine port shows no other process holds it; the braces
        // close the probe before the request, so the engine's requests are refused.
        QTcpServer probe;
        QVERIFY2(probe.listen(QHostAddress::LocalHost, contro->getportNumber().toUShort()), "engine port in use");
    }
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    contro->accountSession()->setClientApiUrl(closed);
    contro->areaCatalogue()->setWebApiUrl(closed);
    // With the list retry settings at zero, the detail list's first failure is the one its signal
    // reports.
    contro->portConfigurations()->setListRetry(0, 0);
    LogCapture log;
    invoke(contro, operation);
    ControSignals signalsOf(contro);
    // The test waits for the <应答错误: log text, and network error: is logged only for the form
    // requests marked in the followedUp column.
    QVERIFY(log.waitFor("<应答错误:"));
    QCOMPARE(log.contains("network error:"), followedUp);

    if (signal.isEmpty()) {
        QCOMPARE(signalsOf.emitted(), QByteArrayList());
        return;
    }
    QCOMPARE(signalsOf.emitted(), QByteArrayList{signal});
    QCOMPARE(signalsOf[signal].size(), 1);
    const QVariantList arguments = signalsOf[signal].first();
    QCOMPARE(arguments.at(0).toBool(), false);
    if (signal == "outloginSign") {
        QCOMPARE(arguments.size(), 1);
        // Even though the service could not be told, getIsLogin reads false after the failed
        // sign-out.
        QVERIFY(!contro->getIsLogin());
        return;
    }
    // A failure message is the prefix Network error: followed by a non-empty description, which
    // the length check requires.
    QVERIFY2(arguments.at(1).toString().startsWith("Network error: "), qPrintable(arguments.at(1).toString()));
    QVERIFY(arguments.at(1).toString().size() > QString("Network error: ").size());
}

void TestRequestLayer::failedCountryListIsRetried()
{
    // The country list is needed before anything can be configured: a failed request is asked again later.
    FakeHttpServer server;
    QVERIFY(server.start());
    // Qt itself sends a request again once when its connection closes unanswered.
    server.enqueue("/get_all_area_all", FakeHttpServer::Answer::drop());
    server.enqueue("/get_all_area_all", FakeHttpServer::Answer::drop());
    // Two drops are queued because Qt's own resend uses one of them, and the standing answer then
    // serves the catalogue's later retry.
    server.answerJson("/get_all_area_all", R"({"code":1,"ret_data":[]})");
    contro->areaCatalogue()->setWebApiUrl(server.baseUrl());
    // One-millisecond retry delays keep the test from waiting on the built-in ones.
    contro->areaCatalogue()->setRetryDelaysMs(1, 1);
    ControSignals signalsOf(contro);
    LogCapture log;

    contro->getAreaList();
    QVERIFY(signalsOf["getAreaListStatus"].wait());
    QVERIFY(log.contains("<应答错误:"));
    QCOMPARE(signalsOf["getAreaListStatus"].size(), 1);
    QCOMPARE(signalsOf["getAreaListStatus"].first(), (QVariantList{true, ""}));
    // At least two requests, since whether Qt resends on its own decides the exact count.
    QVERIFY(server.requestCount("/get_all_area_all") >= 2);
}

// The server presents certificates freshly made in a temporary directory, which the controller
// does not accept. The handshake therefore fails before the server records any request, and
// sign-in reports a network error.
void TestRequestLayer::untrustedCertificateIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The script path comes from ORU_SOURCE_DIR, and any exit code other than 0 fails the test.
    const QString script = qEnvironmentVariable("ORU_SOURCE_DIR") + "/scripts/make-certs";
    QCOMPARE(QProcess::execute(script, {dir.path()}), 0);
    FakeHttpServer server(FakeHttpServer::Https);
    server.setCertificate(dir.filePath("server.pem"), dir.filePath("server.key"));
    QVERIFY(server.start());
    contro->accountSession()->setClientApiUrl(server.baseUrl());
    ControSignals signalsOf(contro);

    contro->login(QStringLiteral("ann"), QStringLiteral("pw"));
    QVERIFY(signalsOf["loginStatus"].wait());
    QCOMPARE(signalsOf["loginStatus"].first().at(0).toBool(), false);
    QVERIFY(signalsOf["loginStatus"].first().at(1).toString().startsWith("Network error: "));
    QCOMPARE(server.requests().size(), 0);
}

// With the server's default certificate, the controller's request is accepted without the test
// setting any CA. The states request carries its country code as the cache_key form value, and no
// handshake fails.
void TestRequestLayer::trustedCertificateIsAccepted()
{
    FakeHttpServer server(FakeHttpServer::Https);
    QVERIFY(server.start());
    server.answerJson("/get_all_area_all", R"({"code":1,"ret_data":{"Bavaria":["Munich"]}})");
    contro->areaCatalogue()->setWebApiUrl(server.baseUrl());
    ControSignals signalsOf(contro);

    contro->getAreaList(QStringLiteral("DE"));
    QVERIFY(signalsOf["getCityListStatus"].wait());
    QCOMPARE(signalsOf["getCityListStatus"].first(), (QVariantList{true, ""}));
    QCOMPARE(server.requests().first().formValue("cache_key"), QByteArray("DE"));
    QCOMPARE(server.failedHandshakes(), 0);
}

QTEST_GUILESS_MAIN(TestRequestLayer)
#include "tst_requestlayer.moc"
