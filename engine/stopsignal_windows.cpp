#include "stopsignal.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <windows.h>

namespace
{
std::mutex mutex;
std::condition_variable changed;
bool stopAsked = false;
bool ended = false;
bool closed = false;

// Runs on a thread the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    std::unique_lock<std::mutex> lock(mutex);
    stopAsked = true;
    changed.notify_all();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    // The console is closing, or the user logs off: the process ends once this returns, so the engine is given
    // the moments the system allows to close its ports.
    changed.wait_for(lock, std::chrono::seconds(4), [] { return closed; });
    return TRUE;
}
} // namespace

namespace StopSignal
{
void install()
{
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void engineEnded()
{
    std::lock_guard<std::mutex> lock(mutex);
    ended = true;
    changed.notify_all();
}

bool wait()
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [] { return stopAsked || ended; });
    return stopAsked && !ended;
}

void stopped()
{
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    changed.notify_all();
}
} // namespace StopSignal
