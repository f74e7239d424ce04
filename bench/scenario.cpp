// The application as it starts for a user, plus a driver that plays a session on its window once the event loop
// runs: sign in through the card, open the port dialog and its country list, then (with --cycles) open and close
// the dialog and refresh a list of 100 ports many times. It prints the resident memory at each stage, so that the
// start-up benchmark can compare it with a bare window. Not part of the product; the product has no such hook.
#include "contro.h"
#include "startup.h"
#include "windowdriver.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace
{

bool cyclesWanted = false;

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

void report(const char *stage)
{
    std::printf("SCENARIO %s rss_kb=%ld\n", stage, residentKb());
    std::fflush(stdout);
}

[[noreturn]] void fail(const char *what)
{
    std::printf("SCENARIO failed: %s\n", what);
    std::fflush(stdout);
    std::_Exit(2);
}

// The window is the application's own: the driver takes it once it exists.
WindowDriver driver;

bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000)
{
    return WindowDriver::waitFor(condition, timeoutMs);
}

// Lets animations, image loads and deferred deletions finish before memory is read.
void settle(int ms)
{
    QTest::qWait(ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QQuickWindow *mainWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->objectName() == QLatin1String("mainWindow"))
            return qobject_cast<QQuickWindow *>(window);
    }
    return nullptr;
}

QQuickItem *item(const QString &name)
{
    return driver.findItem(name);
}

bool isShown(const QQuickItem *it)
{
    return WindowDriver::isShown(it);
}

bool click(QQuickItem *it)
{
    return driver.click(it);
}

QString dialogSource()
{
    return driver.dialogSource();
}

bool openPortDialog()
{
    return click(item(QStringLiteral("addNewPort")))
        && waitFor([] { return isShown(item(QStringLiteral("portDialogCard"))); });
}

bool closePortDialog()
{
    return click(item(QStringLiteral("portDialogClose"))) && waitFor([] { return dialogSource().isEmpty(); });
}

QObject *countryPopup()
{
    QQuickItem *combo = item(QStringLiteral("countryCombo"));
    return combo ? combo->property("popup").value<QObject *>() : nullptr;
}

bool openCountryList()
{
    QQuickItem *arrow = WindowDriver::childNamed(item(QStringLiteral("countryCombo")), QStringLiteral("comboArrow"));
    return arrow && driver.click(arrow, QPointF(arrow->width() - 4, arrow->height() / 2))
        && waitFor([] { return countryPopup() && countryPopup()->property("opened").toBool(); });
}

// With ORU_BENCH_SCREENSHOTS=<folder>, the window as rendered at each stage, to compare two builds by eye.
void screenshot(const char *name)
{
    const QString folder = qEnvironmentVariable("ORU_BENCH_SCREENSHOTS");
    if (!folder.isEmpty())
        mainWindow()->grabWindow().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

void runScenario()
{
    Contro *contro = Contro::instance();
    if (!waitFor([] { return mainWindow() && mainWindow()->isExposed(); }))
        fail("the window was not shown");
    driver.setWindow(mainWindow());
    if (!waitFor([] { return dialogSource() == QLatin1String("qrc:/login.qml"); }))
        fail("the sign-in card did not open");
    settle(500);
    screenshot("start");

    const QString email = qEnvironmentVariable("ORU_BENCH_EMAIL", QStringLiteral("demo@oru.local"));
    const QString password = qEnvironmentVariable("ORU_BENCH_PASSWORD", QStringLiteral("Oru-demo-2500"));
    QString problem;
    if (!driver.signInThroughCard(email, password, &problem))
        fail(qPrintable(problem));
    QSignalSpy lists(contro, &Contro::getAllListProxy);

    // The personal center casts the one shadow of the signed-in window; shown only for the screenshots, so that
    // the memory figures stay those of the session above.
    if (!qEnvironmentVariableIsEmpty("ORU_BENCH_SCREENSHOTS")) {
        if (!click(item(QStringLiteral("userBlock")))
            || !waitFor([] { return isShown(item(QStringLiteral("personalCenter"))); }))
            fail("the personal center did not open");
        settle(500);
        screenshot("personal");
        if (!click(item(QStringLiteral("userBlock")))
            || !waitFor([] { return !isShown(item(QStringLiteral("personalCenter"))); }))
            fail("the personal center did not close");
    }

    if (!openPortDialog())
        fail("the port dialog did not open");
    if (!openCountryList())
        fail("the country list did not open");
    settle(1500);
    report("signed-in+dialog+countries");
    screenshot("countries");

    if (!cyclesWanted) {
        QCoreApplication::exit(0);
        return;
    }

    QMetaObject::invokeMethod(countryPopup(), "close");
    if (!waitFor([] { return !countryPopup()->property("visible").toBool(); }) || !closePortDialog())
        fail("the port dialog did not close");
    settle(500);
    for (int cycle = 1; cycle <= 100; ++cycle) {
        if (!openPortDialog() || !closePortDialog())
            fail("a dialog cycle failed");
        if (cycle == 1 || cycle == 10 || cycle == 100) {
            settle(300);
            report(qPrintable(QStringLiteral("dialog-cycle-%1").arg(cycle)));
        }
    }

    // 100 ports, one row each, created through the dialog as a user would.
    for (int port = contro->getProxyServerInfo().size(); port < 100; ++port) {
        lists.clear();
        if (!openPortDialog() || !click(item(QStringLiteral("portDialogAction"))))
            fail("the dialog could not create a port");
        if (!waitFor([&] { return contro->getProxyServerInfo().size() > port && dialogSource().isEmpty(); }))
            fail("a new port did not reach the list");
    }
    settle(1000);
    QObject *root = mainWindow();
    for (int refresh = 1; refresh <= 100; ++refresh) {
        lists.clear();
        QMetaObject::invokeMethod(root, "refreshList");
        if (!waitFor([&] { return !lists.isEmpty(); }))
            fail("a list refresh got no answer");
        if (refresh == 1 || refresh == 10 || refresh == 100) {
            settle(300);
            report(qPrintable(
                QStringLiteral("list-refresh-%1 ports=%2").arg(refresh).arg(contro->getProxyServerInfo().size())));
        }
    }
    QCoreApplication::exit(0);
}

void scheduleScenario()
{
    // Runs once the application's event loop has started, i.e. after its whole start-up.
    QTimer::singleShot(0, runScenario);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(scheduleScenario)

int main(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i)
        cyclesWanted = cyclesWanted || qstrcmp(argv[i], "--cycles") == 0;
    return runApplication(argc, argv);
}
