// oru-service: the stand-in remote service (sign-in, sign-out, area catalogue) over HTTPS on loopback.
#include "accountstore.h"
#include "catalogue.h"
#include "gateway/exittable.h"
#include "gateway/gateway.h"
#include "remoteservice.h"

#include <httplib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

const char *usage
    = "usage: oru-service [--cert PEM --key PEM] [--port N] [--accounts FILE] [--catalogue FILE] [gateway options]\n"
      "  --port N             loopback port to listen on (default 18443; 0 picks a free one)\n"
      "  --cert, --key        server certificate and private key (PEM); without both, the demo certificate\n"
      "                       installed beside the program (demo-cert.pem, demo-key.pem) and the demo account\n"
      "  --accounts FILE      accounts: {\"accounts\": [{\"username\",\"email\",\"password\",\"balance\"}]}\n"
      "  --catalogue FILE     area catalogue (default: oru-service-catalogue.json beside the program)\n"
      "  --pool-hosts A,B,C,D the pool gateway's addresses, handed out at sign-in as the common, Europe, Asia and\n"
      "                       North America hosts (default 127.0.7.1,127.0.7.2,127.0.7.3,127.0.7.4)\n"
      "  --gateway-port N     the pool gateway's port on every pool host (default 7777; 0 picks a free one)\n"
      "  --echo-port N        plain-HTTP port of GET /ip on 127.0.0.1 (default 18080; 0 picks a free one)\n"
      "  --minute-ms N        length of a sticky session's minute in milliseconds (default 60000)\n"
      "  --gateway-threads N  event loops of the gateway (default 2)\n"
      "  --gateway-max-connections N  connections the gateway keeps open at once (default 4096)\n"
      "  --gateway-client-share N     of those, at most N per client: per peer address until it has signed in,\n"
      "                       per account after (default: half the maximum)\n"
      "  --gateway-opening-ms N       time a client has to open its tunnel (default 30000)\n"
      "  --gateway-idle-ms N          a tunnel idle this long either way is closed (default 600000)\n"
      "  --gateway-signin-wait-ms N   after ten failed sign-ins of an address or account, its next try waits\n"
      "                       this long, doubling with each failure up to 30 s (default 250); after 30, 15 minutes\n"
      "  --allow-local-targets        relay to loopback, private and link-local targets too (tests and\n"
      "                       benchmarks with a local origin); without it only the echo is reachable there\n";

std::string programDir()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return ".";
    std::string text(path, std::size_t(length));
    return text.substr(0, text.rfind('/'));
}

bool readNumber(const std::string &text, long low, long high, long *value)
{
    char *end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || number < low || number > high)
        return false;
    *value = number;
    return true;
}

std::vector<std::string> splitList(const std::string &text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        items.push_back(item);
    return items;
}

int fail(const std::string &message)
{
    std::fprintf(stderr, "oru-service: %s\n", message.c_str());
    return 1;
}

bool isFile(const std::string &path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const char demoEmail[] = "demo@oru.local";
const char demoPassword[] = "Oru-demo-2500";

// The demo's accounts file: per user, because the service writes the balances back into it. Made with the demo
// account when it does not exist yet. Returns an empty text, and the reason, when it cannot be made.
std::string demoAccountsFile(std::string *error)
{
    std::string base;
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        base = data;
    else if (const char *home = std::getenv("HOME"); home && home[0] == '/')
        base = std::string(home) + "/.local/share";
    else {
        *error = "neither XDG_DATA_HOME nor HOME is set: give --accounts FILE";
        return {};
    }
    const std::string dir = base + "/oru-service";
    const std::string file = dir + "/accounts.json";
    if (isFile(file))
        return file;
    // mkdir -p, owner-only: the file holds passwords.
    for (std::size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        const std::string part = dir.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = "cannot make " + part + ": " + std::strerror(errno);
            return {};
        }
        if (slash == std::string::npos)
            break;
    }
    const std::string text = std::string(R"({"accounts": [{"username": "demo", "email": ")") + demoEmail
        + R"(", "password": ")" + demoPassword + R"(", "balance": 25600}]})" + "\n";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = "cannot write " + file + ": " + std::strerror(errno);
        return {};
    }
    const ssize_t written = ::write(fd, text.data(), text.size());
    int failure = written < 0 ? errno : (written != ssize_t(text.size()) ? ENOSPC : 0);
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0) {
        // A half-written file would stop every later start (it is created only when missing).
        ::unlink(file.c_str());
        *error = "cannot write " + file + ": " + std::strerror(failure);
        return {};
    }
    return file;
}

} // namespace

int main(int argc, char **argv)
{
    int port = 18443;
    GatewayOptions gatewayOptions;
    long minuteMs = 60000;
    std::string cert, key, accountsFile, catalogueFile = programDir() + "/oru-service-catalogue.json";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--allow-local-targets") {
            gatewayOptions.allowLocalTargets = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::fputs(usage, stderr);
            return fail("missing value after " + arg);
        }
        const std::string value = argv[++i];
        if (arg == "--port") {
            char *end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || number < 0 || number > 65535)
                return fail("invalid port: " + value);
            port = int(number);
        } else if (arg == "--cert") {
            cert = value;
        } else if (arg == "--key") {
            key = value;
        } else if (arg == "--accounts") {
            accountsFile = value;
        } else if (arg == "--catalogue") {
            catalogueFile = value;
        } else if (arg == "--pool-hosts") {
            gatewayOptions.poolHosts = splitList(value);
            if (gatewayOptions.poolHosts.size() != 4)
                return fail("--pool-hosts needs four addresses (common, Europe, Asia, North America): " + value);
        } else if (arg == "--gateway-port" || arg == "--echo-port") {
            long number = 0;
            if (!readNumber(value, 0, 65535, &number))
                return fail("invalid port: " + value);
            (arg == "--gateway-port" ? gatewayOptions.port : gatewayOptions.echoPort) = (unsigned short)number;
        } else if (arg == "--minute-ms") {
            if (!readNumber(value, 1, 3600000, &minuteMs))
                return fail("invalid minute length: " + value);
        } else if (arg == "--gateway-threads") {
            long number = 0;
            if (!readNumber(value, 1, 64, &number))
                return fail("invalid thread count: " + value);
            gatewayOptions.threads = int(number);
        } else if (arg == "--gateway-max-connections" || arg == "--gateway-client-share") {
            long number = 0;
            if (!readNumber(value, 1, 1000000, &number))
                return fail("invalid connection count for " + arg + ": " + value);
            (arg == "--gateway-max-connections" ? gatewayOptions.limits.maxConnections
                                                : gatewayOptions.limits.perClient)
                = std::size_t(number);
        } else if (arg == "--gateway-signin-wait-ms") {
            long number = 0;
            if (!readNumber(value, 1, 3600 * 1000L, &number))
                return fail("invalid time for " + arg + ": " + value);
            gatewayOptions.signIns.firstWait = std::chrono::milliseconds(number);
            gatewayOptions.signIns.longestWait
                = std::max(gatewayOptions.signIns.longestWait, gatewayOptions.signIns.firstWait);
        } else if (arg == "--gateway-opening-ms" || arg == "--gateway-idle-ms") {
            long number = 0;
            if (!readNumber(value, 1, 7 * 24 * 3600 * 1000L, &number))
                return fail("invalid time for " + arg + ": " + value);
            (arg == "--gateway-opening-ms" ? gatewayOptions.limits.openingTime : gatewayOptions.limits.idleTime)
                = std::chrono::milliseconds(number);
        } else {
            std::fputs(usage, stderr);
            return fail("unknown option " + arg);
        }
    }
    // Without a certificate of its own: the demo one that the package installs beside the program, signed by the CA
    // that a default build of the application trusts, and the demo account, so that the two work out of the box.
    bool demo = false;
    if (cert.empty() && key.empty() && isFile(programDir() + "/demo-cert.pem")
        && isFile(programDir() + "/demo-key.pem")) {
        cert = programDir() + "/demo-cert.pem";
        key = programDir() + "/demo-key.pem";
        demo = true;
        std::fprintf(
            stderr, "oru-service: using the demo certificate %s (a stand-in: never for real traffic)\n", cert.c_str());
    }
    if (cert.empty() || key.empty()) {
        std::fputs(usage, stderr);
        return fail("--cert and --key are required");
    }
    if (demo && accountsFile.empty()) {
        std::string error;
        accountsFile = demoAccountsFile(&error);
        if (accountsFile.empty())
            return fail(error);
        std::fprintf(stderr, "oru-service: accounts from %s; demo account %s, password %s\n", accountsFile.c_str(),
            demoEmail, demoPassword);
    }

    AccountStore accounts;
    if (!accountsFile.empty()) {
        if (const std::string error = accounts.load(accountsFile); !error.empty())
            return fail(error);
    } else {
        std::fprintf(stderr, "oru-service: no --accounts file: every sign-in will be refused\n");
    }
    Catalogue catalogue;
    if (const std::string error = catalogue.load(catalogueFile); !error.empty())
        return fail(error);

    // SIGINT and SIGTERM are taken by a watcher thread, which stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::SSLServer server(cert.c_str(), key.c_str());
    if (!server.is_valid())
        return fail("cannot use the certificate " + cert + " with the key " + key);
    // The library also sets SO_REUSEPORT, which would let a second service share a port that is in use.
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    ExitTable exits;
    exits.setMinuteLength(std::chrono::milliseconds(minuteMs));
    RemoteService service(accounts, catalogue, exits);
    service.setPoolHosts(gatewayOptions.poolHosts);
    service.install(server);

    const int boundPort
        = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (boundPort <= 0)
        return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");
    const std::string baseUrl = "https://127.0.0.1:" + std::to_string(boundPort);
    service.setBaseUrl(baseUrl);

    Gateway gateway(accounts, catalogue, exits);
    if (const std::string error = gateway.listen(gatewayOptions); !error.empty())
        return fail(error);
    gateway.run();

    // Used traffic goes to the accounts file at most a second after it is charged, and once more at the end.
    std::mutex saverMutex;
    std::condition_variable saverWake;
    bool stopping = false;
    auto saveBalances = [&accounts] {
        if (const std::string error = accounts.save(); !error.empty())
            std::fprintf(stderr, "oru-service: %s\n", error.c_str());
    };
    std::thread saver([&] {
        std::unique_lock<std::mutex> lock(saverMutex);
        while (!stopping) {
            saverWake.wait_for(lock, std::chrono::seconds(1));
            lock.unlock();
            saveBalances();
            lock.lock();
        }
    });

    std::thread watcher([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    watcher.detach();

    std::string gatewayList;
    for (const std::string &endpoint : gateway.endpoints())
        gatewayList += (gatewayList.empty() ? "" : " ") + endpoint;
    std::printf("oru-service gateway on %s (HTTP and SOCKS5)\n", gatewayList.c_str());
    std::printf("oru-service ip echo on http://127.0.0.1:%u/ip\n", unsigned(gateway.echoPort()));

    std::printf("oru-service listening on %s (%zu accounts, %zu countries)\n", baseUrl.c_str(), accounts.accountCount(),
        catalogue.countries().size());
    std::fflush(stdout);
    const bool ok = server.listen_after_bind();
    gateway.stop();
    {
        std::lock_guard<std::mutex> lock(saverMutex);
        stopping = true;
    }
    saverWake.notify_all();
    saver.join();
    saveBalances();
    std::printf("oru-service stopped\n");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
