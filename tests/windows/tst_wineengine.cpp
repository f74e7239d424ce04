// The Windows build of the engine under Wine, driven from Linux over loopback: the library in a plain Windows host
// (Start on one thread, Close from another), and oru-engine.exe stopped by Ctrl+C and showing a held port as busy.
#include "wineengine.h"

#include <QJsonArray>
#include <QTest>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace
{
QJsonObject portStats(const ProxyTest::EngineApi &engine, int port)
{
    const QJsonObject data = engine.api("/getPortStats").value("data").toObject();
    for (const QJsonValue &entry : data.value("ports").toArray()) {
        if (entry["port"].toInt() == port)
            return entry.toObject();
    }
    return {};
}

// One line from a program under Wine; empty when none came in time.
QByteArray lineFrom(QProcess &process)
{
    if (!QTest::qWaitFor([&] { return process.canReadLine() || process.state() != QProcess::Running; }, 60000))
        return {};
    return process.readLine().trimmed();
}
} // namespace

class TestWineEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void libraryInAWindowsHost();
    void heldPortIsBusyAndCtrlCStops();

private:
    WineTest::WineEngine engine;
    EngineSettings settings;
};

void TestWineEngine::initTestCase()
{
    settings.maxConnections = 321; // seen in the answers: the settings file in the prefix was read
    const QString failure = engine.start("alice", "secret", settings);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestWineEngine::cleanupTestCase()
{
    engine.stop();
    QVERIFY2(engine.winePrefix().end(), "a wineserver of the test's prefix is still running");
}

void TestWineEngine::libraryInAWindowsHost()
{
    QVERIFY2(QFileInfo(qEnvironmentVariable("ORU_ENGINE_LOADER")).exists(), "engineloader.exe was not built");
    const int port = ProxyTest::freePort();
    QProcess host;
    host.setProcessEnvironment(engine.winePrefix().environment());
    host.start(WineTest::WinePrefix::wine(),
        {qEnvironmentVariable("ORU_ENGINE_LOADER"), WineTest::windowsBin() + "/davOvediManger.dll",
            QString::number(port)});
    QVERIFY(host.waitForStarted(30000));
    const auto say = [&host](const QByteArray &command) {
        host.write(command + "\n");
        return lineFrom(host);
    };
    QCOMPARE(lineFrom(host), QByteArray("loaded"));
    // Close without Start does nothing, and says so.
    QCOMPARE(say("close-idle"), QByteArray("close-idle 0"));
    // The library's API, asked as any engine's.
    struct Library : ProxyTest::EngineApi {
        explicit Library(int apiPort) { port = apiPort; }
        void stop() override { }
    } library(port);
    for (int round = 1; round <= 2; ++round) {
        QCOMPARE(say("start"), QByteArray("started"));
        // Serving: its API answers this Linux client.
        QVERIFY2(QTest::qWaitFor([&] { return library.api("/getPortStats")["code"].toInt() == 1; }, 60000),
            qPrintable(QString("round %1: the library's API never answered").arg(round)));
        // Close from the host's main thread returns once Start has returned 0, and the port is free again.
        QCOMPARE(say("close"), QByteArray("closed 1 0"));
        QVERIFY(!ProxyTest::Client(port).connected);
    }
    host.closeWriteChannel();
    QVERIFY(host.waitForFinished(30000));
}

void TestWineEngine::heldPortIsBusyAndCtrlCStops()
{
    const int port = engine.addProxy(QJsonObject{{"name", "held"}, {"zone", "oru"}, {"session_time", 10},
        {"ip_type", 2}, {"multiply", 1}, {"proxy_url", "127.0.7.1:7777"}, {"proxy_server_region", "127.0.7.1"}});
    QVERIFY(port > 0);
    QCOMPARE(portStats(engine, port)["state"].toString(), QString("listening"));
    QVERIFY(ProxyTest::Client(port).connected);

    // Ctrl+C ends the runner through Close: it says so, and its ports are free.
    QVERIFY2(engine.interrupt(), qPrintable(engine.log()));
    // Wine's server holds every socket of its programs and lets go of the last ones a moment after the exit.
    QTRY_VERIFY_WITH_TIMEOUT(!ProxyTest::Client(port).connected, 20000);

    // Another program takes the port while the engine is away. (That it listens once free again is not shown here:
    // Wine binds an exclusive socket without SO_REUSEADDR, so the connections the engine closed last keep the
    // port in TIME_WAIT for a minute.)
    asio::io_context io;
    auto holder = std::make_unique<tcp::acceptor>(io, tcp::endpoint(asio::ip::address_v4::any(), port), true);
    const QString failure = engine.start("alice", "secret", settings);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const QJsonObject stats = portStats(engine, port);
    QCOMPARE(stats["state"].toString(), QString("busy"));
    QVERIFY2(
        stats["last_error"].toString().contains(QString::number(port)), qPrintable(stats["last_error"].toString()));
}

QTEST_GUILESS_MAIN(TestWineEngine)
#include "tst_wineengine.moc"
