#pragma once

#include <functional>
#include <thread>

// Work the window's start needs and that does not have to run on the GUI thread, begun on a second thread at
// the very start so that it overlaps the application's own set-up: the TLS library (the first request to the
// service loads and initialises it) and the font configuration (the first text laid out parses it). Each is
// safe to start early and from any thread; the GUI thread simply finds it done, or waits for the rest.
//
// Made on the thread that will make the application object, before it: that thread is settled as Qt's main
// thread first, whatever Qt objects the work makes.
class StartupWarmUp
{
public:
    StartupWarmUp();
    // Runs other work the same way (tests).
    explicit StartupWarmUp(std::function<void()> work);
    ~StartupWarmUp();

    StartupWarmUp(const StartupWarmUp &) = delete;
    StartupWarmUp &operator=(const StartupWarmUp &) = delete;

private:
    // What the default constructor runs.
    static void loadLibraries();

    std::thread worker;
};
