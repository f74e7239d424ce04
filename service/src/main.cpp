// oru-service: the stand-in remote service (sign-in, sign-out, area catalogue) over HTTPS on loopback.
#include "accountstore.h"
#include "catalogue.h"
#include "remoteservice.h"

#include <httplib.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{

const char *usage
    = "usage: oru-service --cert PEM --key PEM [--port N] [--accounts FILE] [--catalogue FILE]\n"
      "  --port N          loopback port to listen on (default 18443; 0 picks a free one)\n"
      "  --cert, --key     server certificate and private key (PEM)\n"
      "  --accounts FILE   accounts: {\"accounts\": [{\"username\",\"email\",\"password\",\"balance\"}]}\n"
      "  --catalogue FILE  area catalogue (default: oru-service-catalogue.json beside the program)\n";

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

} // namespace

int main(int argc, char **argv)
{
    int port = 18443;
    std::string cert, key, accountsFile, catalogueFile = programDir() + "/oru-service-catalogue.json";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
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
        } else {
            std::fputs(usage, stderr);
            return fail("unknown option " + arg);
        }
    }
    if (cert.empty() || key.empty()) {
        std::fputs(usage, stderr);
        return fail("--cert and --key are required");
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
    RemoteService service(accounts, catalogue);
    service.install(server);

    const int boundPort
        = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (boundPort <= 0)
        return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + " (is the port in use?)");
    const std::string baseUrl = "https://127.0.0.1:" + std::to_string(boundPort);
    service.setBaseUrl(baseUrl);

    std::thread watcher([&server, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    watcher.detach();

    std::printf("oru-service listening on %s (%zu accounts, %zu countries)\n", baseUrl.c_str(), accounts.accountCount(),
        catalogue.countries().size());
    std::fflush(stdout);
    const bool ok = server.listen_after_bind();
    std::printf("oru-service stopped\n");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
