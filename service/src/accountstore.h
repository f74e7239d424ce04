#pragma once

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
    double balance = 0;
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

    std::string openSession(const std::string &userName);
    // Ends the session; false when there was no such session.
    bool closeSession(const std::string &sessionId);
    bool hasSession(const std::string &sessionId) const;
    std::size_t accountCount() const;

private:
    mutable std::mutex mutex;
    std::vector<Account> accounts;
    std::unordered_map<std::string, std::string> sessions; // session id -> user name
};
