#pragma once

#include "enginesettings.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// One run of the engine: the local API on one port and the proxy ports of the account's configurations, all on
// the thread that calls run(). Needs no Qt application object.
class Engine
{
public:
    // Results of run(), as Start returns them.
    enum Result {
        Stopped = 0, // served until stop()
        CannotListen = -2,
        CannotReadAccount = -5,
    };

    Engine(const QString &user, const std::string &password, EngineSettings settings);
    ~Engine();

    // Serves until stop(); calls ready (if set) on the engine's thread once the API port is bound.
    int run(int apiPort, std::function<void()> ready = {});
    // From any thread; run() returns promptly.
    void stop();

private:
    struct Runtime;
    QString user;
    std::string password;
    EngineSettings settings;
    std::atomic<bool> stopRequested{false};
    std::shared_ptr<Runtime> runtime;
    std::atomic<Runtime *> active{nullptr};
};
