#include "startup.h"

#include "contro.h"
#include "guardedapplication.h"
#include "iconpath.h"
#include "logging.h"
#include "memorytrim.h"
#include "qmlregistration.h"
#include "renderbackend.h"
#include "roundimageprovider.h"
#include "showrequests.h"
#include "startupwarmup.h"

#include <QFont>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QUrl>

int runApplication(int &argc, char **argv)
{
    MemoryTrim::configureHeap();
    const StartupWarmUp warmUp;
    // What the window shows at once is a few small icons; Qt's default texture atlas is sized from the screen
    // (2048 x 1024 on a common desktop). Flags and icons fit in a quarter; larger images get their own.
    if (!qEnvironmentVariableIsSet("QSG_ATLAS_WIDTH") && !qEnvironmentVariableIsSet("QSG_ATLAS_HEIGHT")) {
        qputenv("QSG_ATLAS_WIDTH", "512");
        qputenv("QSG_ATLAS_HEIGHT", "512");
    }
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    const QByteArray display = RenderBackend::displayArgument(argc, argv);
    GuardedApplication app(QStringLiteral("local_trans_oruManager_id"), argc, argv);
    RenderBackend::applyForThisDisplay(display);

    // A later start only asks the running instance to show its window, before it builds anything of its own
    // (no window of its own, no account or engine files touched).
    if (app.otherInstanceRunning()) {
        qCDebug(lcGuard) << "APP IS Running......";
        const bool shown = app.sendMessage(ShowRequests::showMessage(), 3000);
        qCDebug(lcGuard) << "asked the running instance to show its window:" << shown;
        return 0;
    }

    QFont font;
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    QApplication::setFont(font);

    Contro *contro = Contro::instance();
    contro->readConfigFromFile();

    QApplication::setApplicationName(QStringLiteral("ORUManager"));
    // Ties the window to its desktop entry: the Wayland app id, and what launchers match the X11 class against.
    QGuiApplication::setDesktopFileName(QStringLiteral("local.oru.ProxyManager"));
    // The tray shows the same icon: both take the one decoded copy.
    QApplication::setWindowIcon(IconPath::iconFromUrl(QUrl(QStringLiteral("qrc:/image/tray_icon.ico"))));

    registerQmlTypes();

    // The window's documents are compiled ahead of time, yet loading them (imports, plugins, every document the
    // window refers to) keeps Qt's loader thread busy. Begun here, that overlaps the first request
    // and the scene graph's set-up below instead of following them; nothing of it is seen before the window.
    const QUrl url(QStringLiteral("qrc:/main.qml"));
    QQmlApplicationEngine engine;
    engine.addImageProvider(QStringLiteral("round"), new RoundImageProvider);
    QQmlComponent preload(&engine);
    preload.loadUrl(url, QQmlComponent::Asynchronous);

    contro->setAllLocalIp();
    contro->getAreaList();

    {
        // The first Qt Quick window picks the render loop, which with OpenGL loads the graphics driver and probes
        // a context; an unshown window does it while the documents load.
        QQuickWindow renderLoopProbe;
    }
    engine.load(url);
    if (engine.rootObjects().isEmpty())
        return -1;
    // What start-up, a sign-in, a list refresh or a dialog freed is handed back once that work is done.
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    MemoryTrim trim;
    trim.afterFirstFrame(window);
    trim.after(contro, SIGNAL(loginStatus(bool, QString)));
    trim.after(contro, SIGNAL(getAllListProxy(bool, QString)));
    if (window)
        trim.after(window->findChild<QObject *>(QStringLiteral("dialogLoader")), SIGNAL(sourceChanged()));

    ShowRequests showRequests(app.peer(), window);

    return QApplication::exec();
}
