// The targeting in a proxy user name: parsing never fails unsafely, and what parses builds back to a name that
// parses to the same targeting.
#include "targeting.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string user(reinterpret_cast<const char *>(data), size);
    Targeting targeting;
    std::string error;
    if (!parseTargetingUser(user, &targeting, &error))
        return 0;
    Targeting again;
    if (!parseTargetingUser(buildTargetingUser(targeting), &again, &error) || !(again == targeting))
        std::abort();

    std::string value;
    if (decodeTargetingValue(user, &value)) {
        std::string back;
        if (!decodeTargetingValue(encodeTargetingValue(value), &back) || back != value)
            std::abort();
    }
    return 0;
}
