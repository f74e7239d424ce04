/*
 * Reads the service's command line into ServiceOptions, or into a help request or a refusal with
 * its reason. parseServiceOptions walks the arguments once: help returns at once,
 * --allow-local-targets takes no value, and every other flag takes the next argument, which goes
 * through the numberOptions table (checked by readNumber, written by the entry's store) or else
 * through storeText. The first failure returns the result of refused, which carries default
 * options, so nothing parsed before it is returned.
 */
#include "serviceoptions.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

// Nothing parses this text; a flag added to numberOptions or storeText needs its line added here
// by hand.
const char serviceUsage[]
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

namespace
{

// Seven days, 604800000 ms: the upper bound of the opening and idle times.
constexpr long maxTimeMs = 7 * 24 * 3600 * 1000L;

// An option with a whole number in [low, high]. A bad value is refused as "invalid <what>: <value>", or
// "invalid <what> for <flag>: <value>" where several flags share the wording.
struct NumberOption {
    const char *flag;
    long low;
    long high;
    const char *what;
    // True where several flags share the same what, giving "invalid time for --gateway-idle-ms: 0"
    // as against "invalid port: 70000".
    bool namesFlag;
    // The captureless lambdas in the table convert to this pointer; each writes one field, or two
    // for the sign-in wait.
    void (*store)(ServiceOptions &options, long value);
};

// A flag given twice is stored twice, so the later value wins.
const NumberOption numberOptions[] = {
    {"--port", 0, 65535, "port", false, [](ServiceOptions &o, long v) { o.port = int(v); }},
    {"--gateway-port", 0, 65535, "port", false, [](ServiceOptions &o, long v) { o.gateway.port = (unsigned short)v; }},
    {"--echo-port", 0, 65535, "port", false, [](ServiceOptions &o, long v) { o.gateway.echoPort = (unsigned short)v; }},
    {"--minute-ms", 1, 3600000, "minute length", false,
        [](ServiceOptions &o, long v) { o.minuteLength = std::chrono::milliseconds(v); }},
    {"--gateway-threads", 1, 64, "thread count", false, [](ServiceOptions &o, long v) { o.gateway.threads = int(v); }},
    {"--gateway-max-connections", 1, 1000000, "connection count", true,
        [](ServiceOptions &o, long v) { o.gateway.limits.maxConnections = std::size_t(v); }},
    {"--gateway-client-share", 1, 1000000, "connection count", true,
        [](ServiceOptions &o, long v) { o.gateway.limits.perClient = std::size_t(v); }},
    {"--gateway-signin-wait-ms", 1, 3600 * 1000L, "time", true,
        [](ServiceOptions &o, long v) {
            // The longest wait is never shorter than the first.
            o.gateway.signIns.firstWait = std::chrono::milliseconds(v);
            // Applied as the flag is read: if longestWait was 30000, a first wait of 60000 raises
            // it to 60000 as well.
            o.gateway.signIns.longestWait = std::max(o.gateway.signIns.longestWait, o.gateway.signIns.firstWait);
        }},
    {"--gateway-opening-ms", 1, maxTimeMs, "time", true,
        [](ServiceOptions &o, long v) { o.gateway.limits.openingTime = std::chrono::milliseconds(v); }},
    {"--gateway-idle-ms", 1, maxTimeMs, "time", true,
        [](ServiceOptions &o, long v) { o.gateway.limits.idleTime = std::chrono::milliseconds(v); }},
};

bool readNumber(const std::string &text, long low, long high, long *value)
{
    char *end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The empty check is needed because strtol leaves end on the terminating zero for ""; "5x"
    // stops at x, and an overflow gives LONG_MAX or LONG_MIN, which the range refuses. Leading
    // blanks and a sign pass strtol.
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
    // "a,,b" gives three items with an empty middle one, a trailing comma adds none, and empty
    // text gives no items at all.
    while (std::getline(stream, item, ','))
        items.push_back(item);
    return items;
}

// Stores a text option; false when arg is none of them.
bool storeText(ServiceOptions &options, const std::string &arg, const std::string &value)
{
    // Cert and key are stored independently; nothing here requires both.
    if (arg == "--cert")
        options.cert = value;
    else if (arg == "--key")
        options.key = value;
    else if (arg == "--accounts")
        options.accountsFile = value;
    else if (arg == "--catalogue")
        options.catalogueFile = value;
    else if (arg == "--pool-hosts")
        options.gateway.poolHosts = splitList(value);
    else
        return false;
    return true;
}

ParsedServiceOptions refused(std::string reason, bool withUsage = false)
{
    // A fresh result, so options set by earlier arguments are not returned; withUsage is set for a
    // missing value and for an unknown option.
    ParsedServiceOptions parsed;
    parsed.action = ParsedServiceOptions::Refuse;
    parsed.refusal = std::move(reason);
    parsed.withUsage = withUsage;
    return parsed;
}

} // namespace

ParsedServiceOptions parseServiceOptions(const std::vector<std::string> &arguments, const std::string &programDir)
{
    ParsedServiceOptions parsed;
    ServiceOptions &options = parsed.options;
    // Set before the loop so that a --catalogue argument overrides it.
    options.catalogueFile = programDir + "/oru-service-catalogue.json";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &arg = arguments[i];
        // Checked only at flag positions: a refusal earlier in the list ends the loop first, and
        // "--port --help" reads --help as the port and refuses it.
        if (arg == "--help" || arg == "-h") {
            parsed.action = ParsedServiceOptions::ShowHelp;
            return parsed;
        }
        if (arg == "--allow-local-targets") {
            options.gateway.allowLocalTargets = true;
            continue;
        }
        // Every other option takes a value, the next argument whatever it looks like.
        if (i + 1 >= arguments.size())
            return refused("missing value after " + arg, true);
        const std::string &value = arguments[++i];
        const auto number = std::find_if(std::begin(numberOptions), std::end(numberOptions),
            [&arg](const NumberOption &option) { return arg == option.flag; });
        if (number != std::end(numberOptions)) {
            long read = 0;
            if (!readNumber(value, number->low, number->high, &read))
                return refused(
                    std::string("invalid ") + number->what + (number->namesFlag ? " for " + arg : "") + ": " + value);
            number->store(options, read);
        } else if (!storeText(options, arg, value)) {
            return refused("unknown option " + arg, true);
        }
        // Checked after storing, on the split count: "a,b,c" is refused, while "a,b,c,d," counts
        // as four.
        if (arg == "--pool-hosts" && options.gateway.poolHosts.size() != 4)
            return refused("--pool-hosts needs four addresses (common, Europe, Asia, North America): " + value);
    }
    // Action is still Run here, its default.
    return parsed;
}
