/*
 * Loads customer accounts from a JSON file and keeps them in three vectors that share one index
 * under one mutex: the account itself, its exact balance in bytes, and the bytes open tunnels have
 * reserved from it. Tunnels go through reserve, then charge, then release, and the balance and
 * reservation move together. save() writes the byte balances back into the JSON document kept from
 * the load, so unknown fields survive, using a temporary file, fsync and rename. Sign-in sessions
 * are random ids mapped to a user name in the same store.
 */
#include "accountstore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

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

// Decimal megabytes, as the balance field documents: 1.5 MB is 1,500,000 bytes.
constexpr double bytesPerMegabyte = 1e6;

// A balance below zero is usage recorded beyond what was paid for; it is kept as it is.
std::int64_t toBytes(double megabytes)
{
    // NaN has no integer value, so a malformed balance counts as empty.
    if (std::isnan(megabytes))
        return 0;
    // 9e12 MB is 9e18 bytes, just under the int64 maximum of about 9.22e18; larger magnitudes are
    // clamped here so that llround cannot overflow.
    if (megabytes >= 9e12 || megabytes <= -9e12)
        return megabytes > 0 ? std::int64_t(9e18) : -std::int64_t(9e18);
    return std::int64_t(std::llround(megabytes * bytesPerMegabyte));
}

nlohmann::json toMegabytes(std::int64_t bytes)
{
    // A whole number of megabytes goes back to the file as an integer (2,000,000 bytes becomes 2),
    // anything else as a double (1,500,000 becomes 1.5).
    if (bytes % std::int64_t(bytesPerMegabyte) == 0)
        return bytes / std::int64_t(bytesPerMegabyte);
    return double(bytes) / bytesPerMegabyte;
}

bool writeAll(int fd, const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        // An interrupted write is retried; a zero-byte write counts as failure so the loop cannot
        // spin forever.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

std::string AccountStore::load(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return "cannot open the accounts file " + path;
    // With exceptions off, bad JSON yields a discarded value instead of throwing.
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
    std::vector<std::int64_t> bytes;
    // Every entry is checked into local vectors first, so a file that fails on any entry leaves
    // the accounts already in memory untouched.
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
        // The user name falls back to the part of the e-mail before '@' ("ann@host" gives "ann");
        // with no '@', find gives npos and the whole address is used.
        if (account.userName.empty())
            account.userName = account.email.substr(0, account.email.find('@'));
        loaded.push_back(account);
        bytes.push_back(toBytes(account.balance));
    }
    std::lock_guard<std::mutex> lock(mutex);
    accounts = std::move(loaded);
    balanceBytes = std::move(bytes);
    // A reload clears every reservation, even those of tunnels still open.
    reservedBytes.assign(balanceBytes.size(), 0);
    this->path = path;
    this->document = std::move(document);
    changed = false;
    return {};
}

void AccountStore::add(const Account &account)
{
    std::lock_guard<std::mutex> lock(mutex);
    accounts.push_back(account);
    balanceBytes.push_back(toBytes(account.balance));
    reservedBytes.push_back(0);
}

// The caller must hold the mutex; the balance is rebuilt from the byte count so that it shows
// every charge since the load.
std::optional<Account> AccountStore::accountLocked(std::size_t index) const
{
    Account account = accounts[index];
    account.balance = double(balanceBytes[index]) / bytesPerMegabyte;
    return account;
}

std::optional<Account> AccountStore::authenticate(const std::string &login, const std::string &password) const
{
    if (login.empty() || password.empty())
        return std::nullopt;
    const std::string wanted = lower(login);
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const Account &account = accounts[i];
        // The sign-in card asks for the e-mail address; a remembered account signs in again with its user name.
        const bool matches = (!account.email.empty() && lower(account.email) == wanted) || account.userName == login;
        if (matches && account.password == password)
            return accountLocked(i);
    }
    return std::nullopt;
}

std::optional<Account> AccountStore::authenticateProxyUser(
    const std::string &userName, const std::string &password) const
{
    if (userName.empty() || password.empty())
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i].userName == userName && accounts[i].password == password)
            return accountLocked(i);
    }
    return std::nullopt;
}

std::int64_t AccountStore::reserve(const std::string &userName, std::int64_t wanted)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i].userName != userName)
            continue;
        // Grants what is free, capped at wanted and floored at zero: with a balance of 10,000,
        // 4,000 reserved and 8,000 wanted, 6,000 is granted. A negative wanted or an overdrawn
        // balance grants 0. Only the first account with the name is used.
        const std::int64_t granted = std::max<std::int64_t>(0, std::min(wanted, balanceBytes[i] - reservedBytes[i]));
        reservedBytes[i] += granted;
        return granted;
    }
    return 0;
}

std::int64_t AccountStore::charge(const std::string &userName, std::int64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i].userName != userName)
            continue;
        // Zero or negative charges change nothing but still report the bytes left.
        if (bytes > 0) {
            balanceBytes[i] -= bytes;
            // The reservation is floored at zero, since a tunnel may relay beyond what it
            // reserved. Example: balance 10,000, reserved 6,000, charge 2,500 gives 7,500 and
            // 3,500, and the call returns 4,000.
            reservedBytes[i] = std::max<std::int64_t>(0, reservedBytes[i] - bytes);
            changed = true;
        }
        return balanceBytes[i] - reservedBytes[i];
    }
    return 0;
}

void AccountStore::release(const std::string &userName, std::int64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        // Unlike reserve and charge, this loop does not stop at the first match; every account
        // with the name is released.
        if (accounts[i].userName == userName)
            reservedBytes[i] = std::max<std::int64_t>(0, reservedBytes[i] - std::max<std::int64_t>(0, bytes));
    }
}

std::int64_t AccountStore::bytesLeft(const std::string &userName) const
{
    std::lock_guard<std::mutex> lock(mutex);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i].userName == userName)
            return balanceBytes[i] - reservedBytes[i];
    }
    return 0;
}

std::string AccountStore::save()
{
    std::string text, target;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!changed || path.empty())
            return {};
        // After a successful load an object document always has an "accounts" member, so this
        // index finds the loaded list.
        nlohmann::json *list = document.is_object() ? &document["accounts"] : &document;
        // The list holds the loaded accounts in order; accounts added later live only in memory.
        for (std::size_t i = 0; i < list->size() && i < balanceBytes.size(); ++i)
            (*list)[i]["balance"] = toMegabytes(balanceBytes[i]);
        text = document.dump(2) + "\n";
        target = path;
        // The flag is cleared before the slow file work outside the lock, so a charge made during
        // the write sets it again and the next save picks it up.
        changed = false;
    }
    auto failed = [this](const std::string &reason) {
        std::lock_guard<std::mutex> lock(mutex);
        changed = true; // try again next time
        return reason;
    };
    // Same folder, so that the rename is atomic; the file keeps the owner-only mode the accounts deserve.
    const std::string temporary = target + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return failed("cannot write " + temporary + ": " + std::strerror(errno));
    struct stat original {
    };
    // An existing file's permission bits are copied to the replacement; a new file keeps 0600.
    if (::stat(target.c_str(), &original) == 0)
        ::fchmod(fd, original.st_mode & 07777);
    // The size, the sync and the close are each checked: any of them may be where a full disk shows.
    bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), target.c_str()) != 0)
        error = errno;
    if (error != 0) {
        const std::string reason = std::strerror(error);
        ::unlink(temporary.c_str());
        return failed("cannot save the balances to " + target + ": " + reason);
    }
    const std::size_t slash = target.rfind('/');
    // The containing folder: "/data/a.json" gives "/data", "/a.json" gives "/", "a.json" gives
    // ".".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    // Syncing the folder makes the rename itself durable; a failure here is not reported because
    // the new file is already in place.
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

std::string AccountStore::openSession(const std::string &userName)
{
    // Seeded once per thread, so threads do not share generator state and need no lock for it.
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char hex[] = "0123456789abcdef";
    std::lock_guard<std::mutex> lock(mutex);
    std::string id;
    do {
        id.clear();
        // 32 hex digits at 4 bits each make a 128-bit id; the loop draws again on the rare clash
        // with a live session.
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

std::size_t AccountStore::accountCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return accounts.size();
}
