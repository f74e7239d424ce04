/*
 * Checks on host names read from clients; a name containing a space or control byte is refused
 * outright.
 */
#include "hostname.h"

bool hasSpaceOrControl(std::string_view text)
{
    for (const char c : text) {
        // The cast keeps bytes above 0x7f from reading as negative, so they pass this check.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return true;
    }
    return false;
}

bool isPlainHostName(std::string_view name)
{
    return !name.empty() && name.size() <= 253 && name.find_first_of(":/@?#[]\\\"") == std::string_view::npos
        && !hasSpaceOrControl(name);
}
