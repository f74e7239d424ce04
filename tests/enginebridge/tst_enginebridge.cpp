#include "accountsession.h"
#include "contro.h"
#include "enginebridge.h"
#include "fakeengine.h"
#include "localfiles.h"
#include "logcapture.h"
#include "passwordfixture.h"
#include "testenvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <thread>

namespace
{
// Generous: only a broken bridge ever waits this long.
constexpr int startWaitMs = 10000;

QJsonObject loginReply(const QString &userName)
{
    QJsonObject info{
        {"username", userName}, {"pwd", QString::fromLatin1(PasswordEncoder::encode("x"))}, {"email", "e@x"}};
    return QJsonObject{{"code", 0}, {"msg", ""}, {"ret_data", QJsonObject{{"session_id", "s1"}, {"info", info}}}};
}
} // namespace

class TestEngineBridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void loading_data();
    void loading();
    void startPassesUtf8BytesAndPort_data();
    void startPassesUtf8BytesAndPort();
    void signInStartsEngineOnce();
    void stopCallsClose();
    void closeNeverRunsOnTheGuiThread();
    void signInAfterStopWaitsForTheStop();
    void quitWaitsForTheStop();
    void stopReachesAnEngineNotYetRunning();
    void stopBeforeTheStartCallSkipsIt();
    void withoutLibrary();
    void enginePortKeptAcrossRestarts();
    void unreadablePortFile_data();
    void unreadablePortFile();

private:
    std::unique_ptr<Contro> makeController();

    QLibrary fake{QStringLiteral(FAKE_ENGINE_PATH)};
    FakeEngineResetFn reset = nullptr;
    FakeEngineWaitForStartsFn waitForStarts = nullptr;
    FakeEngineStartCountFn startCount = nullptr;
    FakeEngineCloseCountFn closeCount = nullptr;
    FakeEngineGetStartCallFn startCall = nullptr;
    FakeEngineHoldCloseFn holdClose = nullptr;
    FakeEngineWaitForClosesFn waitForCloses = nullptr;
    FakeEngineClosedOnThreadFn closedOnThread = nullptr;
    FakeEngineServeUntilCloseFn serveUntilClose = nullptr;
    FakeEngineReleaseEntryFn releaseEntry = nullptr;
    FakeEngineWaitForServingFn waitForServing = nullptr;
};

void TestEngineBridge::initTestCase()
{
    TestEnvironment::isolateStandardPaths();
    QVERIFY2(fake.load(), qPrintable(fake.errorString()));
    reset = reinterpret_cast<FakeEngineResetFn>(fake.resolve("FakeEngineReset"));
    waitForStarts = reinterpret_cast<FakeEngineWaitForStartsFn>(fake.resolve("FakeEngineWaitForStarts"));
    startCount = reinterpret_cast<FakeEngineStartCountFn>(fake.resolve("FakeEngineStartCount"));
    closeCount = reinterpret_cast<FakeEngineCloseCountFn>(fake.resolve("FakeEngineCloseCount"));
    startCall = reinterpret_cast<FakeEngineGetStartCallFn>(fake.resolve("FakeEngineGetStartCall"));
    holdClose = reinterpret_cast<FakeEngineHoldCloseFn>(fake.resolve("FakeEngineHoldClose"));
    waitForCloses = reinterpret_cast<FakeEngineWaitForClosesFn>(fake.resolve("FakeEngineWaitForCloses"));
    closedOnThread = reinterpret_cast<FakeEngineClosedOnThreadFn>(fake.resolve("FakeEngineClosedOnThread"));
    QVERIFY(reset && waitForStarts && startCount && closeCount && startCall);
    serveUntilClose = reinterpret_cast<FakeEngineServeUntilCloseFn>(fake.resolve("FakeEngineServeUntilClose"));
    releaseEntry = reinterpret_cast<FakeEngineReleaseEntryFn>(fake.resolve("FakeEngineReleaseEntry"));
    waitForServing = reinterpret_cast<FakeEngineWaitForServingFn>(fake.resolve("FakeEngineWaitForServing"));
    QVERIFY(holdClose && waitForCloses && closedOnThread);
    QVERIFY(serveUntilClose && releaseEntry && waitForServing);
}

void TestEngineBridge::init()
{
    reset();
}

std::unique_ptr<Contro> TestEngineBridge::makeController()
{
    auto contro = std::make_unique<Contro>();
    contro->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    return contro;
}

void TestEngineBridge::loading_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QString>("logPattern");

    QTest::newRow("missing file") << "missing" << false << QString::fromUtf8("^DLL文件不存在： ");
    QTest::newRow("not a library") << "text" << false << "^1( |$)";
    QTest::newRow("no Close entry point") << "startonly" << false << "^3( |$)";
    QTest::newRow("both entry points") << "fake" << true << QString::fromUtf8("^使用成功$");
}

void TestEngineBridge::loading()
{
    QFETCH(QString, kind);
    QFETCH(bool, loaded);
    QFETCH(QString, logPattern);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("davOvediManger.dll"));
    if (kind == "text") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an object file\n");
    } else if (kind == "startonly") {
        path = QStringLiteral(FAKE_ENGINE_STARTONLY_PATH);
    } else if (kind == "fake") {
        path = QStringLiteral(FAKE_ENGINE_PATH);
    }

    auto contro = makeController();
    // Start from a loaded engine, so a failed load is seen to leave no entry point behind.
    QVERIFY(contro->engineBridge()->load(QStringLiteral(FAKE_ENGINE_PATH)));
    LogCapture log;
    QCOMPARE(contro->engineBridge()->load(path), loaded);
    QCOMPARE(contro->engineBridge()->isLoaded(), loaded);
    QVERIFY2(!log.messages().filter(QRegularExpression(logPattern)).isEmpty(), qPrintable(log.messages().join('\n')));

    // Without both entry points nothing calls into a library.
    contro->startExternalExe();
    if (loaded)
        QVERIFY(waitForStarts(1, startWaitMs));
    contro->stopS5date();
    if (loaded) {
        QVERIFY(waitForCloses(1, startWaitMs));
    } else {
        QCOMPARE(startCount(), 0);
        QCOMPARE(closeCount(), 0);
    }
}

void TestEngineBridge::startPassesUtf8BytesAndPort_data()
{
    QTest::addColumn<QString>("userName");
    QTest::addColumn<QString>("password");

    QTest::newRow("ASCII") << "alice"
                           << "s3cret";
    QTest::newRow("non-ASCII") << QString::fromUtf8(u8"用户Ünï") << QString::fromUtf8(u8"密碼ü🔑");
    QTest::newRow("empty password") << "bob"
                                    << "";
}

// The credentials come from the account file, as on an automatic sign-in at start-up.
void TestEngineBridge::startPassesUtf8BytesAndPort()
{
    QFETCH(QString, userName);
    QFETCH(QString, password);

    auto contro = makeController();
    QVERIFY(contro->engineBridge()->load(QStringLiteral(FAKE_ENGINE_PATH)));
    QFile file(contro->localFiles()->configDir() + "/proxyData.json");
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QJsonObject account{
        {"username", userName}, {"password", QString::fromLatin1(PasswordEncoder::encode(password.toUtf8()))}};
    file.write(QJsonDocument(account).toJson(QJsonDocument::Compact));
    file.close();
    QVERIFY(contro->readConfigFromFile());
    QCOMPARE(contro->getPasswordDecode(), password);

    QVERIFY(contro->startExternalExe());
    QVERIFY(waitForStarts(1, startWaitMs));

    FakeEngineStartCall call{};
    QVERIFY(startCall(0, &call));
    const QByteArray user = userName.toUtf8();
    const QByteArray pass = password.toUtf8();
    QCOMPARE(call.userLength, user.size());
    QCOMPARE(QByteArray(call.user, call.userLength), user);
    QVERIFY(call.userTerminated);
    QCOMPARE(call.passwordLength, pass.size());
    QCOMPARE(QByteArray(call.password, call.passwordLength), pass);
    QVERIFY(call.passwordTerminated);
    QCOMPARE(call.port, contro->getportNumber().toInt());
    QVERIFY(call.port >= 9000 && call.port <= 9999);
    QCOMPARE(startCount(), 1);
}

void TestEngineBridge::signInStartsEngineOnce()
{
    auto contro = makeController();
    QVERIFY(contro->engineBridge()->load(QStringLiteral(FAKE_ENGINE_PATH)));
    QSignalSpy status(contro.get(), &Contro::loginStatus);

    const QString user = QString::fromUtf8(u8"Zoë");
    contro->accountSession()->handleSignInReply(loginReply(user));
    QVERIFY(waitForStarts(1, startWaitMs));
    FakeEngineStartCall call{};
    QVERIFY(startCall(0, &call));
    QCOMPARE(QByteArray(call.user, call.userLength), user.toUtf8());

    // A second answer while signed in starts no second engine.
    contro->accountSession()->handleSignInReply(loginReply(QStringLiteral("other")));
    QCOMPARE(status.count(), 1);
    contro->stopS5date();
    QVERIFY(waitForCloses(1, startWaitMs));
    QCOMPARE(startCount(), 1);
}

void TestEngineBridge::stopCallsClose()
{
    auto contro = makeController();
    QVERIFY(contro->engineBridge()->load(QStringLiteral(FAKE_ENGINE_PATH)));
    // Before any sign-in Close is simply passed on; the engine ignores it when not running.
    contro->stopS5date();
    QVERIFY(waitForCloses(1, startWaitMs));
    QCOMPARE(startCount(), 0);
    contro->stopS5date();
    QVERIFY(waitForCloses(2, startWaitMs));
    QCOMPARE(closeCount(), 2);
}

void TestEngineBridge::closeNeverRunsOnTheGuiThread()
{
    auto contro = makeController();
    QVERIFY(contro->engineBridge()->load(QStringLiteral(FAKE_ENGINE_PATH)));
    contro->accountSession()->handleSignInReply(loginReply(QStringLiteral("dave")));
    QVERIFY(waitForStarts(1, startWaitMs));

    // An engine busy with a long request holds Close; sign-out must come back at once all the same.
    holdClose(true);
    contro->stopS5date();
    QVERIFY(!contro->engineBridge()->isStopped());
    QCOMPARE(closeCount(), 0);
    holdClose(false);
    QVERIFY(waitForCloses(1, startWaitMs));
    contro->engineBridge()->waitUntilStopped();
    QVERIFY(contro->engineBridge()->isStopped());
    QVERIFY(!closedOnThread(std::hash<std::thread::id>()(std::this_thread::get_id())));
}

void TestEngineBridge::signInAfterStopWaitsForTheStop()
{
    auto contro = makeController();
    QVERIFY(contro->engineBridge()->load(QStringLiteral(FAKE_ENGINE_PATH)));
    holdClose(true);
    contro->stopS5date();
    // A new Start while the old engine still stops would be refused as already running.
    QVERIFY(contro->startExternalExe());
    QCOMPARE(startCount(), 0);
    holdClose(false);
    QVERIFY(waitForStarts(1, startWaitMs));
    FakeEngineStartCall call{};
    QVERIFY(startCall(0, &call));
    QCOMPARE(call.closesBefore, 1);

    // The controller going away waits for a stop under way.
    holdClose(true);
    contro->stopS5date();
    std::thread release([this] { holdClose(false); });
    contro.reset();
    release.join();
    QCOMPARE(closeCount(), 2);
}

void TestEngineBridge::quitWaitsForTheStop()
{
    // Connected before the controller's own handler, so it runs first: the stop can end only after the quit began.
    std::thread release;
    const QMetaObject::Connection first = connect(qApp, &QCoreApplication::aboutToQuit, this,
        [this, &release] { release = std::thread([this] { holdClose(false); }); });
    auto contro = makeController();
    QVERIFY(contro->engineBridge()->load(QStringLiteral(FAKE_ENGINE_PATH)));
    holdClose(true);
    contro->stopS5date();
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    // The event loop has ended; the process may now exit, and the engine has stopped.
    QCOMPARE(closeCount(), 1);
    QVERIFY(contro->engineBridge()->isStopped());
    disconnect(first);
    release.join();
}

// A sign-out right after the sign-in: Start has been called but the engine does not count itself as running yet, so
// the first Close finds nothing. The stop must still reach it, or the engine serves on after the sign-out.
void TestEngineBridge::stopReachesAnEngineNotYetRunning()
{
    auto contro = makeController();
    QVERIFY(contro->engineBridge()->load(QStringLiteral(FAKE_ENGINE_PATH)));
    serveUntilClose(true, true);
    QVERIFY(contro->startExternalExe());
    QVERIFY(waitForStarts(1, startWaitMs));
    contro->stopS5date();
    QVERIFY(waitForCloses(1, startWaitMs));
    QVERIFY(!contro->engineBridge()->isStopped());

    releaseEntry();
    QVERIFY(waitForServing(false, startWaitMs));
    contro->engineBridge()->waitUntilStopped();
    QVERIFY(contro->engineBridge()->isStopped());
    QVERIFY(closeCount() >= 2);
    QCOMPARE(startCount(), 1);
}

// A stop that comes while the start still waits for an earlier stop: the engine is not started at all.
void TestEngineBridge::stopBeforeTheStartCallSkipsIt()
{
    auto contro = makeController();
    QVERIFY(contro->engineBridge()->load(QStringLiteral(FAKE_ENGINE_PATH)));
    serveUntilClose(true, false);
    holdClose(true);
    contro->stopS5date();
    QVERIFY(contro->startExternalExe());
    contro->stopS5date();
    holdClose(false);
    contro->engineBridge()->waitUntilStopped();
    QCOMPARE(closeCount(), 2);
    QCOMPARE(startCount(), 0);
    QVERIFY(waitForServing(false, startWaitMs));
}

void TestEngineBridge::withoutLibrary()
{
    auto contro = makeController();
    LogCapture log;
    QVERIFY(!contro->engineBridge()->load(QStringLiteral("/nonexistent/davOvediManger.dll")));
    QVERIFY(log.contains(QString::fromUtf8("DLL文件不存在：")));
    QVERIFY(!contro->engineBridge()->isLoaded());

    contro->stopS5date();
    QSignalSpy status(contro.get(), &Contro::loginStatus);
    contro->accountSession()->handleSignInReply(loginReply(QStringLiteral("carol")));
    QCOMPARE(status.count(), 1);
    QCOMPARE(status.at(0).at(0).toBool(), true);
    QCOMPARE(status.at(0).at(1).toString(), QString());
    QVERIFY(contro->getIsLogin());
    QVERIFY(contro->startExternalExe());
    QCOMPARE(startCount(), 0);
    QCOMPARE(closeCount(), 0);
}

// Links and scripts the user copied name the engine port: a restart keeps it while it is free, and only a port
// taken by another program makes the next start draw a new one, which is then kept in turn.
void TestEngineBridge::enginePortKeptAcrossRestarts()
{
    QString first;
    {
        auto contro = makeController();
        first = contro->getportNumber();
    }
    QVERIFY(first.toInt() >= 9000 && first.toInt() <= 9999);
    {
        auto contro = makeController();
        QCOMPARE(contro->getportNumber(), first);
    }

    QString drawn;
    {
        // Another program listens on the port, on loopback only: the engine (on every address) could not.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, quint16(first.toInt())));
        auto contro = makeController();
        drawn = contro->getportNumber();
        QVERIFY(drawn != first);
        QVERIFY(drawn.toInt() >= 9000 && drawn.toInt() <= 9999);
    }
    auto contro = makeController();
    QCOMPARE(contro->getportNumber(), drawn);
}

void TestEngineBridge::unreadablePortFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not JSON") << QByteArray("9500");
    QTest::newRow("below the range") << QByteArray(R"({"port":80})");
    QTest::newRow("above the range") << QByteArray(R"({"port":10000})");
    QTest::newRow("a text") << QByteArray(R"({"port":"9500"})");
    QTest::newRow("oversized") << QByteArray(R"({"port":9500,"pad":")") + QByteArray(8192, 'x') + "\"}";
}

// Whatever the file holds, the port is one of the engine's range, and the file is rewritten with it.
void TestEngineBridge::unreadablePortFile()
{
    QFETCH(QByteArray, content);
    QString configDir;
    {
        auto contro = makeController();
        configDir = contro->localFiles()->configDir();
    }
    QFile file(configDir + QStringLiteral("/enginePort.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();

    auto contro = makeController();
    const int port = contro->getportNumber().toInt();
    QVERIFY(port >= 9000 && port <= 9999);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("port")).toInt(), port);
}

QTEST_GUILESS_MAIN(TestEngineBridge)
#include "tst_enginebridge.moc"
