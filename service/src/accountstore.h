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

    // Traffic accounting. Bytes are charged to the balance (never below zero) and written back to the
    // accounts file by save(). Returns the bytes left after the charge.
    std::int64_t charge(const std::string &userName, std::int64_t bytes);
    std::int64_t bytesLeft(const std::string &userName) const;
    // Writes the balances back to the file they came from (temporary file, fsync, rename) if any changed.
    // Returns an empty text on success or when there was nothing to write, otherwise the reason.
    std::string save();

    std::string openSession(const std::string &userName);
    // Ends the session; false when there was no such session.
    bool closeSession(const std::string &sessionId);
    bool hasSession(const std::string &sessionId) const;
    std::size_t accountCount() const;

private:
    mutable std::mutex mutex;
    std::optional<Account> accountLocked(std::size_t index) const;

    std::vector<Account> accounts;
    std::vector<std::int64_t> balanceBytes; // per account, the exact balance
    std::string path;
    nlohmann::json document; // the file as read, so that fields we do not know survive a save
    bool changed = false;
    std::unordered_map<std::string, std::string> sessions; // session id -> user name
};
