#include "uitestfixture.h"

#include "renderbackend.h"

#include "contro.h"
#include "proxyserverinfo.h"
#include "qmlregistration.h"
#include "roundimageprovider.h"
#include "statto.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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

QQuickItem *findInTree(QQuickItem *item, const QString &objectName)
{
    if (!item)
        return nullptr;
    if (item->objectName() == objectName)
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findInTree(child, objectName))
            return found;
    }
    return nullptr;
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
    c->setClientApiUrl(standIn.baseUrl());
    c->setWebApiUrl(standIn.baseUrl());
    c->setLocalIp(QStringLiteral("127.0.0.1"));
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
    rootWindow = qobject_cast<QQuickWindow *>(qmlEngine->rootObjects().constFirst());
    if (!rootWindow) {
        error = QStringLiteral("the root object is not a window");
        return false;
    }
    if (!QTest::qWaitForWindowExposed(rootWindow)) {
        error = QStringLiteral("the window was never exposed");
        return false;
    }
    return true;
}

void UiTestFixture::unloadWindow()
{
    rootWindow = nullptr;
    qmlEngine.reset();
}

QQuickItem *UiTestFixture::findItem(const QString &objectName) const
{
    return rootWindow ? findInTree(rootWindow->contentItem(), objectName) : nullptr;
}

QObject *UiTestFixture::findObject(const QString &objectName) const
{
    if (!rootWindow)
        return nullptr;
    if (QQuickItem *item = findItem(objectName))
        return item;
    return rootWindow->findChild<QObject *>(objectName);
}

QVariant UiTestFixture::windowProperty(const char *name) const
{
    return rootWindow ? rootWindow->property(name) : QVariant();
}

bool UiTestFixture::setWindowProperty(const char *name, const QVariant &value)
{
    return rootWindow && rootWindow->setProperty(name, value);
}

bool UiTestFixture::isShown(const QQuickItem *item)
{
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0.0)
            return false;
    }
    return item != nullptr;
}

bool UiTestFixture::click(QQuickItem *item)
{
    return item && click(item, QPointF(item->width() / 2, item->height() / 2));
}

bool UiTestFixture::click(QQuickItem *item, const QPointF &itemPoint)
{
    if (!rootWindow || !isShown(item))
        return false;
    const QPoint scenePoint = item->mapToScene(itemPoint).toPoint();
    QTest::mouseClick(rootWindow, Qt::LeftButton, Qt::NoModifier, scenePoint);
    return true;
}

bool UiTestFixture::click(const QString &objectName)
{
    return click(findItem(objectName));
}

bool UiTestFixture::typeInto(QQuickItem *input, const QString &text)
{
    if (!click(input))
        return false;
    input->forceActiveFocus();
    QTest::keySequence(rootWindow, QKeySequence::SelectAll);
    QTest::keyClick(rootWindow, Qt::Key_Backspace);
    // QTest offers keyClicks only for widgets.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::KeyAction::Click, rootWindow, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    return input->property("text").toString() == text;
}

bool UiTestFixture::typeInto(const QString &objectName, const QString &text)
{
    return typeInto(findItem(objectName), text);
}

bool UiTestFixture::waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

QQuickItem *UiTestFixture::childNamed(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    const auto children = root->childItems();
    for (QQuickItem *child : children) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = childNamed(child, name))
            return found;
    }
    return nullptr;
}

bool UiTestFixture::signInThroughCard()
{
    if (!waitFor([&] { return dialogSource() == QLatin1String("qrc:/login.qml"); })) {
        error = QStringLiteral("the sign-in card is not open");
        return false;
    }
    QSignalSpy lists(contro(), &Contro::getAllListProxy);
    const StandInService::Account demo = StandInService::demoAccount();
    if (!typeInto(QStringLiteral("emailInput"), demo.email) || !typeInto(QStringLiteral("passwordInput"), demo.password)
        || !click(QStringLiteral("signInButton"))) {
        error = QStringLiteral("the sign-in card could not be filled in");
        return false;
    }
    if (!waitFor([&] { return contro()->getIsLogin(); }, 15000)) {
        error = QStringLiteral("the demo account did not sign in");
        return false;
    }
    // The first list arrives once the engine serves its API.
    if (!waitFor([&] { return !lists.isEmpty() && lists.constLast().at(0).toBool(); }, 15000)) {
        error = QStringLiteral("the first port list did not arrive");
        return false;
    }
    return true;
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

QString UiTestFixture::dialogSource() const
{
    const QQuickItem *loader = findItem(QStringLiteral("dialogLoader"));
    return loader ? loader->property("source").toUrl().toString() : QString();
}

QString UiTestFixture::busySource() const
{
    const QQuickItem *loader = findItem(QStringLiteral("busyLoader"));
    return loader ? loader->property("source").toUrl().toString() : QString();
}

QImage UiTestFixture::saveScreenshot(const QString &name)
{
    if (!rootWindow)
        return QImage();
    QImage image = rootWindow->grabWindow();
    // The software renderer cannot grab on the offscreen platform; the platform keeps what was last drawn.
    if (image.isNull() && rootWindow->screen())
        image = rootWindow->screen()->grabWindow(rootWindow->winId()).toImage();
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
