// oru-engine: serves the engine from a terminal or a service manager, without a desktop.
//   oru-engine --user NAME --password-file FILE --port PORT
// SIGINT and SIGTERM (on Windows Ctrl+C, Ctrl+Break or closing the console) end it through Close, as the
// application does at sign-out.
#include "stopsignal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// Start runs the engine and blocks until it ends, returning 0 on a normal end. Close, called from
// another thread, makes it return.
extern "C" int Start(const char *user, int userLen, const char *password, int passwordLen, int port);
extern "C" int Close();

namespace
{
// The text goes to stderr and the function returns 2, so "return usage(...)" ends main with status
// 2 for bad arguments.
int usage(const char *problem)
{
    std::fprintf(stderr,
        "oru-engine: %s\n"
        "usage: oru-engine --user NAME --password-file FILE --port PORT\n"
        "  --user NAME           the account whose configurations are served\n"
        "  --password-file FILE  a file holding the account's password (a trailing newline is ignored)\n"
        "  --port PORT           the port of the local engine API (1-65535)\n",
        problem);
    return 2;
}
} // namespace

int main(int argc, char **argv)
{
    std::string user, passwordFile;
    int port = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
            return usage("serves the proxy engine"), 0;
        // Every option takes a value, so an option given as the last argument is refused before
        // argv[i + 1] is read.
        if (i + 1 >= argc)
            return usage(("missing value after " + option).c_str());
        const std::string value = argv[++i];
        if (option == "--user")
            user = value;
        else if (option == "--password-file")
            passwordFile = value;
        else if (option == "--port") {
            char *end = nullptr;
            const long number = std::strtol(value.c_str(), &end, 10);
            // A non-empty end means trailing characters, so "80x" is refused. An empty value
            // parses as 0 and fails the range test, as "70000" does.
            if (!end || *end || number < 1 || number > 65535)
                return usage(("not a port: " + value).c_str());
            port = static_cast<int>(number);
        } else
            return usage(("unknown option " + option).c_str());
    }
    // A port of 0 can only mean --port was never given, because parsing accepts nothing below 1.
    if (user.empty() || passwordFile.empty() || port == 0)
        return usage("--user, --password-file and --port are required");
    std::ifstream file(passwordFile, std::ios::binary);
    if (!file)
        return usage(("cannot read " + passwordFile + ": " + std::strerror(errno)).c_str());
    std::string password((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Every trailing CR and LF is removed, so both "secret\n" and "secret\r\n" become "secret".
    while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();

    // This must come before the engine thread starts so that the thread inherits the signal setup.
    StopSignal::install();
    int result = 0;
    // The lambda captures by reference; result is written on the engine thread and read only after
    // join.
    std::thread engine([&] {
        result = Start(
            user.data(), static_cast<int>(user.size()), password.data(), static_cast<int>(password.size()), port);
        StopSignal::engineEnded(); // Start returned on its own: wake the main thread
    });
    // Close is called only for a stop request; when Start has already returned, wait returns
    // false.
    if (StopSignal::wait()) {
        std::fprintf(stderr, "oru-engine: stopping\n");
        Close();
    }
    engine.join();
    // Called after join, so a closing console waits until the engine has really closed.
    StopSignal::stopped();
    if (result != 0)
        std::fprintf(stderr,
            "oru-engine: the engine ended with %d (-2: the port is taken, -5: the account file "
            "cannot be read)\n",
            result);
    return result == 0 ? 0 : 1;
}
