#pragma once

#include <array>
#include <cstdint>
#include <string>

// Produces the encoded password form that the client turns back into the plain one.
// Layout of the decoded bytes: P | T2 | T1, where
//   X1 = T1 ^ K, X2 = T2 ^ X1, S = X2 + X1 + K, H = hex(md5(S)), P = base64(plain) ^ H.
namespace PasswordEncoding
{

using Block = std::array<std::uint8_t, 13>;

// The fixed key shared with the client.
const std::string &key();

std::string base64Encode(const std::string &bytes);
std::string md5Hex(const std::string &bytes);

// Encodes with the given X1 and X2 blocks. The client hashes S after a UTF-8 round trip, so S is hashed as
// that round trip leaves it (utf8Repaired): any blocks decode.
std::string encodeWith(const std::string &plain, const Block &x1, const Block &x2);
// Like encodeWith, with H the MD5 of hashInput instead of the repaired S: lets a test state the hashed bytes.
std::string encodeWithHashInput(
    const std::string &plain, const Block &x1, const Block &x2, const std::string &hashInput);

// What a UTF-8 round trip makes of bytes: each byte that belongs to no well-formed sequence becomes U+FFFD
// (EF BF BD); a zero byte stays.
std::string utf8Repaired(const std::string &bytes);

// Encodes with fresh random blocks of printable ASCII, so every call gives another text.
std::string encodePassword(const std::string &plain);

} // namespace PasswordEncoding
