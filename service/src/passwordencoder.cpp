#include "passwordencoder.h"

#include <openssl/evp.h>

#include <random>
#include <stdexcept>

namespace PasswordEncoding
{

const std::string &key()
{
    static const std::string k = "ensjicnmg.xoh";
    return k;
}

std::string base64Encode(const std::string &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v
            = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = std::uint8_t(bytes[i]) << 16;
        if (rest == 2)
            v |= std::uint8_t(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string md5Hex(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

static std::string xorWith(const std::string &data, const std::string &k)
{
    std::string out(data.size(), '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        out[i] = char(std::uint8_t(data[i]) ^ std::uint8_t(k[i % k.size()]));
    return out;
}

std::string encodeWith(const std::string &plain, const Block &x1Block, const Block &x2Block)
{
    const std::string x1(x1Block.begin(), x1Block.end());
    const std::string x2(x2Block.begin(), x2Block.end());
    const std::string t1 = xorWith(x1, key());
    const std::string t2 = xorWith(x2, x1);
    const std::string h = md5Hex(x2 + x1 + key());
    const std::string p = xorWith(base64Encode(plain), h);
    return base64Encode(p + t2 + t1);
}

std::string encodePassword(const std::string &plain)
{
    // Printable ASCII keeps S valid UTF-8, so the client hashes exactly these bytes.
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> printable(0x20, 0x7e);
    Block x1{}, x2{};
    for (auto &b : x1)
        b = std::uint8_t(printable(generator));
    for (auto &b : x2)
        b = std::uint8_t(printable(generator));
    return encodeWith(plain, x1, x2);
}

} // namespace PasswordEncoding
