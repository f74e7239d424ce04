#pragma once

#include "gateway/gateway.h"

#include <chrono>
#include <string>
#include <vector>

// What oru-service is started with. Scripts, tests and benchmarks pass these flags, so their names, defaults,
// refusals and exit codes are an interface.
struct ServiceOptions {
    int port = 18443; // 0: a free port
    std::string cert;
    std::string key;
    std::string accountsFile; // empty: none given (the demo set-up may supply one)
    std::string catalogueFile;
    std::chrono::milliseconds minuteLength{60000};
    GatewayOptions gateway;
};

// The outcome of reading the command line: run with the options, print the help, or refuse to start.
struct ParsedServiceOptions {
    enum Action { Run, ShowHelp, Refuse };
    Action action = Run;
    ServiceOptions options;
    std::string refusal; // Refuse: why, without the program's name
    bool withUsage = false; // Refuse: the usage goes before the reason
};

extern const char serviceUsage[];

// Reads the arguments (without the program's name) in order; the first help or refusal ends the reading.
// programDir is where the default catalogue is looked for.
ParsedServiceOptions parseServiceOptions(const std::vector<std::string> &arguments, const std::string &programDir);
