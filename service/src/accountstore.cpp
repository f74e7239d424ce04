#include "accountstore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <random>

namespace
{

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string textField(const nlohmann::json &object, const char *name)
{
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

std::string AccountStore::load(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return "cannot open the accounts file " + path;
    nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
    if (document.is_discarded())
        return "the accounts file " + path + " is not valid JSON";
    const nlohmann::json *list = &document;
    if (document.is_object()) {
        const auto it = document.find("accounts");
        if (it == document.end())
            return "the accounts file has no \"accounts\" list";
        list = &*it;
    }
    if (!list->is_array())
        return "the accounts file must hold a list of accounts";

    std::vector<Account> loaded;
    for (const auto &entry : *list) {
        if (!entry.is_object())
            return "every account must be a JSON object";
        Account account;
        account.userName = textField(entry, "username");
        account.email = textField(entry, "email");
        account.password = textField(entry, "password");
        if (const auto it = entry.find("balance"); it != entry.end() && it->is_number())
            account.balance = it->get<double>();
        if (account.userName.empty() && account.email.empty())
            return "an account has neither \"username\" nor \"email\"";
        if (account.password.empty())
            return "the account " + (account.email.empty() ? account.userName : account.email) + " has no password";
        if (account.userName.empty())
            account.userName = account.email.substr(0, account.email.find('@'));
        loaded.push_back(account);
    }
    std::lock_guard<std::mutex> lock(mutex);
    accounts = std::move(loaded);
    return {};
}

void AccountStore::add(const Account &account)
{
    std::lock_guard<std::mutex> lock(mutex);
    accounts.push_back(account);
}

std::optional<Account> AccountStore::authenticate(const std::string &login, const std::string &password) const
{
    if (login.empty() || password.empty())
        return std::nullopt;
    const std::string wanted = lower(login);
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &account : accounts) {
        // The sign-in card asks for the e-mail address; a remembered account signs in again with its user name.
        const bool matches = (!account.email.empty() && lower(account.email) == wanted) || account.userName == login;
        if (matches && account.password == password)
            return account;
    }
    return std::nullopt;
}

std::string AccountStore::openSession(const std::string &userName)
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char hex[] = "0123456789abcdef";
    std::lock_guard<std::mutex> lock(mutex);
    std::string id;
    do {
        id.clear();
        for (int i = 0; i < 32; ++i)
            id += hex[generator() & 15];
    } while (sessions.count(id));
    sessions.emplace(id, userName);
    return id;
}

bool AccountStore::closeSession(const std::string &sessionId)
{
    std::lock_guard<std::mutex> lock(mutex);
    return sessions.erase(sessionId) > 0;
}

bool AccountStore::hasSession(const std::string &sessionId) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return sessions.count(sessionId) > 0;
}

std::size_t AccountStore::accountCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return accounts.size();
}
