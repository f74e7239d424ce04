/*
 * Holds one table of pool refusal causes and maps between causes and entries. poolRefusal looks a
 * cause up. poolRefusalOf picks a cause from an answer's status and header, and a header naming a
 * cause takes precedence over the status.
 */
#include "poolrefusal.h"

#include <cctype>

namespace
{
// clang-format off
constexpr PoolRefusalEntry kTable[] = {
    {PoolRefusal::None,              "",                   200, 200, 0, ""},
    {PoolRefusal::Unreachable,       "",                   0,   502, 1, "pool unreachable"},
    {PoolRefusal::Account,           "account",            407, 502, 2, "account refused by the pool"},
    {PoolRefusal::Balance,           "balance",            402, 502, 2, "balance used up"},
    {PoolRefusal::Targeting,         "targeting",          403, 502, 2, "targeting refused by the pool"},
    {PoolRefusal::Busy,              "busy",               429, 503, 1, "pool busy"},
    {PoolRefusal::SignInsLimited,    "sign-ins-limited",   429, 502, 2, "sign-ins refused by the pool for a while"},
    {PoolRefusal::TargetNotAllowed,  "target-not-allowed", 403, 502, 2, "target not allowed by the pool"},
    {PoolRefusal::TargetRefused,     "target-refused",     502, 502, 5, "target refused"},
    {PoolRefusal::TargetUnreachable, "target-unreachable", 504, 502, 4, "target unreachable"},
    {PoolRefusal::Malformed,         "malformed",          400, 502, 1, "request refused by the pool"},
    {PoolRefusal::LocalResources,    "",                   0,   503, 1, "out of local resources"},
    {PoolRefusal::Other,             "",                   0,   502, 1, "refused by the pool"},
};
// clang-format on

bool sameName(std::string_view a, std::string_view b)
{
    // Compares without regard to case; the cast to unsigned char keeps tolower defined for bytes
    // above 127.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}
} // namespace

const PoolRefusalEntry &poolRefusal(PoolRefusal cause)
{
    for (const PoolRefusalEntry &entry : kTable) {
        if (entry.cause == cause)
            return entry;
    }
    // A cause not in the table gets the last entry, Other.
    return kTable[sizeof(kTable) / sizeof(kTable[0]) - 1];
}

PoolRefusal poolRefusalOf(int status, std::string_view header)
{
    // Spaces and tabs around the header are ignored, so " busy " names Busy whatever the status.
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t'))
        header.remove_prefix(1);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t'))
        header.remove_suffix(1);
    if (!header.empty()) {
        for (const PoolRefusalEntry &entry : kTable) {
            // Entries with an empty name are never matched by the header.
            if (*entry.name && sameName(entry.name, header))
                return entry.cause;
        }
    }
    // Any 2xx without a known name is no refusal, even with an unknown header.
    if (status / 100 == 2)
        return PoolRefusal::None;
    // Without a header the status decides; where two causes share one, the first of the table is meant.
    for (const PoolRefusalEntry &entry : kTable) {
        // An unknown name falls through to the status as if absent, and entries with an empty name
        // are skipped here too. A status matching no entry gives Other.
        if (*entry.name && entry.gatewayStatus == status)
            return entry.cause;
    }
    return PoolRefusal::Other;
}
