/*
 * Failed sign-ins are counted in three tables, keyed by address, by address and account, and by
 * account, beside a table of pairs that signed in, each with a salted password digest. refusal is
 * asked before a password is checked, and failed or succeeded is told the outcome afterwards. Each
 * of the three takes the one mutex and reads the clock once, so every step of a call sees the same
 * time. Quiet keys are dropped when they are looked up, and whole tables are swept only once they
 * reach 4096 entries.
 */
#include "signinguard.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace
{
constexpr std::size_t kForgetCheckSize = 4096; // tables larger than this drop quiet keys as they grow

std::string pairKey(const std::string &peer, const std::string &account)
{
    // An address text holds no newline, so the first one ends it whatever the account name holds.
    return peer + '\n' + account;
}
} // namespace

SignInGuard::SignInGuard()
    : SignInGuard([] { return std::chrono::steady_clock::now(); })
{
}

SignInGuard::SignInGuard(Clock clock)
    : clock(std::move(clock))
{
    std::random_device random;
    for (int i = 0; i < 4; ++i)
        salt += std::to_string(random());
}

void SignInGuard::configure(const Options &options)
{
    std::lock_guard<std::mutex> lock(mutex);
    settings = options;
}

std::size_t SignInGuard::digest(const std::string &password) const
{
    // Only ever compared with the digest of a password that signed in, and a match only earns a real check, so a
    // collision lets nobody in.
    return std::hash<std::string>()(salt + password);
}

const SignInGuard::Trust *SignInGuard::trustLocked(const std::string &pair, std::chrono::steady_clock::time_point now)
{
    const auto found = trusted.find(pair);
    if (found == trusted.end())
        return nullptr;
    // Trust runs trustTime from the latest successful sign-in, because succeeded refreshes last;
    // an expired entry is erased here, on lookup.
    if (now - found->second.last >= settings.trustTime) {
        trusted.erase(found);
        return nullptr;
    }
    return &found->second;
}

std::string SignInGuard::refusal(const std::string &peer, const std::string &account, const std::string &password)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = clock();
    const std::string pair = pairKey(peer, account);
    const Trust *trust = trustLocked(pair, now);
    // The trusted password skips every count, even a locked address, so the owner gets in from
    // that address whatever a guesser there has done.
    if (trust && trust->passwordDigest == digest(password))
        return {};
    struct {
        Table *table;
        std::string key;
        const char *what;
    } checks[] = {
        {&peers, peer, "from this address"},
        {&pairs, pair, "from this address to this account"},
        {trust ? nullptr : &accounts, account, "to this account"},
    };
    for (const auto &check : checks) {
        if (!check.table)
            continue;
        const auto found = check.table->find(check.key);
        if (found == check.table->end())
            continue;
        // A key is dropped only when it has been quiet for forgetAfter and its wait or lock has
        // run out, so a running lock is never lost here.
        if (now - found->second.last >= settings.forgetAfter && now >= found->second.blockedUntil) {
            check.table->erase(found);
            continue;
        }
        // The tables are checked in the order above, and the first key still waiting gives the
        // reason; the seconds round up, so 1.2 s left reads as 2 s.
        if (now < found->second.blockedUntil) {
            const auto seconds = std::chrono::ceil<std::chrono::seconds>(found->second.blockedUntil - now).count();
            return "Too many failed sign-ins " + std::string(check.what) + ": try again in " + std::to_string(seconds)
                + " s";
        }
    }
    return {};
}

void SignInGuard::failed(const std::string &peer, const std::string &account)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = clock();
    forgetOldLocked(now);
    const std::string pair = pairKey(peer, account);
    failedLocked(peers, peer, "from " + peer, true, now);
    // Without an account name only the address counts.
    if (account.empty())
        return;
    failedLocked(pairs, pair, "from " + peer + " to the account " + account, true, now);
    // The owner's addresses do not count against the account: a guesser elsewhere must not lock them out.
    if (!trustLocked(pair, now))
        failedLocked(accounts, account, "to the account " + account, false, now);
}

void SignInGuard::succeeded(const std::string &peer, const std::string &account, const std::string &password)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto now = clock();
    const std::string pair = pairKey(peer, account);
    // Expired trust is swept only when the table is large; otherwise it goes at lookup.
    if (trusted.size() >= kForgetCheckSize) {
        for (auto it = trusted.begin(); it != trusted.end();)
            it = now - it->second.last >= settings.trustTime ? trusted.erase(it) : ++it;
    }
    // A new password replaces the old digest, so only the latest one skips the counts.
    trusted[pair] = Trust{digest(password), now};
    // The pair has shown the password; the address keeps its count, for other accounts tried from there.
    pairs.erase(pair);
}

void SignInGuard::failedLocked(Table &table, const std::string &key, const std::string &what, bool mayLock,
    std::chrono::steady_clock::time_point now)
{
    Record &record = table[key];
    // A key quiet for forgetAfter starts again at one failure, with no wait.
    if (record.failures > 0 && now - record.last >= settings.forgetAfter)
        record = Record();
    ++record.failures;
    record.last = now;
    if (mayLock && record.failures >= settings.lockFailures) {
        record.blockedUntil = now + settings.lockTime;
        logLocked("gateway: " + std::to_string(record.failures) + " failed sign-ins " + what + "; refused for "
                + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(settings.lockTime).count()) + " s",
            now);
    } else if (record.failures >= settings.freeFailures) {
        // With the defaults (freeFailures 10, firstWait 250 ms, longestWait 30 s), the 10th
        // failure waits 250 ms, the 11th 500 ms, and from the 17th on 30 s, since 250 ms times 128
        // is past the cap. The limit of 16 doublings keeps the shift in range.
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
    for (auto *table : {&peers, &pairs, &accounts}) {
        // Tables below the threshold are left alone.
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
    // At most five lines a window; the rest are only counted.
    if (linesInWindow >= 5) {
        ++unlogged;
        return;
    }
    ++linesInWindow;
    std::printf("%s (%llu earlier lines went unlogged)\n", line.c_str(), static_cast<unsigned long long>(unlogged));
    std::fflush(stdout);
    // The count resets once a printed line has reported it.
    unlogged = 0;
}
