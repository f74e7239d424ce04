#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

// Failed proxy sign-ins, kept so that guessing is slowed and then refused without ever locking the account's owner
// out. Failures count per peer address, per address and account together, and per account; the first
// freeFailures of a key cost nothing, then the key must wait before its next try, the wait doubling with every
// failure from firstWait up to longestWait (tries within it are refused unchecked). After lockFailures an address,
// or an address and account pair, is refused for lockTime; an account is never refused for longer than
// longestWait.
// What keeps the owner in: an account's own count holds only failures from addresses that have not signed in to it
// within trustTime, and applies only to them; and the password that an address signed in with is always checked
// from that address, whatever the counts say. A guesser elsewhere therefore costs the owner nothing, and one at the
// owner's own address gains nothing from it: any other password from there meets the limits.
// A key that fails no more for forgetAfter starts afresh. Thread-safe: the gateway's event loops share one guard.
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
        std::chrono::milliseconds trustTime{24 * 60 * 60 * 1000};
    };

    SignInGuard();
    explicit SignInGuard(Clock clock);
    void configure(const Options &options);

    // Empty when this peer may try this password on this account now; otherwise the refusal, in the client's terms.
    std::string refusal(const std::string &peer, const std::string &account, const std::string &password);
    void failed(const std::string &peer, const std::string &account);
    void succeeded(const std::string &peer, const std::string &account, const std::string &password);

private:
    struct Record {
        int failures = 0;
        std::chrono::steady_clock::time_point last;
        std::chrono::steady_clock::time_point blockedUntil;
    };
    struct Trust {
        std::size_t passwordDigest = 0;
        std::chrono::steady_clock::time_point last;
    };
    using Table = std::unordered_map<std::string, Record>;
    void failedLocked(Table &table, const std::string &key, const std::string &what, bool mayLock,
        std::chrono::steady_clock::time_point now);
    const Trust *trustLocked(const std::string &pair, std::chrono::steady_clock::time_point now);
    std::size_t digest(const std::string &password) const;
    void forgetOldLocked(std::chrono::steady_clock::time_point now);
    void logLocked(const std::string &line, std::chrono::steady_clock::time_point now);

    Clock clock;
    Options settings;
    std::mutex mutex;
    Table peers;
    Table pairs;
    Table accounts;
    std::unordered_map<std::string, Trust> trusted; // by pair: an address that signed in to an account
    std::string salt; // of the password digests, so that they are useless outside this process
    std::chrono::steady_clock::time_point logWindow;
    int linesInWindow = 0;
    std::uint64_t unlogged = 0;
};
