#include "startup.h"

#include "contro.h"
#include "guardedapplication.h"
#include "logging.h"
#include "qmlregistration.h"

#include <QFont>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QUrl>

int runApplication(int &argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    GuardedApplication app(QStringLiteral("local_trans_oruManager_id"), argc, argv);

    QFont font;
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    QApplication::setFont(font);

    Contro *contro = Contro::instance();
    contro->readConfigFromFile();

    QApplication::setApplicationName(QStringLiteral("ORUManager"));
    // Ties the window to its desktop entry: the Wayland app id, and what launchers match the X11 class against.
    QGuiApplication::setDesktopFileName(QStringLiteral("local.oru.ProxyManager"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/image/tray_icon.ico")));

    registerQmlTypes();

    contro->setAllLocalIp();
    contro->getAreaList();

    const QUrl url(QStringLiteral("qrc:/main.qml"));
    QQmlApplicationEngine engine;
    engine.load(url);
    if (engine.rootObjects().isEmpty())
        return -1;

    if (app.otherInstanceRunning()) {
        qCDebug(lcGuard) << "APP IS Running......";
        return 0;
    }

    return QApplication::exec();
}
