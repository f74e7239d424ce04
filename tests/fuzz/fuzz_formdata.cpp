// The service's multipart/form-data reader. The first line of the input is the content type, the rest the body.
#include "formdata.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t newline = input.find('\n');
    const std::string contentType = input.substr(0, newline);
    const std::string body = newline == std::string::npos ? std::string() : input.substr(newline + 1);
    const auto boundary = FormData::boundaryOf(contentType);
    FormData::parse(body, boundary ? *boundary : contentType);
    return 0;
}
