#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends a socket's blocking calls if a run takes far longer than it should, so that a fault fails the test instead
// of hanging it.
class Watchdog
{
public:
    Watchdog(int fd, std::chrono::seconds after)
        : thread([this, fd, after] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!done.wait_for(lock, after, [this] { return finished; })) {
                fired = true;
                ::shutdown(fd, SHUT_RDWR);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        done.notify_all();
        thread.join();
    }
    // Whether the time ran out and the socket was shut down.
    bool hasFired() const { return fired; }

private:
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::atomic<bool> fired{false};
    std::thread thread;
};
