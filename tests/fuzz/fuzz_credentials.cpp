// The pool gateway's Proxy-Authorization reader: any header is handled safely, and what it reads survives being
// written and read again.
#include "proxycredentials.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string header(reinterpret_cast<const char *>(data), size);
    std::string user, password;
    if (parseBasicCredentials(header, &user, &password)) {
        std::string againUser, againPassword;
        if (!parseBasicCredentials("Basic " + encodeBase64(user + ":" + password), &againUser, &againPassword)
            || againUser != user || againPassword != password)
            std::abort();
    }
    std::string decoded;
    if (!decodeBase64(encodeBase64(header), &decoded) || decoded != header)
        std::abort();
    return 0;
}
