#include "uitestfixture.h"

#include "renderbackend.h"

#include "accountsession.h"
#include "areacatalogue.h"
#include "contro.h"
#include "enginebridge.h"
#include "localfiles.h"
#include "proxyserverinfo.h"
#include "qmlregistration.h"
#include "roundimageprovider.h"
#include "statto.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

namespace
{

QMutex warningMutex;
QStringList collectedWarnings;
QtMessageHandler previousHandler = nullptr;

void collectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg && message.contains(QLatin1String("qrc:/"))) {
        QMutexLocker locker(&warningMutex);
        collectedWarnings << message;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// The engine port every window test process asks for, so that the addresses that show it look the same in every
// run's screenshots. A port held by another program still makes the controller draw one, as it does for users.
constexpr int screenshotEnginePort = 9242;

// A transition under way that ends by itself. One that loops for ever (a spinner) never settles, and a sequence
// may hold a notice on screen on purpose (a toast's pause): the tests wait for those themselves.
bool settlingAnimation(const QObject *object)
{
    return object->inherits("QQuickAbstractAnimation") && !object->inherits("QQuickAnimationGroup")
        && !object->inherits("QQuickPauseAnimation") && object->property("running").toBool()
        && object->property("loops").toInt() >= 0;
}

// Walks the visual tree and the non-visual objects declared in it (behaviours, transitions, animations).
bool animationRunning(const QObject *object)
{
    if (settlingAnimation(object))
        return true;
    const auto children = object->children();
    if (std::any_of(children.cbegin(), children.cend(),
            [](const QObject *child) { return !qobject_cast<const QQuickItem *>(child) && animationRunning(child); }))
        return true;
    const auto *item = qobject_cast<const QQuickItem *>(object);
    const auto items = item ? item->childItems() : QList<QQuickItem *>();
    return std::any_of(items.cbegin(), items.cend(), animationRunning);
}

} // namespace

UiTestFixture::UiTestFixture(QObject *parent)
    : QObject(parent)
{
}

UiTestFixture::~UiTestFixture()
{
    unloadWindow();
}

Contro *UiTestFixture::contro() const
{
    return Contro::instance();
}

bool UiTestFixture::startService(const QList<StandInService::Account> &accounts)
{
    // Test mode does not redirect the documents folder, where the account file lives: give the process a home
    // of its own so that no real account is read, written or removed.
    static QTemporaryDir home;
    if (!home.isValid()) {
        error = QStringLiteral("no temporary home folder");
        return false;
    }
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    TestEnvironment::isolateStandardPaths();
    if (!standIn.start(accounts)) {
        error = QStringLiteral("stand-in service did not start: %1\n%2").arg(standIn.errorString(), standIn.output());
        return false;
    }
    Contro *c = Contro::instance();
    c->accountSession()->setClientApiUrl(standIn.baseUrl());
    c->areaCatalogue()->setWebApiUrl(standIn.baseUrl());
    c->engineBridge()->setLocalAddress(QStringLiteral("127.0.0.1"));
    // As if an earlier start had kept this port: the port file of the isolated config folder, read as at start-up.
    const QString portFile = c->localFiles()->configDir() + QStringLiteral("/enginePort.json");
    QFile file(portFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QJsonDocument(QJsonObject{{QStringLiteral("port"), screenshotEnginePort}}).toJson()) < 0) {
        error = QStringLiteral("cannot write ") + portFile;
        return false;
    }
    file.close();
    c->engineBridge()->keepPortAcrossRuns(portFile);
    c->readConfigFromFile();
    c->getAreaList();
    return true;
}

bool UiTestFixture::loadWindow()
{
    static bool registered = false;
    if (!registered) {
        // The renderer the application would pick on this display, before the first window.
        RenderBackend::applyForThisDisplay();
        registerQmlTypes();
        // A steady text cursor: a blinking one is caught on or off at random in the screenshots.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        registered = true;
        previousHandler = qInstallMessageHandler(collectWarnings);
    }
    {
        QMutexLocker locker(&warningMutex);
        collectedWarnings.clear();
    }
    // The application hands the shared objects to its one engine for good; tests may load the window again, so
    // the objects stay with the process.
    QQmlEngine::setObjectOwnership(Contro::instance(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(ProxyServerInfo::instance(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(Statto::instance(), QQmlEngine::CppOwnership);

    qmlEngine = std::make_unique<QQmlApplicationEngine>();
    qmlEngine->addImageProvider(QStringLiteral("round"), new RoundImageProvider);
    qmlEngine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (qmlEngine->rootObjects().isEmpty()) {
        error = QStringLiteral("qrc:/main.qml produced no root object: ") + qmlWarnings().join(QLatin1Char('\n'));
        return false;
    }
    setWindow(qobject_cast<QQuickWindow *>(qmlEngine->rootObjects().constFirst()));
    if (!window()) {
        error = QStringLiteral("the root object is not a window");
        return false;
    }
    if (!QTest::qWaitForWindowExposed(window())) {
        error = QStringLiteral("the window was never exposed");
        return false;
    }
    return true;
}

void UiTestFixture::unloadWindow()
{
    setWindow(nullptr);
    qmlEngine.reset();
}

QObject *UiTestFixture::findObject(const QString &objectName) const
{
    if (!window())
        return nullptr;
    if (QQuickItem *item = findItem(objectName))
        return item;
    return window()->findChild<QObject *>(objectName);
}

QVariant UiTestFixture::windowProperty(const char *name) const
{
    return window() ? window()->property(name) : QVariant();
}

bool UiTestFixture::setWindowProperty(const char *name, const QVariant &value)
{
    return window() && window()->setProperty(name, value);
}

bool UiTestFixture::signInThroughCard()
{
    const StandInService::Account demo = StandInService::demoAccount();
    return WindowDriver::signInThroughCard(demo.email, demo.password, &error);
}

bool UiTestFixture::addDefaultPort()
{
    const int before = contro()->getProxyServerInfo().size();
    if (!click(QStringLiteral("addNewPort"))
        || !waitFor([&] { return isShown(findItem(QStringLiteral("portDialogCard"))); })
        || !click(QStringLiteral("portDialogAction"))) {
        error = QStringLiteral("the port dialog could not be used");
        return false;
    }
    if (!waitFor(
            [&] { return contro()->getProxyServerInfo().size() == before + 1 && dialogSource().isEmpty(); }, 15000)) {
        error = QStringLiteral("the new port was not listed");
        return false;
    }
    return true;
}

QString UiTestFixture::busySource() const
{
    const QQuickItem *loader = findItem(QStringLiteral("busyLoader"));
    return loader ? loader->property("source").toUrl().toString() : QString();
}

QQuickItem *UiTestFixture::row(int index) const
{
    QQuickItem *list = findItem(QStringLiteral("portList"));
    const auto content = list ? list->property("contentItem").value<QQuickItem *>() : nullptr;
    const auto children = content ? content->childItems() : QList<QQuickItem *>();
    for (QQuickItem *child : children) {
        if (child->objectName() == QStringLiteral("portRow_%1").arg(index) && child->isVisible())
            return child;
    }
    return nullptr;
}

void UiTestFixture::waitForToastsToFade()
{
    waitFor([&] {
        for (const char *toast : {"statusToast", "wideToast"}) {
            const QQuickItem *item = findItem(QLatin1String(toast));
            if (item && item->opacity() > 0)
                return false;
        }
        return true;
    });
}

QImage UiTestFixture::saveScreenshot(const QString &name)
{
    if (!window())
        return QImage();
    // A screenshot taken halfway through a transition (a turning arrow, a fading card) differs from run to run:
    // wait until the transitions have ended and draw one more frame. What never ends is taken as it is.
    const bool settled = waitFor([&] { return !animationRunning(window()->contentItem()); }, 3000);
    if (settled) {
        QSignalSpy drawn(window(), &QQuickWindow::frameSwapped);
        window()->update();
        drawn.wait(1000);
    }
    QImage image = window()->grabWindow();
    // The software renderer cannot grab on the offscreen platform; the platform keeps what was last drawn.
    if (image.isNull() && window()->screen())
        image = window()->screen()->grabWindow(window()->winId()).toImage();
    QString base = qEnvironmentVariable("ORU_BINARY_DIR");
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath() + QStringLiteral("/..");
    const QString dir = base + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!image.save(path))
        qWarning() << "screenshot not saved:" << path << image.size();
    return image;
}

QStringList UiTestFixture::qmlWarnings() const
{
    QMutexLocker locker(&warningMutex);
    return collectedWarnings;
}
