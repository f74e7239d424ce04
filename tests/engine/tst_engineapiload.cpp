// The local API under load: clients that never read large replies, and reading paths during a long change.
#include "engine.h"
#include "engineserver.h"
#include "proxyclient.h"
#include "runningengine.h"
#include "testenvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>
#include <vector>

using namespace ProxyTest;

namespace
{
QJsonObject record(int i)
{
    return QJsonObject{{"name", QString("load %1").arg(i)}, {"zone", "oru"}, {"country", "US"}, {"state", ""},
        {"city", ""}, {"asn", ""}, {"session_time", 0}, {"proxy_url", "us_continent"},
        {"proxy_server_region", "us_continent"}, {"ip_type", 1}, {"multiply", 1}};
}

// A manual change of count one-port records, sent as a form body; the first keeps index 1 when asked.
QByteArray manualChange(int count, bool keepFirst = false)
{
    QJsonArray records;
    for (int i = 0; i < count; ++i) {
        QJsonObject entry = record(i);
        if (i == 0 && keepFirst)
            entry["index"] = 1;
        records.append(entry);
    }
    const QByteArray form = "config="
        + QUrl::toPercentEncoding(QJsonDocument(QJsonObject{{"proxies", records}}).toJson(QJsonDocument::Compact));
    return "POST /manualChange HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: "
        + QByteArray::number(form.size()) + "\r\n\r\n" + form;
}

qint64 residentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

int listed(const QJsonObject &reply)
{
    return reply["data"]["contact"]["proxies"].toArray().size();
}

int statusOf(const QByteArray &response)
{
    return response.split(' ').value(1).toInt();
}
} // namespace

class TestEngineApiLoad : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void unreadRepliesStayWithinBudget();
    void readingPathsDoNotWaitForAChange();
    void replyBudgetCountsSharedBodiesOnce();

private:
    QTemporaryDir home;
    RunningEngine engine;
};

void TestEngineApiLoad::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toUtf8());
    TestEnvironment::isolateStandardPaths();
}

void TestEngineApiLoad::cleanup()
{
    engine.stop();
}

void TestEngineApiLoad::unreadRepliesStayWithinBudget()
{
    QVERIFY(engine.start("unread", "secret", EngineSettings()));
    const QByteArray request = manualChange(10000);
    Client change(engine.apiPort());
    QVERIFY(change.send(request));
    QCOMPARE(bodyOf(change.readToEnd())["code"].toInt(), 1);
    const QByteArray list = "GET /getProxyDetailList HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    {
        Client one(engine.apiPort());
        QVERIFY(one.send(list));
        QCOMPARE(listed(bodyOf(one.readToEnd())), 10000);
    }

    // A hundred clients ask for the list of 10,000 records (about 5 MB, more than the kernel takes into a
    // socket) and never read it.
    const qint64 before = residentKiB();
    std::vector<std::unique_ptr<Client>> readers;
    for (int i = 0; i < 100; ++i) {
        readers.push_back(std::make_unique<Client>(engine.apiPort(), "127.0.0.1", 4096));
        QVERIFY(readers.back()->connected);
        QVERIFY(readers.back()->send(list));
    }
    // A fresh request is answered while they wait ...
    const QJsonObject stats = engine.api("/getPortStats");
    QCOMPARE(stats["code"].toInt(), 1);
    // ... and the engine has not grown with every reply held for them: they share one body.
    const qint64 grownKiB = residentKiB() - before;
    QVERIFY2(grownKiB < 48 * 1024, qPrintable(QString("grew by %1 KiB").arg(grownKiB)));
    // Each of them still gets the whole list once it reads.
    QCOMPARE(listed(bodyOf(readers.front()->readToEnd())), 10000);
}

void TestEngineApiLoad::readingPathsDoNotWaitForAChange()
{
    // A head timeout far shorter than the change: the change must still get its answer.
    EngineSettings settings;
    settings.headTimeoutMs = 200;
    QVERIFY(engine.start("long change", "secret", settings));
    QVERIFY(engine.addProxy(record(0)) > 0);

    const QByteArray request = manualChange(6000, true);
    Client change(engine.apiPort());
    QVERIFY(change.send(request));
    // Reading paths are answered while the change is under way, not after it.
    int answeredDuringChange = 0;
    while (!change.hasData()) {
        const QJsonObject list = engine.api("/getProxyDetailList");
        QCOMPARE(list["code"].toInt(), 1);
        const QJsonObject stats = engine.api("/getPortStats");
        QCOMPARE(stats["code"].toInt(), 1);
        const QJsonObject extract = engine.api("/extract", "index", "1");
        QCOMPARE(extract["code"].toInt(), 1);
        // What they show is the state before the change or after it, never half of it.
        const int count = listed(list);
        QVERIFY2(count == 1 || count == 6000, qPrintable(QString::number(count)));
        if (!change.hasData())
            ++answeredDuringChange;
    }
    const QByteArray answer = change.readToEnd();
    QCOMPARE(statusOf(answer), 200);
    QCOMPARE(bodyOf(answer)["code"].toInt(), 1);
    QVERIFY2(answeredDuringChange >= 3, qPrintable(QString::number(answeredDuringChange)));
    QCOMPARE(listed(engine.api("/getProxyDetailList")), 6000);
}

void TestEngineApiLoad::replyBudgetCountsSharedBodiesOnce()
{
    EngineServer::ReplyBudget budget;
    const QByteArray big(EngineServer::kReplyBudgetBytes / 2 + 1, 'x');
    const QByteArray shared = big; // the same body, as every reply of one list shares it
    QVERIFY(budget.hold(big));
    QVERIFY(budget.hold(shared));
    QCOMPARE(budget.pending(), qint64(big.size()));
    // A second, different body of that size does not fit beside it.
    const QByteArray other(big.size(), 'y');
    QVERIFY(!budget.hold(other));
    QCOMPARE(budget.pending(), qint64(big.size()));
    // It fits once every reply of the first has gone out.
    budget.release(big);
    QVERIFY(!budget.hold(other));
    budget.release(shared);
    QCOMPARE(budget.pending(), qint64(0));
    QVERIFY(budget.hold(other));
}

QTEST_GUILESS_MAIN(TestEngineApiLoad)
#include "tst_engineapiload.moc"
