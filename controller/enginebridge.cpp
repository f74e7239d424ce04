#include "enginebridge.h"

#include "checkedsave.h"
#include "logging.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QTcpServer>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <thread>

// One call of Start, shared by the thread that makes it and the stop that follows it. A stop can come before the
// thread has called Start, or after it called Start but before the engine counts itself as running; the engine's
// Close then finds nothing to stop and the engine would go on serving after the sign-out.
struct EngineRun {
    std::mutex mutex;
    std::condition_variable finished;
    bool cancelled = false; // a stop came first: Start is not called any more
    bool entered = false; // Start has been called
    bool returned = false; // Start has returned
};

namespace
{
// How long a stop keeps trying to reach an engine that has been called but does not run yet. The engine marks itself
// running right after it checks its arguments, so in practice one or two tries do it.
constexpr auto closeRetryWait = std::chrono::milliseconds(2);
constexpr int closeRetryAttempts = 5000;
} // namespace

namespace
{
constexpr int firstEnginePort = 9000;
constexpr int lastEnginePort = 9999;
// The file holds one small object; anything larger is not ours.
constexpr qint64 maxPortFileBytes = 4096;
} // namespace

EngineBridge::EngineBridge(QObject *parent)
    : QObject(parent)
{
    // Drawn once per process so that two instances rarely collide on the engine port.
    std::random_device seedSource;
    std::mt19937 generator(seedSource());
    std::uniform_int_distribution<int> portRange(firstEnginePort, lastEnginePort);
    enginePort = QString::number(portRange(generator));
}

bool EngineBridge::portFree(int port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, quint16(port));
}

int EngineBridge::drawPort()
{
    std::random_device seedSource;
    std::mt19937 generator(seedSource());
    std::uniform_int_distribution<int> portRange(firstEnginePort, lastEnginePort);
    int port = portRange(generator);
    for (int attempt = 0; attempt < 20 && !portFree(port); ++attempt)
        port = portRange(generator);
    return port;
}

void EngineBridge::keepPortAcrossRuns(const QString &portFile)
{
    int lastPort = 0;
    QFile file(portFile);
    if (file.open(QIODevice::ReadOnly) && file.size() <= maxPortFileBytes)
        lastPort = QJsonDocument::fromJson(file.read(maxPortFileBytes)).object().value(QLatin1String("port")).toInt();
    file.close();
    if (lastPort >= firstEnginePort && lastPort <= lastEnginePort && portFree(lastPort)) {
        enginePort = QString::number(lastPort);
        qCDebug(lcEngineBridge) << "engine port kept:" << lastPort;
        return;
    }
    const int port = drawPort();
    enginePort = QString::number(port);
    qCDebug(lcEngineBridge) << "engine port drawn:" << port << "last:" << lastPort;
    const SaveResult saved = saveFileAtomically(
        portFile, QJsonDocument(QJsonObject{{QStringLiteral("port"), port}}).toJson(QJsonDocument::Compact));
    if (!saved.ok())
        qCWarning(lcEngineBridge) << "engine port not kept for the next start:" << saved.cause;
}

EngineBridge::~EngineBridge()
{
    waitUntilStopped();
}

bool EngineBridge::load(const QString &path)
{
    engineStart = nullptr;
    engineClose = nullptr;

    qCDebug(lcEngineBridge) << "dll path =" << path;
    if (!QFileInfo::exists(path)) {
        qCDebug(lcEngineBridge) << "DLL文件不存在：" << path;
        return false;
    }
    qCDebug(lcEngineBridge) << "存在";

    // The engine may still run on its thread at exit: the library stays mapped for the whole process.
    // Deleting a QLibrary object never unloads the library itself.
    delete engineLibrary;
    engineLibrary = new QLibrary(path, this);
    engineLibrary->setLoadHints(QLibrary::PreventUnloadHint);
    if (!engineLibrary->load()) {
        qCDebug(lcEngineBridge) << "1"
                                << "library not loaded:" << engineLibrary->errorString();
        return false;
    }
    const auto start = reinterpret_cast<StartFn>(engineLibrary->resolve("Start"));
    if (!start) {
        qCDebug(lcEngineBridge) << "2"
                                << "entry point Start missing";
        return false;
    }
    const auto close = reinterpret_cast<CloseFn>(engineLibrary->resolve("Close"));
    if (!close) {
        qCDebug(lcEngineBridge) << "3"
                                << "entry point Close missing";
        return false;
    }
    engineStart = start;
    engineClose = close;
    qCDebug(lcEngineBridge) << "使用成功";
    return true;
}

bool EngineBridge::start(const QString &userName, const QString &plainPassword)
{
    const StartFn start = engineStart;
    if (!start)
        return true;

    // The copies are taken here, on the main thread, so the engine thread never reads controller members.
    // They belong to the thread and are released once Start has returned. A stop still under way finishes
    // first, or the engine would refuse the new Start as already running.
    const int portNumber = enginePort.toInt();
    const QByteArray user = userName.toUtf8();
    const QByteArray password = plainPassword.toUtf8();
    const std::shared_future<void> closing = engineClosing;
    auto run = std::make_shared<EngineRun>();
    engineRun = run;
    std::thread([start, portNumber, user, password, closing, run]() {
        if (closing.valid())
            closing.wait();
        {
            std::lock_guard<std::mutex> lock(run->mutex);
            if (run->cancelled)
                return;
            run->entered = true;
        }
        start(user.constData(), user.size(), password.constData(), password.size(), portNumber);
        std::lock_guard<std::mutex> lock(run->mutex);
        run->returned = true;
        run->finished.notify_all();
    }).detach();
    emit runningChanged(true);
    return true;
}

void EngineBridge::stop()
{
    emit runningChanged(false);
    const CloseFn close = engineClose;
    if (!close)
        return;
    // Close returns only once the engine has stopped, which may take as long as its current request: it runs
    // on a thread of its own so that the window stays responsive. Stops follow each other in order.
    // The run is cancelled here, on the calling thread, so that a Start not yet made is never made.
    const std::shared_ptr<EngineRun> run = std::move(engineRun);
    engineRun.reset();
    if (run) {
        std::lock_guard<std::mutex> lock(run->mutex);
        run->cancelled = true;
    }
    const std::shared_future<void> previous = engineClosing;
    engineClosing = std::async(std::launch::async, [close, previous, run]() {
        if (previous.valid())
            previous.wait();
        if (close() != 0 || !run)
            return;
        // Nothing was running. If Start has been called and has not returned, the engine is on its way up: try
        // again until a Close stops it or Start returns.
        std::unique_lock<std::mutex> lock(run->mutex);
        for (int attempt = 0; run->entered && !run->returned; ++attempt) {
            if (attempt == closeRetryAttempts) {
                qCWarning(lcEngineBridge) << "engine did not stop: Close found it never running";
                return;
            }
            if (run->finished.wait_for(lock, closeRetryWait, [&run] { return run->returned; }))
                return;
            lock.unlock();
            const int stopped = close();
            lock.lock();
            if (stopped != 0)
                return;
        }
    }).share();
}

bool EngineBridge::isStopped() const
{
    return !engineClosing.valid() || engineClosing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void EngineBridge::waitUntilStopped()
{
    if (engineClosing.valid())
        engineClosing.wait();
}

void EngineBridge::detectLocalAddress()
{
    const QHostInfo host = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress &address : host.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            qCDebug(lcEngineBridge) << "address:" << address.toString();
            localIp = address.toString();
            return;
        }
    }
}

QString EngineBridge::apiUrl(const QString &path) const
{
    return QStringLiteral("http://") + localIp + QStringLiteral(":") + enginePort + path;
}
