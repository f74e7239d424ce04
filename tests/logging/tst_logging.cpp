/*
 * Runs one full controller session in initTestCase with every logging category enabled at debug
 * level, and records all output through LogCapture. The session signs in against a local
 * StandInService, loads the engine, fetches the port list, adds a port, fetches areas, changes
 * language and signs out. The session id and encoded password it obtains are kept in fields. The
 * other slots only read the finished capture: fingerprints must let lines be matched, no secret
 * may appear in any message, and each seed text must appear only in its own category.
 */
#include "accountsession.h"
#include "areacatalogue.h"
#include "contro.h"
#include "enginebridge.h"
#include "logcapture.h"
#include "logging.h"
#include "standinservice.h"
#include "testenvironment.h"

#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace
{
// Loops because QSignalSpy::wait returns on the first new emission, so reaching count emissions
// can take several waits. Each wait has its own timeout, so the total time can exceed timeoutMs.
// Returns true at once if the spy already holds count entries.
bool waitFor(QSignalSpy &spy, int count, int timeoutMs = 20000)
{
    while (spy.count() < count) {
        if (!spy.wait(timeoutMs))
            return false;
    }
    return true;
}
} // namespace

// One whole session of the real controller (sign-in against the stand-in service, the real engine, a new port,
// sign-out) with every category turned on at every level: what a user would attach to a bug report.
class tst_Logging : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fingerprintMatchesWithoutRevealing();
    void noSecretAtAnyLevel();
    void seedTextsStayInTheirCategory_data();
    void seedTextsStayInTheirCategory();

private:
    StandInService service;
    const StandInService::Account demo = StandInService::demoAccount();
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<Contro> contro;
    QString sessionId;
    QString encodedPassword;
};

void tst_Logging::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
    // Debug output is off by default for categories, so this rule turns on every level of every
    // category; cleanupTestCase clears it again.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
    QVERIFY2(service.start({demo}), qPrintable(service.errorString() + "\n" + service.output()));

    // The capture must exist before Contro is constructed, or the engine-loading lines written
    // during construction would be missed.
    log = std::make_unique<LogCapture>();
    // Loads the real engine from beside the test program, as the application does.
    contro = std::make_unique<Contro>();
    QVERIFY(contro->engineBridge()->isLoaded());
    contro->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    contro->accountSession()->setClientApiUrl(service.baseUrl());
    contro->areaCatalogue()->setWebApiUrl(service.baseUrl());
    contro->readConfigFromFile();

    QSignalSpy signedIn(contro.get(), &Contro::loginStatus);
    contro->login(demo.email, demo.password);
    QVERIFY(waitFor(signedIn, 1));
    // A successful sign-in emits true with an empty error string.
    QCOMPARE(signedIn.first(), (QList<QVariant>{true, QString()}));
    sessionId = contro->accountSession()->sessionId();
    encodedPassword = contro->getPassword();
    QVERIFY(!sessionId.isEmpty());
    QVERIFY(!encodedPassword.isEmpty());

    // The engine comes up on its own thread; the list request is retried until it answers.
    QSignalSpy lists(contro.get(), &Contro::getAllListProxy);
    contro->getLineListForAutoProxy();
    QVERIFY(waitFor(lists, 1));
    // takeFirst empties the spy, so the waitFor(lists, 1) after the port is added waits for a
    // fresh emission and not this one.
    QCOMPARE(lists.takeFirst().at(0).toBool(), true);

    QSignalSpy added(contro.get(), &Contro::addtStatus);
    contro->establishProxy(QStringLiteral("logged"), QStringLiteral("oru"), QStringLiteral("US"), QString(), QString(),
        1, 10, QStringLiteral("NA"), 1);
    QVERIFY(waitFor(added, 1));
    QCOMPARE(added.first(), (QList<QVariant>{true, QString()}));
    contro->getLineListForAutoProxy();
    QVERIFY(waitFor(lists, 1));
    // After the reload, the single port added above must be the only one listed.
    QCOMPARE(contro->getProxyServerInfo().size(), 1);

    QSignalSpy areas(contro.get(), &Contro::getAreaListStatus);
    contro->getAreaList();
    QVERIFY(waitFor(areas, 1));
    contro->changeLanguage(0);

    QSignalSpy signedOut(contro.get(), &Contro::outloginSign);
    contro->outlogin();
    contro->stopS5date();
    QVERIFY(waitFor(signedOut, 1));
    QCOMPARE(signedOut.first().at(0).toBool(), true);
}

void tst_Logging::cleanupTestCase()
{
    // Only stops when initTestCase got as far as creating the controller. The controller is
    // destroyed before the capture, so anything it logs while shutting down is still recorded.
    if (contro)
        contro->stopS5date();
    contro.reset();
    log.reset();
    QLoggingCategory::setFilterRules(QString());
}

void tst_Logging::fingerprintMatchesWithoutRevealing()
{
    // The fingerprint must give the same result for a QString and its UTF-8 bytes and change when
    // the input changes. It must not contain the first eight characters of the id, and an empty
    // input gives "<empty>".
    const QString print = Logging::fingerprint(sessionId);
    QCOMPARE(print, Logging::fingerprint(sessionId.toUtf8()));
    QVERIFY(print != Logging::fingerprint(sessionId + "x"));
    QVERIFY(!print.contains(sessionId.left(8)));
    QCOMPARE(Logging::fingerprint(QString()), QStringLiteral("<empty>"));

    // The session line and the reply dump name the same session, so the two can be matched.
    QCOMPARE(log->count(QStringLiteral("oru.account"), "session_id: \"" + print + "\""), 1);
    // Exactly one request line carries the session fingerprint.
    QCOMPARE(log->count(QStringLiteral("oru.request"), print), 1);
    // The typed password and the one the service's encoded form decodes to carry the same fingerprint.
    const QString typed = Logging::fingerprint(demo.password);
    QCOMPARE(log->count(QStringLiteral("oru.account"), "passed: \"" + typed + "\""), 1);
    QCOMPARE(log->count(QStringLiteral("oru.account"), "password!!!!: \"" + typed + "\""), 1);
}

void tst_Logging::noSecretAtAnyLevel()
{
    const QList<LogCapture::Entry> entries = log->entries();
    // A lower bound on the entry count, so an empty or broken capture cannot pass the secret scan
    // vacuously.
    QVERIFY(entries.size() > 20);
    const QStringList secrets{demo.password, sessionId, encodedPassword};
    for (const LogCapture::Entry &entry : entries) {
        for (const QString &secret : secrets)
            QVERIFY2(!entry.message.contains(secret), qPrintable(entry.category + ": " + entry.message));
    }
}

void tst_Logging::seedTextsStayInTheirCategory_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("times"); // -1: one or more

    // Categories are ASCII and read as Latin-1; texts are read as UTF-8 because some seed texts
    // are not ASCII.
    const auto row = [](const char *name, const char *category, const char *text, int times) {
        QTest::newRow(name) << QString::fromLatin1(category) << QString::fromUtf8(text) << times;
    };
    row("engine path", "oru.enginebridge", "dll path =", 1);
    row("engine present", "oru.enginebridge", "存在", 1);
    row("engine loaded", "oru.enginebridge", "使用成功", 1);
    row("no account file", "oru.files", "读取失败", 1);
    row("account file written", "oru.files", "strJson:", 1);
    row("sign-in name", "oru.account", "name:", 1);
    row("sign-in password", "oru.account", "passed:", 1);
    row("sign-in reply", "oru.account", "dealLoginInfo", 1);
    row("session", "oru.account", "session_id:", 1);
    row("decoded password", "oru.account", "password!!!!:", 1);
    row("form request", "oru.request", "接口请求:", -1);
    row("post", "oru.request", "post>>", 3);
    row("get", "oru.request", "get>>", -1);
    row("query request", "oru.request", "httpRequestByGet:", 1);
    row("status", "oru.request", "Http status:", -1);
    row("reply dump", "oru.request", "应答接口:", -1);
    row("new port", "oru.ports", "getaddProxy:", 1);
    row("country list", "oru.areas", "countryItemList size:", 1);
    row("area dump", "oru.areas", "saveAreaList success", 1);
    row("language", "oru.language", "load ret", 2);
}

void tst_Logging::seedTextsStayInTheirCategory()
{
    QFETCH(QString, category);
    QFETCH(QString, text);
    QFETCH(int, times);

    // With times below zero, any positive count passes, and a failure prints the whole capture.
    // Otherwise the count must match exactly.
    const int inCategory = log->count(category, text);
    if (times < 0)
        QVERIFY2(inCategory > 0, qPrintable(log->messages().join('\n')));
    else
        QCOMPARE(inCategory, times);
    // Nowhere else: one subsystem's switch covers its lines.
    QCOMPARE(log->count(text), inCategory);
}

QTEST_MAIN(tst_Logging)
#include "tst_logging.moc"
