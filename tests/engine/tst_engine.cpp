// The engine library over HTTP: loaded with QLibrary, served on a thread, driven from 127.0.0.1.
#include "childprocess.h"
#include "fakegateway.h"
#include "proxyclient.h"
#include "testenvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/resource.h>

namespace
{
using StartFn = int (*)(const char *, int, const char *, int, int);
using CloseFn = int (*)();

// Status and JSON body of a reply read off a raw socket. Both stay at their defaults (status 0,
// empty object) when the connection fails, the status line is unreadable or the body is not a JSON
// object.
struct RawReply {
    int status = 0;
    QJsonObject body;
};

// Single-line JSON text, the form in which a record or document travels as the value of the
// "config" parameter.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// A configuration as the application sends it to "/addProxy".
QJsonObject sentRecord(const QString &name, int ipType = 1, int sessionTime = 0, int multiply = 1)
{
    // Eleven keys; the engine adds "index" and "port", which gives the thirteen keys
    // addShowsCompleteRecord expects. The defaults (ip_type 1, session_time 0, multiply 1) make a
    // valid record. The rows of invalidRequests show that ip_type 2 needs a session_time from 1 to
    // 30, so callers that pass 2 also pass a session length.
    return QJsonObject{{"name", name}, {"zone", "oru"}, {"country", "US"}, {"state", ""}, {"city", ""}, {"asn", ""},
        {"session_time", sessionTime}, {"proxy_url", "us_continent"}, {"proxy_server_region", "us_continent"},
        {"ip_type", ipType}, {"multiply", multiply}};
}

// Whether this process could raise its descriptor limit to n (and so give a child that much).
bool hardLimitAtLeast(rlim_t n)
{
    // A failed getrlimit counts as "not enough", so the tests that ask skip rather than go on with
    // an unknown limit.
    rlimit own{};
    // RLIM_INFINITY counts as enough whatever n is; otherwise the hard limit, not the soft one,
    // decides, because a process may raise its soft limit up to its hard limit.
    return getrlimit(RLIMIT_NOFILE, &own) == 0 && (own.rlim_max == RLIM_INFINITY || own.rlim_max >= n);
}

// Returns a port the kernel handed out for port 0, or 0 when no listener could be opened;
// startEngine treats 0 as failure.
int freePort()
{
    // The probe closes when it goes out of scope, so the port is free only at this moment. Another
    // program may take it before the engine binds it, which is why every caller retries with a new
    // port.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::AnyIPv4, 0))
        return 0;
    // serverPort is read while the probe still listens; after the return the port is no longer
    // held.
    return probe.serverPort();
}
} // namespace

// Each test slot runs between init, which clears the stored data and starts the library's engine
// on a thread, and cleanup, which closes it. Tests that need a descriptor limit stop that engine
// and run the oru-engine program as a child process on the port member instead.
class TestEngine : public QObject
{
    Q_OBJECT

private slots:
    // Sets HOME and the standard paths before the library is loaded, so that every engine of the
    // run writes under the temporary home.
    void initTestCase();
    // Clears the account data before starting, so that each test begins with no records and with
    // indexes counting from 1.
    void init();
    // stopEngine returns -100 without calling Close when a test has already joined the thread, so
    // tests that stop the engine themselves leave nothing for cleanup to do.
    void cleanup();

    void addShowsCompleteRecord();
    void addNormalisesRecord_data();
    void addNormalisesRecord();
    void portRunsAvoidOtherRunsAndHeldPorts();
    void indexesAreNeverReused();
    void deleteProxy_data();
    void deleteProxy();
    void changeProxyKeepsIndexAndMovesGrownRun();
    void changeSession();
    void extractListsEveryPortOfTheRun();
    void manualChangeReplacesEverything();
    void manualChangeIsAllOrNothing();
    void invalidRequests_data();
    void invalidRequests();
    void unobtainablePortsFail();
    void forgedRequests_data();
    void forgedRequests();
    void oversizedHeads_data();
    void oversizedHeads();
    void formEncodedParameters_data();
    void formEncodedParameters();
    void readingPathsWithALargeForm_data();
    void readingPathsWithALargeForm();
    void portsWithinTheDescriptorLimit_data();
    void portsWithinTheDescriptorLimit();
    void changesFitBesideOpenTunnels();
    void unsavedChangeLeavesTheConnectionCap();
    void persistsPerAccountAcrossRestart();
    void unreadableAccountFileIsKeptAside();
    void startAndCloseLifecycle();
    void servesInAHostWithoutQt();

private:
    // Runs Start on engineThread with the password "secret" and a freshly probed port. Returns
    // true once a connection from another port is accepted, and false after three failed attempts
    // or when no port could be probed.
    bool startEngine(const QByteArray &user = "alice");
    // Close's return value (1 when an engine was running, 0 when none was), or -100 when there is
    // no thread to join.
    int stopEngine();
    QUrl url(const QString &path) const;
    // GET of path with one query item percent-encoded; the reply's JSON body, or an empty object.
    const QJsonObject call(const QString &path, const QString &key = QString(), const QString &value = QString());
    // GET through the network access manager with the "platform: pc" header; the HTTP status goes
    // to *status when asked for.
    const QJsonObject fetch(const QUrl &url, int *status = nullptr);
    // Sends bytes as written on a socket of its own and reads until the engine closes the
    // connection or is silent for ten seconds.
    RawReply raw(const QByteArray &request);
    // The "proxies" array of "/getProxyDetailList", empty when any step of the path is missing.
    QJsonArray proxies();
    const QJsonObject add(const QJsonObject &record);
    // oru-engine for alice in a process of its own under prlimit --nofile, serving on port once this returns true.
    bool startLimitedEngine(QProcess *engine, const QTemporaryDir &childHome, const QString &nofile);

    // Becomes HOME for the whole run. As a member it outlives every test, so the engines never
    // write into a directory that has already been removed.
    QTemporaryDir home;
    // Start and Close come from the library loaded in initTestCase. QLibrary does not unload on
    // destruction, so these pointers stay valid after the local QLibrary there is gone.
    StartFn start = nullptr;
    CloseFn close = nullptr;
    QNetworkAccessManager network;
    // Runs Start, which blocks while it serves. It is joined after Close and must not be joinable
    // when a new std::thread is moved into it, or std::terminate is called.
    std::thread engineThread;
    // True while no Start call is running. startEngine sets it false before launching the thread,
    // and the thread sets it true when Start returns.
    std::atomic<bool> engineDone{true};
    // Start's return value; startAndCloseLifecycle reads 0 after a normal Close.
    std::atomic<int> engineResult{0};
    // The API port that url, call, fetch and raw all aim at. startLimitedEngine overwrites it, so
    // after that the same helpers talk to the child process.
    int port = 0;
};

void TestEngine::initTestCase()
{
    // Test-mode locations are shared by every test process of this user, and other suites empty them when
    // they start; a home of our own keeps the account files of this run to itself.
    QVERIFY(home.isValid());
    // HOME is set before the paths are isolated and before the library is loaded, so that
    // everything deriving its data location from HOME sees the temporary home.
    qputenv("HOME", home.path().toUtf8());
    TestEnvironment::isolateStandardPaths();
    // The library is loaded from the build output by the file name the build gives it.
    QLibrary library(TestEnvironment::outputDir() + "/davOvediManger.dll");
    // A failed load stops the whole test case here, and no later test calls a null pointer.
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    start = reinterpret_cast<StartFn>(library.resolve("Start"));
    close = reinterpret_cast<CloseFn>(library.resolve("Close"));
    QVERIFY(start && close);
    network.setProxy(QNetworkProxy::NoProxy);
}

void TestEngine::init()
{
    // Removing the engine's data folder also clears the index counter stored there;
    // indexesAreNeverReused depends on that counter surviving only restarts within one test.
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/oru-engine").removeRecursively();
    QVERIFY(startEngine());
}

void TestEngine::cleanup()
{
    stopEngine();
}

bool TestEngine::startEngine(const QByteArray &user)
{
    // The port probed free may be taken before Start binds it: a Start that returns at once gets a new port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The port member is updated on every attempt, so url() always points at the engine that
        // may be running.
        port = freePort();
        if (port == 0)
            return false;
        // Reset before the thread starts, or the poll loop below could read the true left by the
        // previous run and give up at once.
        engineDone = false;
        // The port is captured by value as p, so the thread passes Start the port of this attempt
        // even if the member changes later.
        engineThread = std::thread([this, user, p = port] {
            // Start takes each string with its byte length: the user name and its size, then
            // "secret" with length 6.
            engineResult = start(user.constData(), user.size(), "secret", 6, p);
            engineDone = true;
        });
        // Start binds before it serves; the first connection accepted means requests will be answered. A socket
        // that connected to itself (its own port is the one probed) proves nothing and would hold the port.
        QDeadlineTimer deadline(20000);
        // Ends early when Start has returned, which happens when it could not bind the port, so
        // the next attempt can draw another port.
        while (!engineDone && !deadline.hasExpired()) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            // A connection to a port nobody listens on can, on loopback, connect to itself when
            // its own ephemeral port equals the target. Such a socket would also occupy the port,
            // so it is not counted as the engine answering.
            if (socket.waitForConnected(2000) && socket.localPort() != port)
                return true;
        }
        // Joins the thread of the failed attempt, so engineThread can take the next thread without
        // terminating the process.
        stopEngine();
    }
    return false;
}

int TestEngine::stopEngine()
{
    // No thread means no engine started from this process, so Close is not called at all.
    if (!engineThread.joinable())
        return -100;
    // Close is called first because Start only returns after it. Joining first would wait for
    // ever.
    const int closed = close();
    engineThread.join();
    return closed;
}

QUrl TestEngine::url(const QString &path) const
{
    // The path is appended as given; a query can be added afterwards with setQuery, as call does.
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path));
}

const QJsonObject TestEngine::fetch(const QUrl &target, int *status)
{
    // The "platform: pc" header is sent on every request through this helper.
    QNetworkRequest request(target);
    request.setRawHeader("platform", "pc");
    QNetworkReply *reply = network.get(request);
    // The spy is connected before control returns to the event loop, so a finished signal emitted
    // while waiting is not missed.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that has already finished will not emit again, so waiting only happens while it is
    // still running. The 20-second wait spins the event loop.
    if (!reply->isFinished())
        finished.wait(20000);
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A body that is not a JSON object gives an empty object, whose "code" reads as 0.
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    // deleteLater, because the reply belongs to the manager and may still be referenced inside the
    // current event processing.
    reply->deleteLater();
    return body;
}

const QJsonObject TestEngine::call(const QString &path, const QString &key, const QString &value)
{
    // Without a key the query is left empty, which tests use to send requests that lack a
    // parameter.
    QUrl target = url(path);
    // Encoded as the application encodes it: every reserved character, "+" included, percent-encoded.
    if (!key.isEmpty())
        target.setQuery(key + '=' + QString::fromLatin1(QUrl::toPercentEncoding(value)), QUrl::StrictMode);
    return fetch(target);
}

RawReply TestEngine::raw(const QByteArray &request)
{
    // A socket of its own rather than the network manager, so Host, Origin, Sec-Fetch-* headers,
    // other methods and oversized heads go out exactly as written.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // An unreachable engine gives a default reply, status 0, which fails every status comparison.
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(request);
    QByteArray data;
    // Reads until the engine closes the connection or sends nothing for ten seconds; the reply's
    // end is marked by the close, not by Content-Length.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        data += socket.readAll();
    // Picks up data that arrived together with the close, after the last wait returned.
    data += socket.readAll();
    RawReply reply;
    // The second space-separated token of the status line, so "HTTP/1.1 431 Request Header Fields
    // Too Large" gives 431; an empty reply gives 0.
    reply.status = data.split(' ').value(1).toInt();
    // The body is everything after the first blank line; a body that is not a JSON object leaves
    // an empty object.
    reply.body = QJsonDocument::fromJson(data.mid(data.indexOf("\r\n\r\n") + 4)).object();
    return reply;
}

QJsonArray TestEngine::proxies()
{
    const QJsonObject reply = call("/getProxyDetailList");
    // Chained lookups on missing keys yield undefined values, so an error reply gives an empty
    // array rather than failing.
    return reply["data"]["contact"]["proxies"].toArray();
}

const QJsonObject TestEngine::add(const QJsonObject &record)
{
    // The record goes compact and fully percent-encoded, as call encodes every value.
    return call("/addProxy", "config", compact(record));
}

void TestEngine::addShowsCompleteRecord()
{
    // ip_type 2 with session_time 5 and multiply 3, a sticky record whose values must all come
    // back unchanged.
    const QJsonObject added = add(sentRecord("first", 2, 5, 3));
    QCOMPARE(added["code"].toInt(), 1);

    const QJsonObject detail = call("/getProxyDetailList");
    QCOMPARE(detail["code"].toInt(), 1);
    QCOMPARE(detail["msg"].toString(), QString());
    const QJsonArray list = detail["data"]["contact"]["proxies"].toArray();
    QCOMPARE(list.size(), 1);
    const QJsonObject record = list.first().toObject();
    QStringList keys = record.keys();
    keys.sort();
    QCOMPARE(keys,
        QStringList({"asn", "city", "country", "index", "ip_type", "multiply", "name", "port", "proxy_server_region",
            "proxy_url", "session_time", "state", "zone"}));
    QCOMPARE(record["index"].toInt(), 1);
    QCOMPARE(record["name"].toString(), QString("first"));
    QCOMPARE(record["country"].toString(), QString("US"));
    QCOMPARE(record["ip_type"].toInt(), 2);
    QCOMPARE(record["session_time"].toInt(), 5);
    QCOMPARE(record["multiply"].toInt(), 3);
    // A run of multiply 3 occupies port, port + 1 and port + 2, so its last port has to fit under
    // 65536 as well.
    QVERIFY(record["port"].toInt() >= 20000 && record["port"].toInt() + 2 <= 65535);
    QCOMPARE(record["proxy_server_region"].toString(), QString("us_continent"));
    // Given "us_continent" alone, proxy_url comes back with ":7777" appended, while
    // proxy_server_region keeps the bare name.
    QCOMPARE(record["proxy_url"].toString(), QString("us_continent:7777"));

    // The configuration document lists the same records.
    QCOMPARE(call("/getProxyList")["data"].toObject(), detail["data"].toObject());
}

void TestEngine::addNormalisesRecord_data()
{
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("expected");

    // A rotating record (ip_type 1) is stored with session_time 0 whatever was sent.
    QTest::newRow("rotating has no session length") << R"({"ip_type":1,"session_time":10,"multiply":1})"
                                                    << "session_time" << QJsonValue(0);
    // An empty zone is stored as "oru", the same value sentRecord sends.
    QTest::newRow("empty zone is residential") << R"({"zone":"","multiply":1})"
                                               << "zone" << QJsonValue("oru");
    // An empty proxy_server_region is filled with the host part of proxy_url, the text before the
    // colon.
    QTest::newRow("pool host from proxy_url") << R"({"proxy_url":"eu.pool.test:7777","proxy_server_region":""})"
                                              << "proxy_server_region" << QJsonValue("eu.pool.test");
    // When both are empty the record gets a default proxy_url.
    QTest::newRow("no pool host gets the default") << R"({"proxy_url":"","proxy_server_region":""})"
                                                   << "proxy_url" << QJsonValue("gate.oru-proxy.net:7777");
    // Each key left out gets its default; multiply stands for them here.
    QTest::newRow("missing keys get defaults") << "{}"
                                               << "multiply" << QJsonValue(1);
    // Non-ASCII text, "&", "+" and spaces must survive the percent-encoding round trip unchanged.
    QTest::newRow("unicode name") << R"({"name":"東京 & co + 1"})"
                                  << "name" << QJsonValue("東京 & co + 1");
}

void TestEngine::addNormalisesRecord()
{
    QFETCH(QString, config);
    QFETCH(QString, key);
    QFETCH(QJsonValue, expected);
    // Each row is a config text sent as is, not a record built by sentRecord.
    const QJsonObject reply = call("/addProxy", "config", config);
    QCOMPARE(reply["code"].toInt(), 1);
    // The value is checked in the reply and again in the stored list, so normalising only one of
    // them fails.
    QCOMPARE(reply["data"][key], expected);
    // init cleared the data, so the added record is the first and only one in the list.
    QCOMPARE(proxies().first()[key], expected);
}

void TestEngine::portRunsAvoidOtherRunsAndHeldPorts()
{
    // A run of three ports: firstPort, firstPort + 1 and firstPort + 2.
    const QJsonObject first = add(sentRecord("a", 1, 0, 3))["data"].toObject();
    const int firstPort = first["port"].toInt();
    QVERIFY(firstPort >= 20000);

    // The port right after the first run is taken by another socket (ours, or already someone else's).
    const int held = firstPort + 3;
    QTcpServer blocker;
    // Whether or not this listen succeeds, the port is held by a socket, ours or another
    // program's, so the engine must not hand it out.
    blocker.listen(QHostAddress::LocalHost, held);

    const QJsonObject second = add(sentRecord("b", 1, 0, 2))["data"].toObject();
    const int secondPort = second["port"].toInt();
    // The second run of two ports must lie wholly above the held port or wholly below the first
    // run, overlapping neither.
    QVERIFY2(secondPort > held || secondPort + 1 < firstPort, qPrintable(QString::number(secondPort)));

    // Runs never overlap, however many there are.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(add(sentRecord("more", 1, 0, 1 + i * 7))["code"].toInt(), 1);
    QSet<int> used;
    for (const QJsonValue &value : proxies()) {
        // Walks each run from its first port through port + multiply - 1.
        for (int p = value["port"].toInt(); p < value["port"].toInt() + value["multiply"].toInt(); ++p) {
            QVERIFY2(!used.contains(p), qPrintable(QString("port %1 given twice").arg(p)));
            QVERIFY(p != held);
            used.insert(p);
        }
    }
    // 3 + 2 + 1 + 8 + 15 + 22 + 29 = 80 ports, all distinct, which is what the insertions into the
    // set show.
    QCOMPARE(used.size(), 3 + 2 + 1 + 8 + 15 + 22 + 29);
}

void TestEngine::indexesAreNeverReused()
{
    QCOMPARE(add(sentRecord("one"))["data"]["index"].toInt(), 1);
    QCOMPARE(add(sentRecord("two"))["data"]["index"].toInt(), 2);
    // The index parameter is a JSON array, here with a single member.
    QCOMPARE(call("/deleteProxy", "index", "[2]")["code"].toInt(), 1);
    // 3, not 2: a deleted index is not handed out again.
    QCOMPARE(add(sentRecord("three"))["data"]["index"].toInt(), 3);
    // Both remaining records are deleted, so nothing is stored but the counter.
    QCOMPARE(call("/deleteProxy", "index", "[1,3]")["code"].toInt(), 1);

    // The counter survives a restart even when no configuration is left.
    QCOMPARE(stopEngine(), 1);
    QVERIFY(startEngine());
    QCOMPARE(proxies().size(), 0);
    // 4, following the last index handed out before the restart.
    QCOMPARE(add(sentRecord("four"))["data"]["index"].toInt(), 4);
}

void TestEngine::deleteProxy_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QList<int>>("remaining");
    QTest::addColumn<QString>("msgPart");

    // The records a, b and c get indexes 1, 2 and 3 in each row. A bare number is accepted as well
    // as an array.
    QTest::newRow("single number") << "2" << true << QList<int>{1, 3} << "";
    QTest::newRow("array of one") << "[2]" << true << QList<int>{1, 3} << "";
    // Repeated indexes are deleted once: [3,1,3] removes 1 and 3 and leaves 2.
    QTest::newRow("array with duplicates") << "[3,1,3]" << true << QList<int>{2} << "";
    QTest::newRow("array with spaces") << "[1, 2]" << true << QList<int>{3} << "";
    QTest::newRow("unknown single") << "9" << false << QList<int>{1, 2, 3} << "9";
    // One unknown index fails the whole request. Nothing is deleted, and the message names each
    // unknown index, "9, 12".
    QTest::newRow("unknown in array deletes nothing") << "[2,9,12]" << false << QList<int>{1, 2, 3} << "9, 12";
    // Text, an array of strings and an empty array are rejected with a message that names the
    // "index" parameter.
    QTest::newRow("not a number") << "two" << false << QList<int>{1, 2, 3} << "\"index\"";
    QTest::newRow("array of texts") << "[\"2\"]" << false << QList<int>{1, 2, 3} << "\"index\"";
    QTest::newRow("empty array") << "[]" << false << QList<int>{1, 2, 3} << "\"index\"";
}

void TestEngine::deleteProxy()
{
    QFETCH(QString, index);
    QFETCH(bool, succeeds);
    QFETCH(QList<int>, remaining);
    QFETCH(QString, msgPart);
    // init cleared the data before each row, so these three records are always indexes 1, 2 and 3.
    for (const char *name : {"a", "b", "c"})
        QCOMPARE(add(sentRecord(name))["code"].toInt(), 1);

    const QJsonObject reply = call("/deleteProxy", "index", index);
    QCOMPARE(reply["code"].toInt() == 1, succeeds);
    // An empty msgPart is contained in every string, so successful rows only check the code and
    // the remaining list.
    QVERIFY2(reply["msg"].toString().contains(msgPart), qPrintable(reply["msg"].toString()));
    QList<int> left;
    for (const QJsonValue &value : proxies())
        left << value["index"].toInt();
    QCOMPARE(left, remaining);
}

void TestEngine::changeProxyKeepsIndexAndMovesGrownRun()
{
    QJsonObject isp = sentRecord("first", 1, 0, 2);
    // A zone other than the default, so the check below can tell a kept zone from a reset one.
    isp["zone"] = "isp";
    const int firstPort = add(isp)["data"]["port"].toInt();
    const int secondPort = add(sentRecord("neighbour", 1, 0, 2))["data"]["port"].toInt();

    // Shrinking keeps the run where it is.
    QJsonObject change = sentRecord("renamed", 2, 12, 1);
    change["index"] = 1;
    // In a change an empty zone keeps the stored zone, unlike "/addProxy", where it becomes "oru".
    change["zone"] = ""; // the application sends an empty zone when it was left alone
    const QJsonObject reply = call("/changeProxy", "config", compact(change));
    QCOMPARE(reply["code"].toInt(), 1);
    QJsonObject record = proxies().first().toObject();
    QCOMPARE(record["index"].toInt(), 1);
    QCOMPARE(record["name"].toString(), QString("renamed"));
    QCOMPARE(record["zone"].toString(), QString("isp"));
    QCOMPARE(record["session_time"].toInt(), 12);
    // Shrinking from two ports to one keeps the run's first port.
    QCOMPARE(record["port"].toInt(), firstPort);

    // Growing into the neighbour's run moves it.
    change["multiply"] = 10;
    QCOMPARE(call("/changeProxy", "config", compact(change))["code"].toInt(), 1);
    record = proxies().first().toObject();
    QCOMPARE(record["multiply"].toInt(), 10);
    const int start = record["port"].toInt();
    // The grown run may not overlap the neighbour's two ports, secondPort and secondPort + 1; it
    // lies wholly below or wholly above them.
    QVERIFY(start + 9 < secondPort || start > secondPort + 1);
    // The neighbour keeps its port; only the changed record moves.
    QCOMPARE(proxies().at(1)["port"].toInt(), secondPort);
    QCOMPARE(proxies().size(), 2);
}

void TestEngine::changeSession()
{
    add(sentRecord("a", 2, 10));
    // The session count starts at 1, so the first change reports 2 and the next one 3.
    const QJsonObject reply = call("/changeSession", "index", "1");
    QCOMPARE(reply["code"].toInt(), 1);
    QCOMPARE(reply["data"]["session"].toInt(), 2);
    QCOMPARE(call("/changeSession", "index", "1")["data"]["session"].toInt(), 3);

    // An unknown index gives code 0 and a message that contains the index.
    const QJsonObject unknown = call("/changeSession", "index", "5");
    QCOMPARE(unknown["code"].toInt(), 0);
    QVERIFY(unknown["msg"].toString().contains("5"));
}

void TestEngine::extractListsEveryPortOfTheRun()
{
    add(sentRecord("single"));
    // The second record added gets index 2, the one extracted below.
    const int first = add(sentRecord("three", 1, 0, 3))["data"]["port"].toInt();
    const QJsonArray expected{QString("127.0.0.1:%1").arg(first), QString("127.0.0.1:%1").arg(first + 1),
        QString("127.0.0.1:%1").arg(first + 2)};

    const QJsonObject reply = call("/extract", "index", "2");
    QCOMPARE(reply["code"].toInt(), 1);
    QVERIFY(!reply["msg"].toString().isEmpty());
    QCOMPARE(reply["data"]["proxies"].toArray(), expected);

    // Opened as a link in a browser, with the name localhost.
    const RawReply browser = raw(QString("GET /extract?index=2 HTTP/1.1\r\nHost: localhost:%1\r\n"
                                         "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n\r\n")
                                     .arg(port)
                                     .toUtf8());
    QCOMPARE(browser.status, 200);
    QCOMPARE(browser.body["data"]["proxies"].toArray(), expected);
}

void TestEngine::manualChangeReplacesEverything()
{
    const int keptPort = add(sentRecord("kept", 1, 0, 2))["data"]["port"].toInt();
    add(sentRecord("dropped"));

    // Edited as the application does: the snapshot of "/getProxyList" with its records replaced.
    QJsonObject snapshot = call("/getProxyList")["data"].toObject();
    QJsonArray records;
    // qAsConst picks the const lookups, which only read; the non-const QJsonObject::operator[]
    // would insert keys that are missing.
    QJsonObject kept = qAsConst(snapshot)["contact"]["proxies"].toArray().first().toObject();
    kept["name"] = "kept & renamed";
    kept["proxy_server_region"] = "de_continent";
    kept["proxy_url"] = "de_continent:7777";
    records.append(kept);
    // 300 sticky records with session lengths cycling 1 to 30 and multiplies 1 to 3, enough text
    // to push the request far past usual request-line limits.
    for (int i = 0; i < 300; ++i) {
        QJsonObject record = sentRecord(QString("批量 %1 + more").arg(i), 2, 1 + i % 30, 1 + i % 3);
        record["proxy_url"] = "sg_continent:7777";
        record["proxy_server_region"] = "sg_continent";
        records.append(record);
    }
    // The copy keeps kept's index 1, but the engine treats a repeated index as a new record; it
    // ends up with index 303.
    QJsonObject duplicate = kept; // a repeated index is a new configuration
    duplicate["name"] = "copy";
    records.append(duplicate);
    QJsonObject contact = snapshot["contact"].toObject();
    contact["proxies"] = records;
    snapshot["contact"] = contact;

    // The document goes unencoded, "&" included; only "+" is written as forms write it, since "+" is a space.
    const QString text = url("/manualChange").toString() + "?config=" + compact(snapshot).replace("+", "%2B");
    QVERIFY(text.size() > 30000); // far beyond the usual 8 KiB request line limits
    const QJsonObject reply = fetch(QUrl(text, QUrl::TolerantMode));
    QCOMPARE(reply["code"].toInt(), 1);

    const QJsonArray list = proxies();
    // 1 kept + 300 new + 1 copy = 302 records; "dropped" is gone because the document no longer
    // lists it.
    QCOMPARE(list.size(), 302);
    QCOMPARE(list.first()["index"].toInt(), 1);
    QCOMPARE(list.first()["name"].toString(), QString("kept & renamed"));
    QCOMPARE(list.first()["port"].toInt(), keptPort);
    QCOMPARE(list.first()["proxy_url"].toString(), QString("de_continent:7777"));
    // The new records take indexes 3 to 302, since 2 was handed out to "dropped" before.
    QCOMPARE(list.at(1)["index"].toInt(), 3); // 2 was deleted and is not reused
    QCOMPARE(list.at(1)["name"].toString(), QString("批量 0 + more"));
    // Position 300 holds the record with i = 299: 1 + 299 % 30 = 30.
    QCOMPARE(list.at(300)["session_time"].toInt(), 1 + 299 % 30);
    QCOMPARE(list.last()["index"].toInt(), 303);
    QCOMPARE(list.last()["name"].toString(), QString("copy"));
    QSet<int> used;
    for (const QJsonValue &value : list) {
        // No port may appear in two runs, across all 302 records.
        for (int p = value["port"].toInt(); p < value["port"].toInt() + value["multiply"].toInt(); ++p) {
            QVERIFY2(!used.contains(p), qPrintable(QString("port %1 given twice").arg(p)));
            used.insert(p);
        }
    }

    // An empty list of records removes every configuration.
    QCOMPARE(call("/manualChange", "config", R"({"contact":{"proxies":[]}})")["code"].toInt(), 1);
    QCOMPARE(proxies().size(), 0);
}

void TestEngine::manualChangeIsAllOrNothing()
{
    add(sentRecord("a"));
    add(sentRecord("b"));
    const QJsonArray before = proxies();

    // The records already stored, with their indexes, so the document keeps them as they are.
    QJsonArray records = before;
    for (int i = 0; i < 4; ++i)
        records.append(sentRecord("new"));
    QJsonObject bad = sentRecord("bad");
    bad["multiply"] = 0;
    // Zero-based: 0 and 1 are the stored records, 2 to 5 the new ones, so "bad" is proxies[6].
    records.append(bad); // position 6
    const QJsonObject document{{"contact", QJsonObject{{"proxies", records}}}};
    const QJsonObject reply = call("/manualChange", "config", compact(document));
    QCOMPARE(reply["code"].toInt(), 0);
    QVERIFY2(reply["msg"].toString().contains("proxies[6]") && reply["msg"].toString().contains("\"multiply\""),
        qPrintable(reply["msg"].toString()));
    // Four valid new records came before the bad one, and none of them is stored.
    QCOMPARE(proxies(), before);
    // Index 3 shows that the refused change used up no indexes either.
    QCOMPARE(add(sentRecord("c"))["data"]["index"].toInt(), 3);
}

void TestEngine::invalidRequests_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("msgPart");
    QTest::addColumn<QString>("reason"); // the stable code beside the text

    // Starts from a valid sticky record (ip_type 2, session_time 5) and changes one key, so each
    // row fails on that key alone.
    const auto with = [](const char *key, const QJsonValue &value) {
        QJsonObject record = sentRecord("x", 2, 5, 1);
        record[key] = value;
        return compact(record);
    };
    QTest::newRow("zone") << "/addProxy"
                          << "config" << with("zone", "dc") << "\"zone\""
                          << "invalid_zone";
    QTest::newRow("ip_type") << "/addProxy"
                             << "config" << with("ip_type", 3) << "\"ip_type\""
                             << "invalid_session_type";
    QTest::newRow("sticky session 0") << "/addProxy"
                                      << "config" << with("session_time", 0) << "\"session_time\""
                                      << "invalid_session_time";
    QTest::newRow("sticky session 31") << "/addProxy"
                                       << "config" << with("session_time", 31) << "\"session_time\""
                                       << "invalid_session_time";
    QTest::newRow("multiply 0") << "/addProxy"
                                << "config" << with("multiply", 0) << "\"multiply\""
                                << "invalid_port_count";
    QTest::newRow("multiply 1001") << "/addProxy"
                                   << "config" << with("multiply", 1001) << "\"multiply\""
                                   << "invalid_port_count";
    // Numbers that are not whole and numbers sent as text are rejected as malformed records, not
    // as out-of-range counts.
    QTest::newRow("multiply fraction") << "/addProxy"
                                       << "config" << with("multiply", 2.5) << "\"multiply\""
                                       << "invalid_record";
    QTest::newRow("multiply as text") << "/addProxy"
                                      << "config" << with("multiply", "3") << "\"multiply\""
                                      << "invalid_record";
    QTest::newRow("name as number") << "/addProxy"
                                    << "config" << with("name", 5) << "\"name\""
                                    << "invalid_record";
    QTest::newRow("country null") << "/addProxy"
                                  << "config" << with("country", QJsonValue()) << "\"country\""
                                  << "invalid_record";
    QTest::newRow("pool host with slash") << "/addProxy"
                                          << "config" << with("proxy_server_region", "a/b") << "\"proxy_server_region\""
                                          << "invalid_region";
    QTest::newRow("not JSON") << "/addProxy"
                              << "config"
                              << R"({"name":)"
                              << "not valid JSON"
                              << "invalid_json";
    QTest::newRow("JSON array") << "/addProxy"
                                << "config"
                                << "[1]"
                                << "JSON object"
                                << "invalid_json";
    QTest::newRow("add without config") << "/addProxy"
                                        << ""
                                        << ""
                                        << "\"config\""
                                        << "missing_parameter";
    QTest::newRow("change without index") << "/changeProxy"
                                          << "config" << with("name", "y") << "\"index\""
                                          << "missing_parameter";
    // Index 99 never exists here, because invalidRequests stores a single record with index 1.
    QTest::newRow("change unknown index") << "/changeProxy"
                                          << "config"
                                          << R"({"index":99,"name":"y"})"
                                          << "99"
                                          << "no_such_configuration";
    QTest::newRow("change index as text") << "/changeProxy"
                                          << "config"
                                          << R"({"index":"1"})"
                                          << "\"index\""
                                          << "invalid_record";
    // Index 1 exists, so only the ip_type value can make this change fail.
    QTest::newRow("change to bad ip_type") << "/changeProxy"
                                           << "config"
                                           << R"({"index":1,"ip_type":0})"
                                           << "\"ip_type\""
                                           << "invalid_session_type";
    QTest::newRow("change without config") << "/changeProxy"
                                           << ""
                                           << ""
                                           << "\"config\""
                                           << "missing_parameter";
    QTest::newRow("session without index") << "/changeSession"
                                           << ""
                                           << ""
                                           << "\"index\""
                                           << "missing_parameter";
    QTest::newRow("session index as word") << "/changeSession"
                                           << "index"
                                           << "one"
                                           << "\"index\""
                                           << "invalid_index";
    QTest::newRow("extract unknown index") << "/extract"
                                           << "index"
                                           << "42"
                                           << "42"
                                           << "no_such_configuration";
    QTest::newRow("delete without index") << "/deleteProxy"
                                          << ""
                                          << ""
                                          << "\"index\""
                                          << "missing_parameter";
    // "{}" has no "proxies" array; "manual record not object" shows the array is also accepted at
    // the top level of the document.
    QTest::newRow("manual without proxies") << "/manualChange"
                                            << "config"
                                            << "{}"
                                            << "\"proxies\""
                                            << "invalid_record";
    QTest::newRow("manual contact not object") << "/manualChange"
                                               << "config"
                                               << R"({"contact":[]})"
                                               << "\"contact\""
                                               << "invalid_record";
    QTest::newRow("manual record not object") << "/manualChange"
                                              << "config"
                                              << R"({"proxies":[1]})"
                                              << "proxies[0]"
                                              << "invalid_record";
    QTest::newRow("manual not JSON") << "/manualChange"
                                     << "config"
                                     << "{"
                                     << "not valid JSON"
                                     << "invalid_json";
    QTest::newRow("unknown path") << "/nothing"
                                  << ""
                                  << ""
                                  << "/nothing"
                                  << "unknown_path";
}

void TestEngine::invalidRequests()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, msgPart);
    QFETCH(QString, reason);
    // One stored record gives the change rows an index 1 and gives the final comparison something
    // that must stay untouched.
    QCOMPARE(add(sentRecord("existing", 1, 0, 2))["code"].toInt(), 1);
    const QJsonArray before = proxies();

    const QJsonObject reply = call(path, key, value);
    // Every refusal is still a JSON reply with a "code", not an empty or broken body.
    QVERIFY(reply.contains("code"));
    QVERIFY(reply["code"].toInt() != 1);
    QVERIFY2(reply["msg"].toString().contains(msgPart), qPrintable(reply["msg"].toString()));
    // The stable reason must match exactly, while the message only has to contain msgPart.
    QCOMPARE(reply["reason"].toString(), reason);
    QCOMPARE(proxies(), before);
}

void TestEngine::unobtainablePortsFail()
{
    // 46 runs of 1000 ports need more ports than there are from 20000 to 65535.
    QJsonArray records;
    // 46 × 1000 = 46,000 ports, more than the 45,536 from 20000 to 65535.
    for (int i = 0; i < 46; ++i)
        records.append(sentRecord("wide", 1, 0, 1000));
    const QJsonObject reply = call("/manualChange", "config", compact(QJsonObject{{"proxies", records}}));
    QCOMPARE(reply["code"].toInt(), 0);
    QVERIFY2(reply["msg"].toString().contains("ports"), qPrintable(reply["msg"].toString()));
    QCOMPARE(reply["reason"].toString(), "no_free_ports");
    // Runs that would fit are not stored either when the whole change fails.
    QCOMPARE(proxies().size(), 0);
}

void TestEngine::forgedRequests_data()
{
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<int>("status");

    // Accepted: a Host naming a loopback address or localhost, with or without a port, no Host at
    // all, and Sec-Fetch-Site "none". The literal PORT is replaced by the engine's port when the
    // test runs.
    QTest::newRow("curl") << QByteArray("Host: 127.0.0.1:PORT\r\nUser-Agent: curl/7.88.1\r\nAccept: */*\r\n") << 200;
    QTest::newRow("no Host at all") << QByteArray() << 200;
    QTest::newRow("localhost") << QByteArray("Host: localhost:PORT\r\n") << 200;
    QTest::newRow("IP without port") << QByteArray("Host: 127.0.0.1\r\n") << 200;
    QTest::newRow("IPv6 literal") << QByteArray("Host: [::1]:PORT\r\n") << 200;
    QTest::newRow("browser link") << QByteArray("Host: 127.0.0.1:PORT\r\nSec-Fetch-Site: none\r\n") << 200;
    // Refused with 403: any other host name, a malformed port, two Host fields, any Origin (even
    // "null") and Sec-Fetch-Site values other than "none".
    QTest::newRow("rebound name") << QByteArray("Host: attacker.example:PORT\r\n") << 403;
    QTest::newRow("name looking local") << QByteArray("Host: localhost.attacker.example\r\n") << 403;
    QTest::newRow("numeric-looking name") << QByteArray("Host: 127.0.0.1.nip.example\r\n") << 403;
    QTest::newRow("bad port") << QByteArray("Host: 127.0.0.1:80x\r\n") << 403;
    QTest::newRow("two Hosts") << QByteArray("Host: 127.0.0.1\r\nHost: attacker.example\r\n") << 403;
    QTest::newRow("Origin") << QByteArray("Host: 127.0.0.1:PORT\r\nOrigin: http://attacker.example\r\n") << 403;
    QTest::newRow("Origin null") << QByteArray("Host: 127.0.0.1:PORT\r\nOrigin: null\r\n") << 403;
    QTest::newRow("cross-site") << QByteArray("Host: 127.0.0.1:PORT\r\nSec-Fetch-Site: cross-site\r\n") << 403;
    QTest::newRow("same-site") << QByteArray("Host: 127.0.0.1:PORT\r\nSec-Fetch-Site: same-site\r\n") << 403;
    QTest::newRow("same-origin") << QByteArray("Host: 127.0.0.1:PORT\r\nSec-Fetch-Site: same-origin\r\n") << 403;
}

void TestEngine::forgedRequests()
{
    QFETCH(QByteArray, headers);
    QFETCH(int, status);
    // Done here, since the port is only known once the engine runs.
    headers.replace("PORT", QByteArray::number(port));

    // A forged request must not change anything either.
    const QByteArray config = QUrl::toPercentEncoding(compact(sentRecord("forged")));
    // The request adds a record, so the list afterwards shows whether a refused request stored
    // nothing.
    const RawReply reply = raw("GET /addProxy?config=" + config + " HTTP/1.1\r\n" + headers + "\r\n");
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body["code"].toInt() == 1, status == 200);
    if (status != 200) {
        // Refusals carry a message starting "Refused" and the reason "from_web_page".
        QVERIFY(reply.body["msg"].toString().startsWith("Refused"));
        QCOMPARE(reply.body["reason"].toString(), "from_web_page");
    }
    // init cleared the data, so one record exactly when the request was accepted and none
    // otherwise.
    QCOMPARE(proxies().size(), status == 200 ? 1 : 0);
}

void TestEngine::oversizedHeads_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<int>("status");

    // A read-only path, so the size of the head alone decides the status.
    const QByteArray stats = "/getPortStats";
    // One header line whose value is valueBytes bytes of 'v'.
    const auto field
        = [](const QByteArray &name, int valueBytes) { return name + ": " + QByteArray(valueBytes, 'v') + "\r\n"; };
    // A 65,000-byte field value is accepted and one of 65,534 refused with 431, so the limit on
    // one field lies between these sizes.
    QTest::newRow("long field value within the limit") << stats << field("X-Long", 65000) << 200;
    QTest::newRow("field value of 65,534 bytes") << stats << field("X-Long", 65534) << 431;
    QTest::newRow("field value of 1 MiB") << stats << field("X-Long", 1024 * 1024) << 431;
    QTest::newRow("field name of 70,000 bytes") << stats << field(QByteArray(70000, 'n'), 1) << 431;
    QByteArray many;
    // Field names X-F0 to X-F100, each with a one-byte value.
    for (int i = 0; i < 101; ++i)
        many += field("X-F" + QByteArray::number(i), 1);
    QTest::newRow("101 fields") << stats << many << 431;
    // The request line may be as long as the whole head: large manual changes travel there.
    QTest::newRow("request line of 7 MiB") << stats + "?pad=" + QByteArray(7 * 1024 * 1024, 'p') << QByteArray() << 200;
}

void TestEngine::oversizedHeads()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, fields);
    QFETCH(int, status);
    const RawReply reply = raw("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n");
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body["code"].toInt() == 1, status == 200);
    // The engine, and the process that loaded it, go on serving.
    QCOMPARE(call("/getPortStats")["code"].toInt(), 1);
}

void TestEngine::formEncodedParameters_data()
{
    QTest::addColumn<QByteArray>("request"); // raw, or empty to send curlData with curl
    QTest::addColumn<QString>("curlData");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stored");

    // The name contains a space and a "+", which a form encodes differently.
    const QJsonObject record = sentRecord("Los Angeles+1");
    // As forms write it: a space is "+", a plus sign "%2B".
    const QByteArray formValue = QUrl::toPercentEncoding(compact(record)).replace("%20", "+");
    const QByteArray head = "Host: 127.0.0.1\r\n";
    // A POST whose Content-Length is taken from the body as built.
    const auto post = [&](const QByteArray &type, const QByteArray &body) {
        return "POST /addProxy HTTP/1.1\r\n" + head + "Content-Type: " + type
            + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    };
    QTest::newRow("query with + for spaces") << "GET /addProxy?config=" + formValue + " HTTP/1.1\r\n" + head + "\r\n"
                                             << QString() << 200 << true;
    // Each "%3A" (a colon) is followed by "+", which decodes to a space after the colon, and JSON
    // allows whitespace between tokens.
    QTest::newRow("+ between JSON tokens")
        << "GET /addProxy?config=" + QByteArray(formValue).replace("%3A", "%3A+") + " HTTP/1.1\r\n" + head + "\r\n"
        << QString() << 200 << true;
    QTest::newRow("form body") << post("application/x-www-form-urlencoded", "config=" + formValue) << QString() << 200
                               << true;
    QTest::newRow("form body with charset")
        << post("application/x-www-form-urlencoded; charset=UTF-8", "config=" + formValue) << QString() << 200 << true;
    // An empty request makes the test run curl, which posts the value as a form body with its
    // default content type.
    QTest::newRow("curl --data-urlencode") << QByteArray() << "config=" + compact(record) << 200 << true;
    // A JSON body is refused with 415, and nothing is stored.
    QTest::newRow("body of another type")
        << post("application/json", compact(record).toUtf8()) << QString() << 415 << false;
    QTest::newRow("other method") << "PUT /addProxy?config=" + formValue + " HTTP/1.1\r\n" + head + "\r\n"
                                  << QString() << 405 << false;
    // The API takes a few fields; a million tiny ones are refused before anything is split.
    const auto fields = [](int count) {
        QByteArray many;
        for (int i = 0; i < count; ++i)
            many += "f" + QByteArray::number(i) + "=1&";
        return many;
    };
    // 255 extra fields plus config make 256 in all, which is accepted; one more is refused with
    // 413.
    QTest::newRow("form body with 255 more fields")
        << post("application/x-www-form-urlencoded", fields(255) + "config=" + formValue) << QString() << 200 << true;
    QTest::newRow("form body with 256 more fields")
        << post("application/x-www-form-urlencoded", fields(256) + "config=" + formValue) << QString() << 413 << false;
    QTest::newRow("form body of a million fields")
        << post("application/x-www-form-urlencoded", fields(1000000) + "config=" + formValue) << QString() << 413
        << false;
    // The same excess in the query is refused with 400.
    QTest::newRow("query with 256 more fields")
        << "GET /addProxy?" + fields(256) + "config=" + formValue + " HTTP/1.1\r\n" + head + "\r\n"
        << QString() << 400 << false;
}

void TestEngine::formEncodedParameters()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, curlData);
    QFETCH(int, status);
    QFETCH(bool, stored);
    RawReply reply;
    if (!request.isEmpty()) {
        reply = raw(request);
    } else {
        QProcess curl;
        // "--noproxy *" keeps curl from using a proxy set in the environment. "-w" prints a
        // newline and the status code after the body, and "-s" silences the progress output.
        curl.start("curl",
            {"-s", "--noproxy", "*", "-w", "\n%{http_code}", "--data-urlencode", curlData,
                url("/addProxy").toString()});
        QVERIFY(curl.waitForFinished(20000));
        const QByteArray output = curl.readAllStandardOutput();
        // The status is after the last newline and the body before it.
        const int newline = output.lastIndexOf('\n');
        reply.status = output.mid(newline + 1).toInt();
        reply.body = QJsonDocument::fromJson(output.left(newline)).object();
    }
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body["code"].toInt() == 1, stored);
    // Size refusals carry the reason "too_large" whether they come with 413 or 400.
    if (status == 413 || status == 400)
        QCOMPARE(reply.body["reason"].toString(), QStringLiteral("too_large"));
    const QJsonArray list = proxies();
    QCOMPARE(list.size(), stored ? 1 : 0);
    if (stored)
        QCOMPARE(list[0]["name"].toString(), QString("Los Angeles+1"));
}

void TestEngine::readingPathsWithALargeForm_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("dataKey"); // a key of "data" in the answer, or empty

    // A form this large is read on the store's thread, and the answer comes from where the ports live.
    QTest::newRow("figures") << QByteArray("/getPortStats") << 200 << "ports";
    QTest::newRow("list") << QByteArray("/getProxyList") << 200 << "contact";
    QTest::newRow("extract") << QByteArray("/extract") << 200 << "proxies";
    // An unknown path answers 404 with code 0 whether or not a large form came with it.
    QTest::newRow("unknown path") << QByteArray("/nowhere") << 404 << QString();
}

void TestEngine::readingPathsWithALargeForm()
{
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QString, dataKey);
    // Index 1 exists, so "/extract" with index=1 has a record to list.
    QCOMPARE(add(sentRecord("one"))["code"].toInt(), 1);
    // index=1 followed by a 200 KiB field pad.
    const QByteArray form = "index=1&pad=" + QByteArray(200 * 1024, 'p');
    const RawReply reply = raw("POST " + path
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(form.size()) + "\r\n\r\n" + form);
    QCOMPARE(reply.status, status);
    QCOMPARE(reply.body["code"].toInt(), status == 200 ? 1 : 0);
    if (!dataKey.isEmpty())
        QVERIFY2(reply.body["data"].toObject().contains(dataKey), QJsonDocument(reply.body).toJson().constData());
}

bool TestEngine::startLimitedEngine(QProcess *engine, const QTemporaryDir &childHome, const QString &nofile)
{
    // The engine reads the password from this file, which holds "secret" and a newline.
    QFile password(childHome.filePath("password"));
    if (!password.open(QIODevice::WriteOnly))
        return false;
    password.write("secret\n");
    password.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME points into the temporary home and XDG_DATA_HOME is dropped, so the child stores its
    // data under childHome/.local/share, the folder unsavedChangeLeavesTheConnectionCap replaces.
    environment.insert("HOME", childHome.path());
    environment.remove("XDG_DATA_HOME");
    engine->setProcessEnvironment(environment);
    // The child's output goes to the test's own output, where an engine that failed can be read.
    engine->setProcessChannelMode(QProcess::ForwardedChannels);
    // The port probed free may be taken before the engine binds it (even by one of our polls connecting to
    // itself): an engine that ends at once gets a new port.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The port member is overwritten, so every later call, fetch and raw reaches this child.
        port = freePort();
        // prlimit runs the engine with the descriptor limit given as soft:hard.
        engine->start("prlimit",
            {"--nofile=" + nofile, TestEnvironment::outputDir() + "/oru-engine", "--user", "alice", "--password-file",
                password.fileName(), "--port", QString::number(port)});
        // False when prlimit itself cannot be started; retrying on another port would not help.
        if (!engine->waitForStarted())
            return false;
        // Settles when the process has ended (its port was taken) or when the API answers; 20
        // seconds of neither counts as failure.
        const bool settled = QTest::qWaitFor(
            [&] { return engine->state() != QProcess::Running || call("/getPortStats")["code"].toInt() == 1; }, 20000);
        if (settled && engine->state() == QProcess::Running)
            return true;
        // An engine still running without answering within the wait is killed, so the next attempt
        // does not run beside it.
        if (engine->state() == QProcess::Running) {
            engine->kill();
            engine->waitForFinished();
        }
    }
    return false;
}

void TestEngine::portsWithinTheDescriptorLimit_data()
{
    QTest::addColumn<QString>("nofile"); // prlimit's soft:hard
    QTest::addColumn<int>("limit"); // the engine's limit then
    QTest::addColumn<bool>("stored");

    // 2,000 ports do not fit in 1,024 descriptors: refused, nothing stored, never "saved" with ports busy.
    QTest::newRow("hard limit 1024") << "1024:1024" << 1024 << false;
    // The engine raises its soft limit to the hard one, and then they all listen.
    QTest::newRow("soft 1024 under hard 4096") << "1024:4096" << 4096 << true;
}

void TestEngine::portsWithinTheDescriptorLimit()
{
    QFETCH(QString, nofile);
    QFETCH(int, limit);
    QFETCH(bool, stored);
    // The row with hard limit 4096 needs it from this process's own hard limit, so both rows are
    // skipped together when it falls short.
    if (!hardLimitAtLeast(4096))
        QSKIP("this machine's hard descriptor limit is below 4096");
    // The in-process engine is stopped, so the child is the only engine of the run.
    QCOMPARE(stopEngine(), 1);

    QTemporaryDir childHome;
    ChildProcess engine;
    QVERIFY(startLimitedEngine(&engine, childHome, nofile));
    // The connection cap before the change, compared below once a refused change has been made.
    const int capBefore = call("/getPortStats")["data"]["max_connections"].toInt();

    const QJsonObject change = call("/manualChange", "config",
        compact(QJsonObject{{"proxies", QJsonArray{sentRecord("a", 1, 0, 1000), sentRecord("b", 1, 0, 1000)}}}));
    const QJsonObject stats = call("/getPortStats")["data"].toObject();
    QCOMPARE(change["code"].toInt() == 1, stored);
    // A stored change has no reason; the refusal carries "too_few_descriptors".
    QCOMPARE(change["reason"].toString(), stored ? QString() : QStringLiteral("too_few_descriptors"));
    if (stored) {
        QCOMPARE(proxies().size(), 2);
        const QJsonArray ports = stats["ports"].toArray();
        // One entry in the port figures for each of the 2,000 ports.
        QCOMPARE(ports.size(), 2000);
        for (const QJsonValue &entry : ports)
            QVERIFY2(entry["state"].toString() == "listening", qPrintable(entry["last_error"].toString()));
    } else {
        QVERIFY2(change["msg"].toString().contains("file descriptors"), qPrintable(change["msg"].toString()));
        QCOMPARE(proxies().size(), 0);
        QCOMPARE(stats["ports"].toArray().size(), 0);
        // Nor does the refused change cost connections.
        QCOMPARE(stats["max_connections"].toInt(), capBefore);
    }
    // The figures show the budget the engine works with.
    QCOMPARE(stats["descriptors"]["limit"].toInt(), limit);
    QVERIFY(stats["descriptors"]["max_ports"].toInt() < limit);
    engine.terminate();
    QVERIFY(engine.waitForFinished(20000));
    // Exit code 0 after terminate shows the engine ends normally when sent SIGTERM.
    QCOMPARE(engine.exitCode(), 0);
}

void TestEngine::changesFitBesideOpenTunnels()
{
    // The engine may open 1024 descriptors; the test holds three sockets of its own per tunnel.
    rlimit own{};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &own) == 0);
    if (own.rlim_max != RLIM_INFINITY && own.rlim_max < 4096)
        QSKIP("this machine's hard descriptor limit is below 4096");
    // The test's own soft limit goes up to its hard limit, because it holds hundreds of sockets of
    // its own while the engine is capped at 1024.
    own.rlim_cur = own.rlim_max;
    QVERIFY(setrlimit(RLIMIT_NOFILE, &own) == 0);
    QCOMPARE(stopEngine(), 1);
    // The gateway listens on a loopback address drawn at random: 127.X.Y.2 with X from 100 to 199
    // and Y from 0 to 249. For example r % 100 = 5 and (r >> 8) % 250 = 17 give 127.105.17.2.
    const quint32 r = QRandomGenerator::global()->generate();
    FakeGateway gateway("127." + std::to_string(100 + r % 100) + '.' + std::to_string((r >> 8) % 250) + ".2");
    QVERIFY(gateway.start());
    QTemporaryDir childHome;
    ChildProcess engine;
    QVERIFY(startLimitedEngine(&engine, childHome, "1024:1024"));
    const QString host = QString::fromStdString(gateway.host());
    // A rotating record whose proxy_url and region name the gateway, so the engine's tunnels go
    // through it.
    const auto record = [&host](const QString &name, int multiply) {
        return QJsonObject{{"name", name}, {"zone", "oru"}, {"session_time", 0}, {"ip_type", 1}, {"multiply", multiply},
            {"proxy_url", host + ":7777"}, {"proxy_server_region", host}};
    };
    const QJsonObject first = add(record("tunnels", 1));
    QCOMPARE(first["code"].toInt(), 1);
    const int tunnelPort = first["data"]["port"].toInt();

    // One client takes every proxy slot with a tunnel; each is carried, since the cap counts two descriptors each.
    const int cap = call("/getPortStats")["data"]["max_connections"].toInt();
    QVERIFY2(cap > 100 && cap < 512, qPrintable(QString::number(cap)));
    // Each tunnel asks for the gateway's echo port, so data sent through it comes back.
    const QByteArray connect = "CONNECT 127.0.0.1:" + QByteArray::number(gateway.echoPort()) + " HTTP/1.1\r\n\r\n";
    std::vector<std::unique_ptr<ProxyTest::Client>> tunnels;
    for (int i = 0; i < cap; ++i) {
        tunnels.push_back(std::make_unique<ProxyTest::Client>(tunnelPort));
        tunnels.back()->send(connect);
        const QByteArray head = tunnels.back()->readUntil("\r\n\r\n");
        // Each of the cap tunnels must be accepted; the number of the first that is not is
        // printed.
        QVERIFY2(head.startsWith("HTTP/1.1 200"), qPrintable(QString("tunnel %1: ").arg(i) + head));
    }
    ProxyTest::Client beyond(tunnelPort);
    beyond.send(connect);
    // One connection beyond the cap is closed by the engine.
    QVERIFY(beyond.closedByPeer());
    // The API keeps answering from slots of its own.
    const QJsonObject full = call("/getPortStats");
    QCOMPARE(full["code"].toInt(), 1);
    // With every proxy slot taken the API still answers and counts exactly cap open connections.
    QCOMPARE(full["data"]["open_connections"].toInt(), cap);

    // 400 tunnels stay open: 400 more ports cannot listen beside them. Refused, nothing stored, the tunnels carry on.
    tunnels.resize(400);
    // The engine sees the closes some time later, so the count is polled for up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(call("/getPortStats")["data"]["open_connections"].toInt(), 400, 20000);
    // The same document is sent twice: it keeps the existing record and adds a run of 400 ports.
    const QString change = compact(QJsonObject{{"proxies", QJsonArray{record("tunnels", 1), record("more", 400)}}});
    const QJsonObject refused = call("/manualChange", "config", change);
    QCOMPARE(refused["code"].toInt(), 0);
    QVERIFY2(refused["msg"].toString().contains("proxy connections are open"), qPrintable(refused["msg"].toString()));
    // The reason names connections as what holds the descriptors, unlike "too_few_descriptors" in
    // portsWithinTheDescriptorLimit.
    QCOMPARE(refused["reason"].toString(), QString("descriptors_held_by_connections"));
    QCOMPARE(proxies().size(), 1);
    QCOMPARE(call("/getPortStats")["data"]["ports"].toArray().size(), 1);
    tunnels.front()->send("ping");
    // The refused change leaves the open tunnels carrying data.
    QCOMPARE(tunnels.front()->readExactly(4), QByteArray("ping"));

    // Once the tunnels have closed the same change is carried out, and every port listens.
    tunnels.clear();
    QTRY_COMPARE_WITH_TIMEOUT(call("/getPortStats")["data"]["open_connections"].toInt(), 0, 20000);
    const QJsonObject saved = call("/manualChange", "config", change);
    QCOMPARE(saved["code"].toInt(), 1);
    QCOMPARE(saved["msg"].toString(), QString());
    const QJsonArray ports = call("/getPortStats")["data"]["ports"].toArray();
    // 1 + 400 ports, the whole document carried out once the tunnels are gone.
    QCOMPARE(ports.size(), 401);
    for (const QJsonValue &entry : ports)
        QVERIFY2(entry["state"].toString() == "listening", qPrintable(entry["last_error"].toString()));
    engine.terminate();
    QVERIFY(engine.waitForFinished(20000));
    QCOMPARE(engine.exitCode(), 0);
}

void TestEngine::unsavedChangeLeavesTheConnectionCap()
{
    // Under 1,024 descriptors the ports and the connections share them: a change that adds 100 ports takes the
    // descriptors of 50 connections, but only once it is stored. One that fails to save leaves the cap as it was.
    if (!hardLimitAtLeast(1024))
        QSKIP("this machine's hard descriptor limit is below 1024");
    QCOMPARE(stopEngine(), 1);
    QTemporaryDir childHome;
    ChildProcess engine;
    QVERIFY(startLimitedEngine(&engine, childHome, "1024:1024"));
    const int before = call("/getPortStats")["data"]["max_connections"].toInt();
    // Under 1024 descriptors the cap must fall between 100 and 2048.
    QVERIFY2(before > 100 && before < 2048, qPrintable(QString::number(before))); // the descriptors set the cap
    const QString record = compact(sentRecord("hundred", 1, 0, 100));

    // The account's folder cannot be made (a file stands in its place): the save fails, whatever the disk holds.
    const QString folder = childHome.filePath(".local/share/oru-engine");
    const QString aside = folder + ".aside";
    // An existing folder is moved aside rather than deleted, so it can be put back for the second
    // half of the test.
    QVERIFY(!QFileInfo::exists(folder) || QDir().rename(folder, aside));
    QVERIFY(QDir().mkpath(childHome.filePath(".local/share")));
    // An empty file at the folder's path, so the folder cannot be created and the save fails.
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QJsonObject unsaved = call("/addProxy", "config", record);
    QCOMPARE(unsaved["code"].toInt(), 0);
    // A failed save gives a reason starting with "save_".
    QVERIFY2(unsaved["reason"].toString().startsWith("save_"), qPrintable(unsaved["reason"].toString()));
    // The unsaved change has taken no descriptors from the connections.
    QCOMPARE(call("/getPortStats")["data"]["max_connections"].toInt(), before);
    QCOMPARE(proxies().size(), 0);

    // The same change on a sound folder is stored, and its ports take their descriptors from the connections.
    QVERIFY(blocker.remove());
    // The folder returns, so the same change can be saved.
    QVERIFY(!QFileInfo::exists(aside) || QDir().rename(aside, folder));
    QCOMPARE(call("/addProxy", "config", record)["code"].toInt(), 1);
    const QJsonObject stats = call("/getPortStats")["data"].toObject();
    QCOMPARE(stats["ports"].toArray().size(), 100);
    // 100 ports at one descriptor each take what 50 connections at two descriptors each would use.
    QCOMPARE(stats["max_connections"].toInt(), before - 50);
    engine.terminate();
    QVERIFY(engine.waitForFinished(20000));
    QCOMPARE(engine.exitCode(), 0);
}

void TestEngine::persistsPerAccountAcrossRestart()
{
    // The data as added, before the session change, is what the list must show after the restart.
    const QJsonObject added = add(sentRecord("saved", 2, 7, 4))["data"].toObject();
    // Raises the session count to 2, which has to survive the restart.
    call("/changeSession", "index", "1");
    QCOMPARE(stopEngine(), 1);

    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/oru-engine";
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files);
    // One file for the one account that saved anything.
    QCOMPARE(files.size(), 1);
    // The file name does not contain the account name; unreadableAccountFileIsKeptAside builds it
    // from the name's SHA-256.
    QVERIFY(!files.first().fileName().contains("alice"));
    const auto others
        = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    // Neither group nor others may read or write the file.
    QVERIFY(!(files.first().permissions() & others));

    QVERIFY(startEngine("bob"));
    // Another account starts with none of alice's records.
    QCOMPARE(proxies().size(), 0);
    QCOMPARE(stopEngine(), 1);

    QVERIFY(startEngine("alice"));
    // The list matches the record as added, since the session count is not part of a record.
    QCOMPARE(proxies(), QJsonArray{added});
    // 3, continuing from the 2 stored before the restart.
    QCOMPARE(call("/changeSession", "index", "1")["data"]["session"].toInt(), 3);
}

void TestEngine::unreadableAccountFileIsKeptAside()
{
    QCOMPARE(stopEngine(), 1);
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/oru-engine";
    // The file name is the hex SHA-256 of "alice" followed by ".json", the account startEngine
    // uses by default.
    const QString file = dir + "/" + QCryptographicHash::hash("alice", QCryptographicHash::Sha256).toHex() + ".json";
    QVERIFY(QDir().mkpath(dir));
    QFile broken(file);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // Truncated JSON that cannot be parsed.
    broken.write("{\"proxies\": [trunc");
    broken.close();

    QVERIFY(startEngine());
    QCOMPARE(proxies().size(), 0);
    // The engine serves an empty list and accepts a new record instead of failing.
    QCOMPARE(add(sentRecord("fresh"))["code"].toInt(), 1);
    // The unreadable file is renamed with an ".unreadable-" suffix and not overwritten by the new
    // save; exactly one such file exists.
    const QStringList asideNames = QDir(dir).entryList({QFileInfo(file).fileName() + ".unreadable-*"}, QDir::Files);
    QCOMPARE(asideNames.size(), 1);
    QFile aside(dir + "/" + asideNames.first());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    // The moved file keeps its bytes unchanged.
    QCOMPARE(aside.readAll(), QByteArray("{\"proxies\": [trunc"));
    // The list tells where the file went, so that the user can find it.
    QVERIFY(call("/getProxyDetailList")["msg"].toString().contains(asideNames.first()));
}

void TestEngine::startAndCloseLifecycle()
{
    // A second Start while one runs is refused at once, and the first keeps serving.
    const QByteArray user = "alice";
    // Called on the test thread: a second Start returns -1 at once instead of blocking.
    QCOMPARE(start(user.constData(), user.size(), "", 0, freePort()), -1);
    QCOMPARE(add(sentRecord("still served"))["code"].toInt(), 1);

    QCOMPARE(stopEngine(), 1);
    // Start returned 0 after a normal Close.
    QCOMPARE(engineResult.load(), 0);
    QCOMPARE(close(), 0); // nothing running: nothing to do

    // A port that is already held: Start reports it and returns.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::AnyIPv4, 0));
    // -2 when the API port is already held, without blocking.
    QCOMPARE(start(user.constData(), user.size(), "", 0, holder.serverPort()), -2);
    // -3 when no user is given.
    QCOMPARE(start(nullptr, 0, "", 0, 9000), -3);

    // Start after Close serves again, on the same port too.
    const int previous = port;
    QVERIFY(startEngine());
    // The record added above was stored and comes back after the restart.
    QCOMPARE(proxies().size(), 1);
    QCOMPARE(stopEngine(), 1);
    // Reset before the thread starts, for the same reason as in startEngine.
    engineDone = false;
    port = previous;
    engineThread = std::thread([this, user] {
        // The thread reads the port member, which was set before the thread was made.
        engineResult = start(user.constData(), user.size(), "", 0, port);
        engineDone = true;
    });
    QDeadlineTimer deadline(20000);
    bool connected = false;
    // Stops once a connection succeeds, Start has returned, or 20 seconds have passed; cleanup
    // closes this engine.
    while (!connected && !engineDone && !deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        connected = socket.waitForConnected(2000);
    }
    QVERIFY(connected);
    QCOMPARE(proxies().size(), 1);
}

void TestEngine::servesInAHostWithoutQt()
{
    // A program with no Qt application object (plain C++ with dlopen) starts, uses and closes the engine.
    QCOMPARE(stopEngine(), 1);
    QProcess host;
    host.setProcessChannelMode(QProcess::MergedChannels);
    // The program gets the library's path and a port probed free, and is expected to start, query
    // and close the engine on its own.
    host.start(TestEnvironment::outputDir() + "/engine-plainhost",
        {TestEnvironment::outputDir() + "/davOvediManger.dll", QString::number(freePort())});
    // Up to a minute for the whole run of the program.
    QVERIFY(host.waitForFinished(60000));
    const QByteArray output = host.readAll();
    QVERIFY2(host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0, output.constData());
    // The printed output must contain the list it fetched from the engine.
    QVERIFY2(output.contains("\"proxies\": ["), output.constData());
}

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
