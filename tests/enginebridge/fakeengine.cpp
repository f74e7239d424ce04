#include "fakeengine.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
std::mutex lock;
std::condition_variable started;
std::condition_variable closed;
std::condition_variable released;
std::condition_variable servingChanged;
std::vector<FakeEngineStartCall> startCalls;
std::vector<unsigned long long> closeThreads;
int closeCalls = 0;
bool holdClose = false;
bool serveUntilClose = false;
bool holdEntry = false;
bool serving = false;

// Stores the given length even when only 255 bytes fit, so a test still sees what was passed:
// length 300 copies 255 bytes and records 300. The terminated flag reads text[length], the byte
// just past the given length.
void copyArgument(const char *text, int length, char *target, int &targetLength, bool &terminated)
{
    targetLength = length;
    const int kept = length < 255 ? length : 255;
    if (text && kept > 0)
        std::memcpy(target, text, static_cast<size_t>(kept));
    target[kept > 0 ? kept : 0] = '\0';
    terminated = text && length >= 0 && text[length] == '\0';
}
} // namespace

// Records its arguments and returns at once unless told to serve: the bridge must not depend on how long Start runs.
FAKE_EXPORT int Start(const char *user, int userLength, const char *password, int passwordLength, int port)
{
    FakeEngineStartCall call{};
    copyArgument(user, userLength, call.user, call.userLength, call.userTerminated);
    copyArgument(password, passwordLength, call.password, call.passwordLength, call.passwordTerminated);
    call.port = port;
    std::unique_lock<std::mutex> guard(lock);
    // Counts only Close calls that have finished, because closeCalls rises at the end of Close,
    // after any hold.
    call.closesBefore = closeCalls;
    startCalls.push_back(call);
    started.notify_all();
    if (!serveUntilClose)
        return 0;
    // The call is already recorded and announced, so FakeEngineWaitForStarts succeeds while entry
    // is still held. Serving turns true only once entry is released.
    servingChanged.wait(guard, [] { return !holdEntry; });
    serving = true;
    servingChanged.notify_all();
    // Returns only after a Close clears serving. A Close that ran before serving was set found it
    // false and returned 0, and this Start serves on.
    servingChanged.wait(guard, [] { return !serving; });
    return 0;
}

// Like the real engine: 1 when it stopped a serving engine, 0 when nothing ran.
FAKE_EXPORT int Close()
{
    std::unique_lock<std::mutex> guard(lock);
    // Recorded before the hold, so a Close that is still blocked already counts for its thread.
    closeThreads.push_back(std::hash<std::thread::id>()(std::this_thread::get_id()));
    released.wait(guard, [] { return !holdClose; });
    // Read after the hold ends, so a Start that began serving while this Close waited is stopped
    // and reported as 1.
    const bool stopped = serving;
    serving = false;
    servingChanged.notify_all();
    ++closeCalls;
    closed.notify_all();
    return stopped ? 1 : 0;
}

FAKE_EXPORT void FakeEngineServeUntilClose(bool serve, bool holdAtEntry)
{
    std::lock_guard<std::mutex> guard(lock);
    serveUntilClose = serve;
    holdEntry = holdAtEntry;
    servingChanged.notify_all();
}

FAKE_EXPORT void FakeEngineReleaseEntry()
{
    std::lock_guard<std::mutex> guard(lock);
    holdEntry = false;
    servingChanged.notify_all();
}

FAKE_EXPORT bool FakeEngineWaitForServing(bool wanted, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    // Returns true at once when serving already equals wanted, since wait_for tests the predicate
    // before waiting.
    return servingChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [wanted] { return serving == wanted; });
}

FAKE_EXPORT void FakeEngineReset()
{
    std::lock_guard<std::mutex> guard(lock);
    startCalls.clear();
    closeThreads.clear();
    closeCalls = 0;
    holdClose = false;
    serveUntilClose = false;
    holdEntry = false;
    released.notify_all();
    servingChanged.notify_all();
}

FAKE_EXPORT void FakeEngineHoldClose(bool hold)
{
    std::lock_guard<std::mutex> guard(lock);
    holdClose = hold;
    released.notify_all();
}

FAKE_EXPORT bool FakeEngineWaitForCloses(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    return closed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [count] { return closeCalls >= count; });
}

FAKE_EXPORT bool FakeEngineClosedOnThread(unsigned long long threadHash)
{
    std::lock_guard<std::mutex> guard(lock);
    for (unsigned long long hash : closeThreads) {
        if (hash == threadHash)
            return true;
    }
    return false;
}

FAKE_EXPORT bool FakeEngineWaitForStarts(int count, int timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    return started.wait_for(
        guard, std::chrono::milliseconds(timeoutMs), [count] { return static_cast<int>(startCalls.size()) >= count; });
}

FAKE_EXPORT int FakeEngineStartCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return static_cast<int>(startCalls.size());
}

FAKE_EXPORT int FakeEngineCloseCount()
{
    std::lock_guard<std::mutex> guard(lock);
    return closeCalls;
}

FAKE_EXPORT bool FakeEngineGetStartCall(int index, FakeEngineStartCall *call)
{
    std::lock_guard<std::mutex> guard(lock);
    if (index < 0 || index >= static_cast<int>(startCalls.size()))
        return false;
    *call = startCalls[static_cast<size_t>(index)];
    return true;
}
