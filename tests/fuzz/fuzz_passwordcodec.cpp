// The decoder of the encoded password that the service hands out.
#include "passwordcodec.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const PasswordCodec codec;
    const QByteArray encoded(reinterpret_cast<const char *>(data), int(size));
    codec.decodePassword(encoded);
    codec.lenientBase64Decode(encoded);
    return 0;
}
