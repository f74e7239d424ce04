#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// One customer account of the stand-in service.
struct Account {
    std::string userName;
    std::string email;
    std::string password; // plain; the service hands it out only in encoded form
    double balance = 0; // megabytes of traffic left (1 MB = 1,000,000 bytes)
};

// Accounts from a JSON file, and the sessions handed out at sign-in.
class AccountStore
{
public:
    // Reads {"accounts": [{"username","email","password","balance"}...]} or a bare array of the same.
    // Returns an empty text on success, otherwise the reason.
    std::string load(const std::string &path);
    void add(const Account &account);

    // Matches the e-mail address (case-insensitive) or the user name against the password.
    std::optional<Account> authenticate(const std::string &login, const std::string &password) const;
    // The proxy gateway's check: the exact user name and the plain password.
    std::optional<Account> authenticateProxyUser(const std::string &userName, const std::string &password) const;

    // Traffic accounting. A tunnel reserves part of the balance before it relays (reserve), is charged for what
    // it relayed out of that reservation (charge), and gives back what it did not use when it ends (release), so
    // that however many tunnels an account has, together they cannot relay more than its balance. A charge is
    // recorded whole, below zero too; balances are written back to the accounts file by save().
    // Returns the bytes granted: up to wanted, none when nothing is left to reserve.
    std::int64_t reserve(const std::string &userName, std::int64_t wanted);
    // Charges bytes, taking them out of the account's reservations as well. Returns bytesLeft() after it.
    std::int64_t charge(const std::string &userName, std::int64_t bytes);
    void release(const std::string &userName, std::int64_t bytes);
    // The balance less what open tunnels have reserved.
    std::int64_t bytesLeft(const std::string &userName) const;
    // Writes the balances back to the file they came from (temporary file, fsync, rename) if any changed.
    // Returns an empty text on success or when there was nothing to write, otherwise the reason.
    std::string save();

    std::string openSession(const std::string &userName);
    // Ends the session; false when there was no such session.
    bool closeSession(const std::string &sessionId);
    std::size_t accountCount() const;

private:
    mutable std::mutex mutex;
    std::optional<Account> accountLocked(std::size_t index) const;

    std::vector<Account> accounts;
    std::vector<std::int64_t> balanceBytes; // per account, the exact balance
    std::vector<std::int64_t> reservedBytes; // per account, reserved by open tunnels and not yet charged
    std::string path;
    nlohmann::json document; // the file as read, so that fields we do not know survive a save
    bool changed = false;
    std::unordered_map<std::string, std::string> sessions; // session id -> user name
};
