#include "contro.h"

#include "buildsettings.h"
#include "portmonitor.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QWindow>

#include <random>

namespace
{
Contro *sharedInstance = nullptr;

// Qt 5 makes its bearer manager with the first network access manager, and that loads every bearer plugin
// (NetworkManager and connman over D-Bus, the generic one): 15 ms and 1.7 MB before the window, for an
// online-state watch that nothing here reads. Found no plugin, the manager takes the network as reachable, as
// it does where Qt ships without them. The plugin paths are hidden only while that first manager is made.
QNetworkAccessManager *firstNetworkManager()
{
    static bool bearersSkipped = false;
    if (bearersSkipped || !QCoreApplication::instance())
        return new QNetworkAccessManager();
    bearersSkipped = true;
    const QStringList pluginPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    auto *manager = new QNetworkAccessManager();
    QCoreApplication::setLibraryPaths(pluginPaths);
    return manager;
}
} // namespace

Contro::Contro(QObject *parent)
    : QObject(parent)
{
    languageCode = QStringLiteral("en");

    clientApiUrl = QStringLiteral(ORU_CLIENT_API_URL);
    webApiUrl = QStringLiteral(ORU_WEB_API_URL);
    pathLogin = QStringLiteral("/api/login");
    pathLogout = QStringLiteral("/api/logout");
    pathAddProxy = QStringLiteral("/addProxy");
    pathProxyDetailList = QStringLiteral("/getProxyDetailList");
    pathProxyList = QStringLiteral("/getProxyList");
    pathDeleteProxy = QStringLiteral("/deleteProxy");
    pathChangeSession = QStringLiteral("/changeSession");
    pathChangeProxy = QStringLiteral("/changeProxy");
    pathExtract = QStringLiteral("/extract");
    pathManualChange = QStringLiteral("/manualChange");
    pathAreaAll = QStringLiteral("/get_all_area_all");
    pathStateAll = QStringLiteral("/get_all_area_all");
    rechargeUrl = QStringLiteral(ORU_RECHARGE_URL);
    version = QStringLiteral("1.0.0");

    // Drawn once per process so that two instances rarely collide on the engine port.
    std::random_device seedSource;
    std::mt19937 generator(seedSource());
    std::uniform_int_distribution<int> portRange(9000, 9999);
    enginePort = QString::number(portRange(generator));

    currentManager = firstNetworkManager();
    currentManager->setProxy(QNetworkProxy::NoProxy);

    monitor = new PortMonitor([this](const QString &path) { return localEngineUrl(path); }, this);
    monitor->setEchoUrl(QStringLiteral(ORU_IP_ECHO_URL));
    connect(monitor, &PortMonitor::portTested, this, &Contro::portTested);
    connect(monitor, &PortMonitor::balanceUsedUp, this, &Contro::balanceUsedUp);

    prepareConfigDir();
    loadEngineLibrary();
    // The process must not end while the engine still stops: the windows go first, then the wait.
    if (QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
            if (!engineStopped()) {
                for (QWindow *window : QGuiApplication::topLevelWindows())
                    window->hide();
            }
            waitForEngineStopped();
        });
    }
}

Contro::~Contro()
{
    waitForEngineStopped();
    // The request managers are children; only the one made here, if no request replaced it, has no owner.
    if (currentManager && !currentManager->parent())
        delete currentManager;
    if (sharedInstance == this)
        sharedInstance = nullptr;
}

Contro *Contro::instance()
{
    if (!sharedInstance)
        sharedInstance = new Contro();
    return sharedInstance;
}

QString Contro::getShowVersion()
{
    return version;
}
