/*
 * Produces the encoded password: base64 of the plain text XOR-ed with the hex MD5 of a hash input,
 * followed by two 13-byte blocks masked with each other and with the fixed key, and the whole
 * base64-encoded again. encodePassword draws random printable blocks for encodeWith, which builds
 * the hash input, repairs it with utf8Repaired and leaves the masking and joining to
 * encodeWithHashInput.
 */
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
    // Three input bytes give four characters and a partial group is padded to four, so 4 bytes
    // reserve (4 + 2) / 3 * 4 = 8.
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
    // One or two bytes are left over: one gives two characters and "==", two give three and "=";
    // for "M" (0x4D) the indices are 19 and 16, so "TQ==".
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
    // Any result but 1 throws, so a missing MD5 never yields an empty or partial hash.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // High nibble first, lowercase; the 16 digest bytes give 32 characters, which xorWith then
    // cycles over as the mask for P.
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

namespace
{
// Length of the well-formed sequence starting at i, or 0 when the byte there starts none.
std::size_t wellFormedLength(const std::string &b, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(b[k]); };
    const unsigned char c = at(i);
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        // Continuation bytes 0x80 to 0xBF as a lead, 0xC0, 0xC1 and 0xF5 to 0xFF start no
        // sequence.
        return 0;
    }
    // Only the second byte has a narrowed range; a sequence cut off by the end of the input counts
    // as invalid, so a final lone 0xE2 gives 0.
    if (i + length > b.size() || at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    }
    return length;
}
} // namespace

std::string utf8Repaired(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = wellFormedLength(bytes, i);
        // Only the offending byte is replaced and skipped, and the next one is tried as a new
        // lead: E2 41 becomes EF BF BD 41.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, length);
            i += length;
        }
    }
    return out;
}

std::string encodeWithHashInput(
    const std::string &plain, const Block &x1Block, const Block &x2Block, const std::string &hashInput)
{
    const std::string x1(x1Block.begin(), x1Block.end());
    const std::string x2(x2Block.begin(), x2Block.end());
    const std::string t1 = xorWith(x1, key());
    const std::string t2 = xorWith(x2, x1);
    const std::string h = md5Hex(hashInput);
    const std::string p = xorWith(base64Encode(plain), h);
    // The blocks have a fixed length, so the last 26 decoded bytes are T2 then T1 and everything
    // before them is P; X1 follows from T1 and the key, then X2 from T2 and X1.
    return base64Encode(p + t2 + t1);
}

std::string encodeWith(const std::string &plain, const Block &x1Block, const Block &x2Block)
{
    const std::string x1(x1Block.begin(), x1Block.end());
    const std::string x2(x2Block.begin(), x2Block.end());
    return encodeWithHashInput(plain, x1Block, x2Block, utf8Repaired(x2 + x1 + key()));
}

std::string encodePassword(const std::string &plain)
{
    // Printable ASCII keeps S valid UTF-8, so the client hashes exactly these bytes.
    static thread_local std::mt19937 generator{std::random_device{}()};
    // One generator per thread, seeded once, so concurrent calls share no state; both ends are
    // inclusive, giving 95 characters from space to tilde.
    std::uniform_int_distribution<int> printable(0x20, 0x7e);
    Block x1{}, x2{};
    for (auto &b : x1)
        b = std::uint8_t(printable(generator));
    for (auto &b : x2)
        b = std::uint8_t(printable(generator));
    return encodeWith(plain, x1, x2);
}

} // namespace PasswordEncoding
