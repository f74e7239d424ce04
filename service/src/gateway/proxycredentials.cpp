/*
 * Implements standard base64 encoding and decoding, and uses the decoder to read a Basic proxy
 * authorization value into a user name and password. The encoder emits padded text in blocks of
 * four; the decoder accepts only such text. parseBasicCredentials trims the value, checks the
 * scheme, decodes, and splits at the first colon.
 */
#include "proxycredentials.h"

#include <cctype>
#include <cstdint>

namespace
{

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Gives the index of the character in the alphabet above, or -1 for anything outside it, including
// '='.
int valueOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::string encodeBase64(std::string_view data)
{
    std::string text;
    // Every started group of three bytes gives four characters: 4 bytes reserve (4+2)/3*4 = 8.
    text.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::size_t left = data.size() - i;
        std::uint32_t block = std::uint32_t(static_cast<unsigned char>(data[i])) << 16;
        if (left > 1)
            block |= std::uint32_t(static_cast<unsigned char>(data[i + 1])) << 8;
        if (left > 2)
            block |= static_cast<unsigned char>(data[i + 2]);
        text += alphabet[(block >> 18) & 63];
        text += alphabet[(block >> 12) & 63];
        // A short last group pads with '=': "Ma" gives block 0x4D6100, indices 19, 22, 4, so
        // "TWE=".
        text += left > 1 ? alphabet[(block >> 6) & 63] : '=';
        text += left > 2 ? alphabet[block & 63] : '=';
    }
    return text;
}

bool decodeBase64(std::string_view text, std::string *data)
{
    if (text.size() % 4 != 0)
        return false;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        // Counts the '=' of the last quad; 1 drops the third byte, 2 drops the last two.
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            // Padding only at the very end, and at most two characters of it.
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            // Any real character after a '=' in the same quad fails, so "xy=z" is refused.
            if (padding > 0)
                return false;
            v[k] = valueOf(c);
            if (v[k] < 0)
                return false;
        }
        const std::uint32_t block
            = std::uint32_t(v[0]) << 18 | std::uint32_t(v[1]) << 12 | std::uint32_t(v[2]) << 6 | std::uint32_t(v[3]);
        out += char((block >> 16) & 0xff);
        if (padding < 2)
            out += char((block >> 8) & 0xff);
        if (padding < 1)
            out += char(block & 0xff);
    }
    *data = std::move(out);
    return true;
}

bool parseBasicCredentials(std::string_view header, std::string *user, std::string *password)
{
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t'))
        header.remove_prefix(1);
    // Needs at least "basic" and one space; the scheme matches in any case, but exactly one space,
    // not a tab, must follow it.
    if (header.size() < 6)
        return false;
    for (std::size_t i = 0; i < 5; ++i) {
        if (std::tolower(static_cast<unsigned char>(header[i])) != "basic"[i])
            return false;
    }
    if (header[5] != ' ')
        return false;
    header.remove_prefix(6);
    while (!header.empty() && header.front() == ' ')
        header.remove_prefix(1);
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t'))
        header.remove_suffix(1);
    std::string decoded;
    if (!decodeBase64(header, &decoded))
        return false;
    // The first colon splits, so a password may hold colons and a user name never does; empty text
    // decodes to nothing and fails here.
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    *user = decoded.substr(0, colon);
    *password = decoded.substr(colon + 1);
    return true;
}
