// The exported entry points of the engine library: the only symbols it exports (ORU_ENGINE_EXPORT, set by the
// build per platform).
#include "engine.h"
#include "enginelog.h"

#include <QDebug>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
enum StartResult {
    AlreadyRunning = -1,
    BadArguments = -3,
};

// Start runs on the caller's thread and Close on another one; this is all they share.
std::mutex stateMutex;
std::condition_variable stateChanged;
bool running = false;
bool stopRequested = false;
Engine *activeEngine = nullptr;
std::thread::id engineThread;
} // namespace

extern "C" ORU_ENGINE_EXPORT int Start(const char *user, int userLen, const char *password, int passwordLen, int port)
{
    if (!user || userLen <= 0 || port < 1 || port > 65535 || passwordLen < 0 || (passwordLen > 0 && !password))
        return BadArguments;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        if (running)
            return AlreadyRunning;
        running = true;
        stopRequested = false;
        engineThread = std::this_thread::get_id();
    }
    QString problems;
    EngineSettings settings = EngineSettings::load(EngineSettings::defaultPath(), &problems);
    if (!problems.isEmpty())
        qCWarning(lcEngine) << "engine settings:" << problems;
    int result = 0;
    {
        Engine engine(
            QString::fromUtf8(user, userLen), std::string(password ? password : "", passwordLen), std::move(settings));
        {
            std::lock_guard<std::mutex> lock(stateMutex);
            activeEngine = &engine;
            if (stopRequested)
                engine.stop();
        }
        result = engine.run(port);
        std::lock_guard<std::mutex> lock(stateMutex);
        activeEngine = nullptr;
    }
    std::lock_guard<std::mutex> lock(stateMutex);
    running = false;
    engineThread = std::thread::id();
    stateChanged.notify_all();
    return result;
}

// Stops a running Start and returns once it has returned, so that the ports are free again.
extern "C" ORU_ENGINE_EXPORT int Close()
{
    std::unique_lock<std::mutex> lock(stateMutex);
    if (!running)
        return 0;
    stopRequested = true;
    if (activeEngine)
        activeEngine->stop();
    if (engineThread != std::this_thread::get_id())
        stateChanged.wait(lock, [] { return !running; });
    return 1;
}
