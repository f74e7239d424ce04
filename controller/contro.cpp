#include "contro.h"

#include "buildsettings.h"
#include "portmonitor.h"
#include "requestlayer.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QNetworkRequest>
#include <QWindow>

#include <random>

namespace
{
Contro *sharedInstance = nullptr;

// Qt drops a raw header whose value is a null byte array; an empty account still sends the header.
QByteArray headerValue(const QByteArray &value)
{
    return value.isNull() ? QByteArray("") : value;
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

    requests = new RequestLayer([this](QNetworkRequest &request) { setRequestHeaders(request); }, this);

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
    // Before the other children go: a reply cut off now must not reach a handler of a half-destroyed controller.
    delete requests;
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

void Contro::setQueryTimeoutMs(int ms)
{
    requests->setQueryTimeoutMs(ms);
}

void Contro::setFormTimeoutMs(int ms)
{
    requests->setFormTimeoutMs(ms);
}

void Contro::setRequestHeaders(QNetworkRequest &request)
{
    request.setRawHeader("session-id", headerValue(sessionId.toLocal8Bit()));
    request.setRawHeader("platform", "pc");
    request.setRawHeader("oem", "davovedi");
    request.setRawHeader("language", headerValue(languageCode.toLocal8Bit()));
    request.setRawHeader("channel", "normal");
    request.setRawHeader("union-id", "507913862241");
    request.setRawHeader("version", headerValue(version.toUtf8()));
    request.setRawHeader("timestamp", QByteArray::number(QDateTime::currentSecsSinceEpoch()));
    request.setRawHeader("username", headerValue(userName.toLocal8Bit()));
}

QString Contro::localEngineUrl(const QString &path) const
{
    return QStringLiteral("http://") + localIp + QStringLiteral(":") + enginePort + path;
}
