// The exported entry points of the engine library.
#include "engineapi.h"
#include "engineserver.h"
#include "proxystore.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QMetaObject>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
// Result codes of Start.
enum StartResult {
    Stopped = 0, // served until Close
    AlreadyRunning = -1,
    CannotListen = -2,
    BadArguments = -3,
    NoApplication = -4,
    CannotReadAccount = -5,
};

// Start runs on the caller's thread and Close on another one; this is all they share.
std::mutex stateMutex;
std::condition_variable stateChanged;
bool running = false;
bool stopRequested = false;
QEventLoop *activeLoop = nullptr;
std::thread::id engineThread;

void finishRun()
{
    std::lock_guard<std::mutex> lock(stateMutex);
    running = false;
    activeLoop = nullptr;
    engineThread = std::thread::id();
    stateChanged.notify_all();
}

int serve(const QString &user, int port)
{
    // First: constructing the loop gives this thread its event dispatcher, which the sockets below need.
    QEventLoop loop;
    ProxyStore store(user);
    QString error;
    if (!store.load(&error)) {
        qWarning() << "engine:" << error;
        return CannotReadAccount;
    }
    EngineApi api(&store);
    EngineServer server([&api](const HttpRequest &request) { return api.handle(request); });
    if (!server.listen(static_cast<quint16>(port))) {
        qWarning() << "engine cannot listen on port" << port << server.errorString();
        return CannotListen;
    }
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (stopRequested)
            return Stopped;
        activeLoop = &loop;
    }
    qDebug() << "engine serving on port" << port;
    loop.exec();
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        activeLoop = nullptr;
    }
    qDebug() << "engine stopped";
    return Stopped;
}
} // namespace

extern "C" __attribute__((visibility("default"))) int Start(
    const char *user, int userLen, const char *password, int passwordLen, int port)
{
    Q_UNUSED(password);
    Q_UNUSED(passwordLen);
    if (!user || userLen <= 0 || port < 1 || port > 65535)
        return BadArguments;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (running)
            return AlreadyRunning;
        running = true;
        stopRequested = false;
        engineThread = std::this_thread::get_id();
    }
    // The event loop of this thread needs the application object of the process.
    const int result = QCoreApplication::instance() ? serve(QString::fromUtf8(user, userLen), port) : NoApplication;
    finishRun();
    return result;
}

// Stops a running Start and returns once it has returned, so that the port is free again.
extern "C" __attribute__((visibility("default"))) int Close()
{
    std::unique_lock<std::mutex> lock(stateMutex);
    if (!running)
        return 0;
    stopRequested = true;
    if (activeLoop)
        QMetaObject::invokeMethod(activeLoop, "quit", Qt::QueuedConnection);
    if (engineThread != std::this_thread::get_id())
        stateChanged.wait(lock, [] { return !running; });
    return 1;
}
