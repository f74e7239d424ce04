#include "signinguard.h"

#include <algorithm>
#include <cstdio>

namespace
{
constexpr std::size_t kForgetCheckSize = 4096; // tables larger than this drop quiet keys as they grow
}

SignInGuard::SignInGuard()
    : SignInGuard([] { return std::chrono::steady_clock::now(); })
{
}

SignInGuard::SignInGuard(Clock clock)
    : clock(std::move(clock))
{
}

void SignInGuard::configure(const Options &options)
{
    std::lock_guard<std::mutex> lock(mutex);
    settings = options;
}

std::string SignInGuard::refusal(const std::string &peer, const std::string &account)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = clock();
    for (auto *table : {&peers, &accounts}) {
        const std::string &key = table == &peers ? peer : account;
        const auto found = table->find(key);
        if (found == table->end())
            continue;
        if (now - found->second.last >= settings.forgetAfter && now >= found->second.blockedUntil) {
            table->erase(found);
            continue;
        }
        if (now < found->second.blockedUntil) {
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(found->second.blockedUntil - now).count();
            return "Too many failed sign-ins " + std::string(table == &peers ? "from this address" : "to this account")
                + ": try again in " + std::to_string(seconds) + " s";
        }
    }
    return {};
}

void SignInGuard::failed(const std::string &peer, const std::string &account)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = clock();
    forgetOldLocked(now);
    failedLocked(peers, peer, "from " + peer, now);
    if (!account.empty())
        failedLocked(accounts, account, "to the account " + account, now);
}

void SignInGuard::failedLocked(std::unordered_map<std::string, Record> &table, const std::string &key,
    const std::string &what, std::chrono::steady_clock::time_point now)
{
    Record &record = table[key];
    if (record.failures > 0 && now - record.last >= settings.forgetAfter)
        record = Record();
    ++record.failures;
    record.last = now;
    if (record.failures >= settings.lockFailures) {
        record.blockedUntil = now + settings.lockTime;
        logLocked("gateway: " + std::to_string(record.failures) + " failed sign-ins " + what + "; refused for "
                + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(settings.lockTime).count()) + " s",
            now);
    } else if (record.failures >= settings.freeFailures) {
        const int doublings = std::min(record.failures - settings.freeFailures, 16);
        const auto wait = std::min<std::chrono::steady_clock::duration>(
            settings.firstWait * (std::int64_t(1) << doublings), settings.longestWait);
        record.blockedUntil = now + wait;
        logLocked("gateway: " + std::to_string(record.failures) + " failed sign-ins " + what + "; next try after "
                + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + " ms",
            now);
    }
}

void SignInGuard::forgetOldLocked(std::chrono::steady_clock::time_point now)
{
    for (auto *table : {&peers, &accounts}) {
        if (table->size() < kForgetCheckSize)
            continue;
        for (auto it = table->begin(); it != table->end();)
            it = now - it->second.last >= settings.forgetAfter && now >= it->second.blockedUntil ? table->erase(it)
                                                                                                 : ++it;
    }
}

void SignInGuard::logLocked(const std::string &line, std::chrono::steady_clock::time_point now)
{
    // A guessing run gives a few lines a second; the next line tells how many went unreported.
    if (now - logWindow >= std::chrono::seconds(1)) {
        logWindow = now;
        linesInWindow = 0;
    }
    if (linesInWindow >= 5) {
        ++unlogged;
        return;
    }
    ++linesInWindow;
    std::printf("%s (%llu earlier lines went unlogged)\n", line.c_str(), static_cast<unsigned long long>(unlogged));
    std::fflush(stdout);
    unlogged = 0;
}
