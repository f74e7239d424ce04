#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

// Failed proxy sign-ins, per peer address and per account. The first freeFailures failures of a key cost
// nothing; after them the key must wait before its next try, the wait doubling with every failure from
// firstWait up to longestWait (tries within it are refused unchecked); after lockFailures the key is refused for
// lockTime. A key that fails no more for forgetAfter starts afresh. A sign-in that succeeds clears nothing: the
// engine signs in from the same loopback address as any other local program, and its successes must not wipe out
// another program's failures. Thread-safe: the gateway's event loops share one guard.
class SignInGuard
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Options {
        int freeFailures = 10;
        int lockFailures = 30;
        std::chrono::milliseconds firstWait{250};
        std::chrono::milliseconds longestWait{30000};
        std::chrono::milliseconds lockTime{15 * 60 * 1000};
        std::chrono::milliseconds forgetAfter{15 * 60 * 1000};
    };

    SignInGuard();
    explicit SignInGuard(Clock clock);
    void configure(const Options &options);

    // Empty when this peer may try to sign in to this account now; otherwise the refusal, in the client's terms.
    std::string refusal(const std::string &peer, const std::string &account);
    void failed(const std::string &peer, const std::string &account);

private:
    struct Record {
        int failures = 0;
        std::chrono::steady_clock::time_point last;
        std::chrono::steady_clock::time_point blockedUntil;
    };
    void failedLocked(std::unordered_map<std::string, Record> &table, const std::string &key, const std::string &what,
        std::chrono::steady_clock::time_point now);
    void forgetOldLocked(std::chrono::steady_clock::time_point now);
    void logLocked(const std::string &line, std::chrono::steady_clock::time_point now);

    Clock clock;
    Options settings;
    std::mutex mutex;
    std::unordered_map<std::string, Record> peers;
    std::unordered_map<std::string, Record> accounts;
    std::chrono::steady_clock::time_point logWindow;
    int linesInWindow = 0;
    std::uint64_t unlogged = 0;
};
