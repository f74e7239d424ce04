#include "contro.h"
#include "fakehttpserver.h"
#include "logcapture.h"
#include "replyroute.h"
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

#include <map>
#include <memory>

Q_DECLARE_METATYPE(ReplyRoute)

namespace
{

// One spy per signal of the controller, so a test can say "this one, once, and nothing else".
class ControSignals
{
public:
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

// Sees every deferred deletion of a reply or a manager and reports when the object is gone.
class DeletionWatcher : public QObject
{
    Q_OBJECT

public:
    DeletionWatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~DeletionWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }
    int repliesDeleted = 0;
    int managersDeleted = 0;

signals:
    void deleted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::DeferredDelete && !seen.contains(watched)) {
            const bool isReply = qobject_cast<QNetworkReply *>(watched) != nullptr;
            const bool isManager = qobject_cast<QNetworkAccessManager *>(watched) != nullptr;
            if (isReply || isManager) {
                seen.insert(watched);
                connect(watched, &QObject::destroyed, this, [this, isReply] {
                    (isReply ? repliesDeleted : managersDeleted)++;
                    emit deleted();
                });
            }
        }
        return false;
    }

private:
    QSet<QObject *> seen;
};

QHttpMultiPart *formBody(const QList<QPair<QString, QByteArray>> &fields)
{
    auto *body = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &field : fields)
        Contro::addFormField(body, field.first, field.second);
    return body;
}

// A loopback port where nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

enum Send { Query, FormGet, FormPost };

} // namespace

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

    void routeTable_data();
    void routeTable();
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
    TestEnvironment::isolateStandardPaths();
    qRegisterMetaType<ReplyRoute>();
}

void TestRequestLayer::init()
{
    contro = new Contro();
    contro->setLocalIp(QStringLiteral("127.0.0.1"));
}

void TestRequestLayer::cleanup()
{
    delete contro;
    contro = nullptr;
}

void TestRequestLayer::send(
    Send how, const QString &url, const QString &tag, const QList<QPair<QString, QByteArray>> &fields)
{
    if (how == Query)
        contro->httpRequestByGet(url, QUrlQuery());
    else
        contro->sendApiRequest(url, formBody(fields), how == FormPost, tag);
}

void TestRequestLayer::commonHeaders_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("query request") << int(Query);
    QTest::newRow("form post") << int(FormPost);
    QTest::newRow("form get") << int(FormGet);
}

void TestRequestLayer::commonHeaders()
{
    QFETCH(int, how);
    FakeHttpServer server;
    QVERIFY(server.start());
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);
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
        if (!wanted.second.isNull())
            QCOMPARE(request.header(wanted.first), wanted.second);
    }
    QCOMPARE(order, expectedOrder);
    bool numeric = false;
    const qint64 stamp = request.header("timestamp").toLongLong(&numeric);
    QVERIFY(numeric);
    QVERIFY(stamp >= before && stamp <= after);
}

void TestRequestLayer::formBodies()
{
    FakeHttpServer server;
    QVERIFY(server.start());
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);
    const QByteArray utf8 = QStringLiteral("臺北 & \"quoted\"").toUtf8();
    contro->sendApiRequest(server.baseUrl() + "/form",
        formBody({{"username", "ann"}, {"cache_key", utf8}, {"empty", ""}}), true, QString());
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
    contro->sendApiRequest(server.baseUrl() + "/plain", formBody({{"x", "y"}}), false, QString());
    QVERIFY(seen.wait());
    request = server.requests().last();
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(request.body.isEmpty());
}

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
    query.addQueryItem(name, QString::fromUtf8(QUrl::toPercentEncoding(value)));
    contro->httpRequestByGet(server.baseUrl() + path, query);
    QVERIFY(seen.wait());
    const auto request = server.requests().first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, path);
    QCOMPARE(request.query.queryItems(QUrl::FullyDecoded).size(), 1);
    QCOMPARE(request.query.queryItemValue(name, QUrl::FullyDecoded), value);
}

void TestRequestLayer::routeTable_data()
{
    QTest::addColumn<QString>("formKey");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("areaKind");
    QTest::addColumn<ReplyRoute>("route");

    const QString remote = "https://127.0.0.1:1";
    const QString engine = "http://127.0.0.1:9100";
    auto form = [&](const QString &base, const QString &pathAndTag) { return base + pathAndTag; };
    QTest::newRow("1 sign-in") << form(remote, "/api/login|") << remote + "/api/login"
                               << "" << ReplyRoute::Login;
    QTest::newRow("2 sign-out") << form(remote, "/api/logout|") << remote + "/api/logout"
                                << "" << ReplyRoute::Logout;
    QTest::newRow("3 countries by tag") << form(remote, "/get_all_area_all|area") << remote + "/get_all_area_all"
                                        << "state" << ReplyRoute::CountryList;
    QTest::newRow("3 countries by kind") << form(remote, "/get_all_area_all|") << remote + "/get_all_area_all"
                                         << "area" << ReplyRoute::CountryList;
    QTest::newRow("4 states by tag") << form(remote, "/get_all_area_all|state") << remote + "/get_all_area_all"
                                     << "area" << ReplyRoute::StateCityList;
    QTest::newRow("4 states by kind") << form(remote, "/get_all_area_all|") << remote + "/get_all_area_all"
                                      << "state" << ReplyRoute::StateCityList;
    QTest::newRow("area without kind") << form(remote, "/get_all_area_all|") << remote + "/get_all_area_all"
                                       << "" << ReplyRoute::None;
    QTest::newRow("5 detail list, never 10") << form(engine, "/getProxyDetailList|") << engine + "/getProxyDetailList"
                                             << "" << ReplyRoute::ProxyDetailList;
    QTest::newRow("6 add by key") << form(engine, "/addProxy|") << engine + "/addProxy"
                                  << "" << ReplyRoute::AddProxy;
    QTest::newRow("7 change port") << "" << engine + "/changeProxy?config=%7B%7D"
                                   << "" << ReplyRoute::ChangeProxy;
    QTest::newRow("8 change session") << "" << engine + "/changeSession?index=3"
                                      << "" << ReplyRoute::ChangeSession;
    QTest::newRow("9 extract") << "" << engine + "/extract?index=3"
                               << "" << ReplyRoute::Extract;
    QTest::newRow("10 configuration document") << form(engine, "/getProxyList|") << engine + "/getProxyList"
                                               << "" << ReplyRoute::ProxyConfigList;
    QTest::newRow("11 add by url") << "" << engine + "/addProxy?config=%7B%7D"
                                   << "" << ReplyRoute::AddProxy;
    QTest::newRow("12 delete") << "" << engine + "/deleteProxy?index=%5B1,2%5D"
                               << "" << ReplyRoute::DeleteProxy;
    QTest::newRow("13 manual change") << form(engine, "/manualChange?config={\"a\":1}|")
                                      << engine + "/manualChange?config=%7B%22a%22:1%7D"
                                      << "" << ReplyRoute::ChangeProxy;
    QTest::newRow("unmatched") << form(engine, "/unknown|") << engine + "/unknown"
                               << "area" << ReplyRoute::None;
    QTest::newRow("query reply is not routed by key rules") << "" << engine + "/api/login"
                                                            << "" << ReplyRoute::None;
    // User text in a query must not redirect a reply to another operation.
    QTest::newRow("port named like an operation") << "" << engine + "/addProxy?config=%7B%22name%22:%22/extract%22%7D"
                                                  << "" << ReplyRoute::AddProxy;
    QTest::newRow("manual document naming sign-in")
        << form(engine, "/manualChange?config={\"name\":\"/api/login|x\"}|")
        << engine + "/manualChange?config=%7B%22name%22:%22/api/login%7Cx%22%7D"
        << "" << ReplyRoute::ChangeProxy;
}

void TestRequestLayer::routeTable()
{
    QFETCH(QString, formKey);
    QFETCH(QString, url);
    QFETCH(QString, areaKind);
    QFETCH(ReplyRoute, route);
    QCOMPARE(routeReply(formKey, url, areaKind), route);
}

void TestRequestLayer::routedToHandler_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("pathAndQuery");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("signal"); // empty: none
    QTest::addColumn<QVariantList>("arguments");

    QTest::newRow("change session") << int(Query) << "/changeSession?index=1"
                                    << "" << QByteArray(R"({"code":1})") << QByteArray("changeStatus")
                                    << QVariantList{true, ""};
    QTest::newRow("change session refused") << int(Query) << "/changeSession?index=1"
                                            << "" << QByteArray(R"({"code":3,"msg":"no such port"})")
                                            << QByteArray("changeStatus") << QVariantList{false, "no such port"};
    QTest::newRow("add") << int(Query) << "/addProxy?config=%7B%7D"
                         << "" << QByteArray(R"({"code":1})") << QByteArray("addtStatus") << QVariantList{true, ""};
    QTest::newRow("add of a port named /extract")
        << int(Query) << "/addProxy?config=%7B%22name%22:%22/extract%22%7D"
        << "" << QByteArray(R"({"code":0,"msg":"full"})") << QByteArray("addtStatus") << QVariantList{false, "full"};
    QTest::newRow("change port") << int(Query) << "/changeProxy?config=%7B%7D"
                                 << "" << QByteArray(R"({"code":2,"msg":"bad"})") << QByteArray("modifyCnfiguration")
                                 << QVariantList{false, "bad"};
    QTest::newRow("delete") << int(Query) << "/deleteProxy?index=4"
                            << "" << QByteArray(R"({"code":1})") << QByteArray("delectListStatus")
                            << QVariantList{true, ""};
    QTest::newRow("extract") << int(Query) << "/extract?index=4"
                             << "" << QByteArray(R"({"code":1})") << QByteArray() << QVariantList{};
    QTest::newRow("detail list") << int(FormGet) << "/getProxyDetailList"
                                 << "" << QByteArray(R"({"code":1,"data":{"contact":{"proxies":[]}}})")
                                 << QByteArray("getAllListProxy") << QVariantList{true, ""};
    QTest::newRow("configuration document") << int(FormGet) << "/getProxyList"
                                            << "" << QByteArray(R"({"code":1,"data":{"contact":{"proxies":[]}}})")
                                            << QByteArray("jsonDataReady") << QVariantList{""};
    QTest::newRow("manual change") << int(FormGet) << "/manualChange?config=%7B%7D"
                                   << "" << QByteArray(R"({"code":1})") << QByteArray("modifyCnfiguration")
                                   << QVariantList{true, ""};
    QTest::newRow("countries") << int(FormPost) << "/get_all_area_all"
                               << "area" << QByteArray(R"({"code":1,"ret_data":[]})") << QByteArray("getAreaListStatus")
                               << QVariantList{true, ""};
    QTest::newRow("states") << int(FormPost) << "/get_all_area_all"
                            << "state" << QByteArray(R"({"code":1,"ret_data":{"CA":["LA"]}})")
                            << QByteArray("getCityListStatus") << QVariantList{true, ""};
    QTest::newRow("sign-in refused") << int(FormPost) << "/api/login"
                                     << "" << QByteArray(R"({"code":1,"msg":"wrong password"})")
                                     << QByteArray("loginStatus") << QVariantList{false, "wrong password"};
    QTest::newRow("sign-out") << int(FormPost) << "/api/logout"
                              << "" << QByteArray(R"({"code":1})") << QByteArray("outloginSign") << QVariantList{true};
    QTest::newRow("unmatched") << int(FormGet) << "/unknown"
                               << "" << QByteArray(R"({"code":1})") << QByteArray() << QVariantList{};
}

void TestRequestLayer::routedToHandler()
{
    QFETCH(int, how);
    QFETCH(QString, pathAndQuery);
    QFETCH(QString, tag);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, signal);
    QFETCH(QVariantList, arguments);

    FakeHttpServer server;
    QVERIFY(server.start());
    server.setDefaultAnswer(FakeHttpServer::Answer::reply(200, body));
    ControSignals signalsOf(contro);
    LogCapture log;
    send(Send(how), server.baseUrl() + pathAndQuery, tag);
    QVERIFY(log.waitFor("应答接口:"));

    if (signal.isEmpty()) {
        QCOMPARE(signalsOf.emitted(), QByteArrayList());
    } else {
        QCOMPARE(signalsOf.emitted(), QByteArrayList{signal});
        QCOMPARE(signalsOf[signal].size(), 1);
        QCOMPARE(signalsOf[signal].first(), arguments);
    }
    QCOMPARE(log.contains("接口无效"), pathAndQuery == "/unknown");
}

void TestRequestLayer::ignoredBodies_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("parseError");

    const QList<QPair<QByteArray, bool>> bodies
        = {{"{}", false}, {"[]", false}, {R"([{"code":1}])", false}, {"not json", true}, {"", true}};
    for (const auto &body : bodies) {
        QTest::addRow("engine %s", body.first.constData())
            << int(Query) << "/changeSession" << body.first << body.second;
        // A sign-in reply without "code" would read as success; an empty one must not reach it.
        QTest::addRow("sign-in %s", body.first.constData())
            << int(FormPost) << "/api/login" << body.first << body.second;
    }
}

void TestRequestLayer::ignoredBodies()
{
    QFETCH(int, how);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, parseError);

    FakeHttpServer server;
    QVERIFY(server.start());
    server.setDefaultAnswer(FakeHttpServer::Answer::reply(200, body));
    ControSignals signalsOf(contro);
    LogCapture log;
    send(Send(how), server.baseUrl() + path);
    QVERIFY(log.waitFor(parseError ? "error=" : "应答接口:"));
    QCOMPARE(signalsOf.emitted(), QByteArrayList());
    QVERIFY(!log.contains("接口无效"));
    QCOMPARE(log.contains("应答接口:"), !parseError);
}

void TestRequestLayer::areaRepliesFollowTheirRequest()
{
    // The country list is answered only after a states request has been sent: it still goes to the
    // country handler, and the states reply to the states handler.
    FakeHttpServer server;
    QVERIFY(server.start());
    contro->setWebApiUrl(server.baseUrl());
    server.enqueue("/get_all_area_all",
        FakeHttpServer::Answer::held(
            200, R"({"code":1,"ret_data":[{"code":"US","name":"美國","en_name":"United States"}]})"));
    server.enqueue(
        "/get_all_area_all", FakeHttpServer::Answer::reply(200, R"({"code":1,"ret_data":{"Texas":["Austin"]}})"));
    ControSignals signalsOf(contro);
    QSignalSpy seen(&server, &FakeHttpServer::requestReceived);

    contro->getAreaList();
    QVERIFY(seen.wait());
    contro->getAreaList(QStringLiteral("US"));
    QVERIFY(signalsOf["getCityListStatus"].wait());
    QCOMPARE(signalsOf["getAreaListStatus"].size(), 0);
    QCOMPARE(server.releaseHeld(), 1);
    QVERIFY(signalsOf["getAreaListStatus"].wait());

    QCOMPARE(signalsOf["getAreaListStatus"].first(), (QVariantList{true, ""}));
    QCOMPARE(signalsOf["getCityListStatus"].size(), 1);
    QCOMPARE(signalsOf["getCityListStatus"].first(), (QVariantList{true, ""}));
    // "Random" and the one country of the reply.
    QCOMPARE(contro->getCountryNameList().size(), 2);
    QVERIFY(contro->getStateCityMap().contains(QStringLiteral("Texas")));
}

void TestRequestLayer::queryTimeoutDropsSilently()
{
    FakeHttpServer server;
    QVERIFY(server.start());
    server.answerSilently("/changeSession");
    contro->setQueryTimeoutMs(20);
    ControSignals signalsOf(contro);
    DeletionWatcher watcher;
    QSignalSpy deleted(&watcher, &DeletionWatcher::deleted);
    QSignalSpy closed(&server, &FakeHttpServer::clientDisconnected);
    LogCapture log;

    QUrlQuery query;
    query.addQueryItem("index", "5");
    contro->httpRequestByGet(server.baseUrl() + "/changeSession", query);
    while (watcher.repliesDeleted < 1 || watcher.managersDeleted < 1)
        QVERIFY(deleted.wait());
    // The time-out may close the reply before its request was even delivered.
    if (server.requestCount("/changeSession") > 0)
        QVERIFY(closed.size() > 0 || closed.wait());

    QCOMPARE(signalsOf.emitted(), QByteArrayList());
    QVERIFY(!log.contains("超时:"));
    QVERIFY(!log.contains("Http status:"));
}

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
    const bool onEnginePort = path == "/getProxyDetailList";
    QVERIFY(server.start(onEnginePort ? contro->getportNumber().toUShort() : 0));
    contro->setClientApiUrl(server.baseUrl());
    contro->setWebApiUrl(server.baseUrl());
    contro->setFormTimeoutMs(30);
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
    while (server.requestCount(path) < 2)
        QVERIFY(seen.wait());

    const QString key = QUrl(server.baseUrl() + path).toString() + "|" + tag;
    QVERIFY(log.contains("超时:"));
    QVERIFY(log.contains(key + " timeout"));
    const auto requests = server.requestsTo(path);
    QCOMPARE(requests.size(), 2);
    // The repeated request is the same request again.
    QCOMPARE(requests.at(1).method, requests.at(0).method);
    for (const auto &part : requests.at(0).formParts)
        QCOMPARE(requests.at(1).formValue(part.name), part.value);
    if (path == "/api/login") {
        QCOMPARE(requests.at(1).formValue("username"), QByteArray("ann"));
        QCOMPARE(requests.at(1).formValue("password"), QByteArray("s3cret"));
    }
}

void TestRequestLayer::stateTimeoutDoesNotRetry()
{
    FakeHttpServer server;
    QVERIFY(server.start());
    server.answerSilently("/get_all_area_all");
    contro->setFormTimeoutMs(20);
    ControSignals signalsOf(contro);
    LogCapture log;

    contro->sendApiRequest(
        server.baseUrl() + "/get_all_area_all", formBody({{"cache_key", "US"}}), true, QStringLiteral("state"));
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
    contro->setClientApiUrl(server.baseUrl());
    contro->setWebApiUrl(server.baseUrl());
    if (!defaults) {
        contro->setQueryTimeoutMs(20);
        contro->setFormTimeoutMs(60000);
    }
    server.script("/api/login", FakeHttpServer::Answer::held(200, R"({"code":7,"msg":"answered late"})"));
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
        contro->httpRequestByGet(server.baseUrl() + "/changeSession", QUrlQuery());
        while (watcher.repliesDeleted < query)
            QVERIFY(deleted.wait(20000));
    }
    QCOMPARE(server.releaseHeld(), 1);
    QVERIFY(signalsOf["loginStatus"].wait());
    QCOMPARE(signalsOf["loginStatus"].size(), 1);
    QCOMPARE(signalsOf["loginStatus"].first(), (QVariantList{false, "answered late"}));
    QCOMPARE(server.requestCount("/api/login"), 1);
}

void TestRequestLayer::networkFailures_data()
{
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QByteArray>("signal"); // empty: none

    QTest::newRow("sign-in") << int(FormPost) << "/api/login"
                             << "" << QByteArray("loginStatus");
    QTest::newRow("states") << int(FormPost) << "/get_all_area_all"
                            << "state" << QByteArray("requestAreaTimeout");
    QTest::newRow("detail list") << int(FormGet) << "/getProxyDetailList"
                                 << "" << QByteArray("getAllListProxy");
    QTest::newRow("engine query") << int(Query) << "/changeSession"
                                  << "" << QByteArray();
    // The session ends on this computer all the same; the signal says the service was not told.
    QTest::newRow("sign-out") << int(FormPost) << "/api/logout"
                              << "" << QByteArray("outloginSign");
}

void TestRequestLayer::networkFailures()
{
    QFETCH(int, how);
    QFETCH(QString, path);
    QFETCH(QString, tag);
    QFETCH(QByteArray, signal);

    contro->setDetailListRetry(0, 0);
    ControSignals signalsOf(contro);
    LogCapture log;
    send(Send(how), QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) + path, tag);
    QVERIFY(log.waitFor("<应答错误:"));

    if (signal.isEmpty()) {
        QCOMPARE(signalsOf.emitted(), QByteArrayList());
        QCOMPARE(log.contains("network error:"), how != Query);
        return;
    }
    QCOMPARE(signalsOf[signal].size(), 1);
    const QVariantList arguments = signalsOf[signal].first();
    QCOMPARE(arguments.at(0).toBool(), false);
    if (signal == "outloginSign") {
        QCOMPARE(arguments.size(), 1);
        QVERIFY(!contro->getIsLogin());
        return;
    }
    QVERIFY2(arguments.at(1).toString().startsWith("Network error: "), qPrintable(arguments.at(1).toString()));
    QVERIFY(arguments.at(1).toString().size() > QString("Network error: ").size());
}

void TestRequestLayer::failedCountryListIsRetried()
{
    // The country list is needed before anything can be configured: a refused request is asked again later.
    FakeHttpServer server;
    QVERIFY(server.start());
    server.answerJson("/get_all_area_all", R"({"code":1,"ret_data":[]})");
    contro->setWebApiUrl(server.baseUrl());
    contro->setAreaRetryDelaysMs(1, 1);
    ControSignals signalsOf(contro);

    contro->sendApiRequest(QStringLiteral("http://127.0.0.1:%1/get_all_area_all").arg(closedPort()), formBody({}), true,
        QStringLiteral("area"));
    QVERIFY(signalsOf["getAreaListStatus"].wait());
    QCOMPARE(signalsOf["getAreaListStatus"].first(), (QVariantList{true, ""}));
    QCOMPARE(server.requestCount("/get_all_area_all"), 1);
}

void TestRequestLayer::untrustedCertificateIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = qEnvironmentVariable("ORU_SOURCE_DIR") + "/scripts/make-certs";
    QCOMPARE(QProcess::execute(script, {dir.path()}), 0);
    FakeHttpServer server(FakeHttpServer::Https);
    server.setCertificate(dir.filePath("server.pem"), dir.filePath("server.key"));
    QVERIFY(server.start());
    contro->setClientApiUrl(server.baseUrl());
    ControSignals signalsOf(contro);

    contro->sendApiRequest(
        server.baseUrl() + "/api/login", formBody({{"username", "ann"}, {"password", "pw"}}), true, QString());
    QVERIFY(signalsOf["loginStatus"].wait());
    QCOMPARE(signalsOf["loginStatus"].first().at(0).toBool(), false);
    QVERIFY(signalsOf["loginStatus"].first().at(1).toString().startsWith("Network error: "));
    QCOMPARE(server.requests().size(), 0);
}

void TestRequestLayer::trustedCertificateIsAccepted()
{
    FakeHttpServer server(FakeHttpServer::Https);
    QVERIFY(server.start());
    server.answerJson("/get_all_area_all", R"({"code":1,"ret_data":{"Bavaria":["Munich"]}})");
    ControSignals signalsOf(contro);

    contro->sendApiRequest(
        server.baseUrl() + "/get_all_area_all", formBody({{"cache_key", "DE"}}), true, QStringLiteral("state"));
    QVERIFY(signalsOf["getCityListStatus"].wait());
    QCOMPARE(signalsOf["getCityListStatus"].first(), (QVariantList{true, ""}));
    QCOMPARE(server.requests().first().formValue("cache_key"), QByteArray("DE"));
    QCOMPARE(server.failedHandshakes(), 0);
}

QTEST_GUILESS_MAIN(TestRequestLayer)
#include "tst_requestlayer.moc"
