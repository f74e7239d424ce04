// oru-service: the stand-in remote service (sign-in, sign-out, area catalogue) over HTTPS on loopback.
#include "accountstore.h"
#include "catalogue.h"
#include "gateway/exittable.h"
#include "gateway/gateway.h"
#include "remoteservice.h"
#include "serviceoptions.h"

#include <httplib.h>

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
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

std::string programDir()
{
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0)
        return ".";
    std::string text(path, std::size_t(length));
    return text.substr(0, text.rfind('/'));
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

// Without a certificate of its own: the demo one that the package installs beside the program, signed by the CA
// that a default build of the application trusts, and the demo account, so that the two work out of the box.
ParsedServiceOptions withDemoSetup(ServiceOptions options)
{
    ParsedServiceOptions result;
    bool demo = false;
    if (options.cert.empty() && options.key.empty() && isFile(programDir() + "/demo-cert.pem")
        && isFile(programDir() + "/demo-key.pem")) {
        options.cert = programDir() + "/demo-cert.pem";
        options.key = programDir() + "/demo-key.pem";
        demo = true;
        std::fprintf(stderr, "oru-service: using the demo certificate %s (a stand-in: never for real traffic)\n",
            options.cert.c_str());
    }
    if (options.cert.empty() || options.key.empty()) {
        result.action = ParsedServiceOptions::Refuse;
        result.refusal = "--cert and --key are required";
        result.withUsage = true;
        return result;
    }
    if (demo && options.accountsFile.empty()) {
        std::string error;
        options.accountsFile = demoAccountsFile(&error);
        if (options.accountsFile.empty()) {
            result.action = ParsedServiceOptions::Refuse;
            result.refusal = error;
            return result;
        }
        std::fprintf(stderr, "oru-service: accounts from %s; demo account %s, password %s\n",
            options.accountsFile.c_str(), demoEmail, demoPassword);
    }
    result.options = std::move(options);
    return result;
}

// Used traffic goes to the accounts file at most a second after it is charged, and once more at the end.
class BalanceSaver
{
public:
    explicit BalanceSaver(AccountStore &accounts)
        : accounts(accounts)
        , thread([this] { saveEverySecond(); })
    {
    }
    ~BalanceSaver() { finish(); }
    BalanceSaver(const BalanceSaver &) = delete;
    BalanceSaver &operator=(const BalanceSaver &) = delete;

    void finish()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
        save();
    }

private:
    void saveEverySecond()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!stopping) {
            wake.wait_for(lock, std::chrono::seconds(1));
            lock.unlock();
            save();
            lock.lock();
        }
    }
    void save()
    {
        if (const std::string error = accounts.save(); !error.empty())
            std::fprintf(stderr, "oru-service: %s\n", error.c_str());
    }

    AccountStore &accounts;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread; // last: it starts once the members it uses exist
};

int runService(const ServiceOptions &options)
{
    AccountStore accounts;
    if (!options.accountsFile.empty()) {
        if (const std::string error = accounts.load(options.accountsFile); !error.empty())
            return fail(error);
    } else {
        std::fprintf(stderr, "oru-service: no --accounts file: every sign-in will be refused\n");
    }
    Catalogue catalogue;
    if (const std::string error = catalogue.load(options.catalogueFile); !error.empty())
        return fail(error);

    // SIGINT and SIGTERM are taken by a watcher thread, which stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::SSLServer server(options.cert.c_str(), options.key.c_str());
    if (!server.is_valid())
        return fail("cannot use the certificate " + options.cert + " with the key " + options.key);
    // The library also sets SO_REUSEPORT, which would let a second service share a port that is in use.
    server.set_socket_options([](socket_t socket) {
        int yes = 1;
        setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    ExitTable exits;
    exits.setMinuteLength(options.minuteLength);
    RemoteService service(accounts, catalogue, exits);
    service.setPoolHosts(options.gateway.poolHosts);
    service.install(server);

    const int port = options.port;
    const int boundPort
        = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (boundPort <= 0)
        return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");
    const std::string baseUrl = "https://127.0.0.1:" + std::to_string(boundPort);
    service.setBaseUrl(baseUrl);

    Gateway gateway(accounts, catalogue, exits);
    if (const std::string error = gateway.listen(options.gateway); !error.empty())
        return fail(error);
    gateway.run();
    BalanceSaver saver(accounts);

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
    saver.finish();
    std::printf("oru-service stopped\n");
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    ParsedServiceOptions parsed = parseServiceOptions({argv + 1, argv + argc}, programDir());
    if (parsed.action == ParsedServiceOptions::Run)
        parsed = withDemoSetup(std::move(parsed.options));
    switch (parsed.action) {
    case ParsedServiceOptions::ShowHelp:
        std::fputs(serviceUsage, stdout);
        return 0;
    case ParsedServiceOptions::Refuse:
        if (parsed.withUsage)
            std::fputs(serviceUsage, stderr);
        return fail(parsed.refusal);
    case ParsedServiceOptions::Run:
        break;
    }
    return runService(parsed.options);
}
