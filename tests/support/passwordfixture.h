#pragma once
// The stand-in service's password encoder, in the fixtures' byte arrays: the application itself never encodes a
// password.
#include "passwordencoder.h"

#include <QByteArray>

#include <algorithm>
#include <string>

namespace PasswordEncoder
{
namespace Internal
{
inline std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), static_cast<std::size_t>(array.size()));
}

inline QByteArray array(const std::string &bytes)
{
    return QByteArray(bytes.data(), static_cast<int>(bytes.size()));
}

// An intermediate key: 13 bytes, as the decoder reads them from the tail.
inline PasswordEncoding::Block block(const QByteArray &array)
{
    Q_ASSERT(array.size() == 13);
    PasswordEncoding::Block out{};
    std::copy_n(array.constData(), std::min<int>(array.size(), 13), out.begin());
    return out;
}
} // namespace Internal

// The 13-byte key shared with the decoder.
inline QByteArray key()
{
    return Internal::array(PasswordEncoding::key());
}

// Encodes plain with the two 13-byte intermediate keys x1 and x2 (the decoder recovers them from the tail).
inline QByteArray encode(const QByteArray &plain, const QByteArray &x1, const QByteArray &x2)
{
    return Internal::array(
        PasswordEncoding::encodeWith(Internal::bytes(plain), Internal::block(x1), Internal::block(x2)));
}

// Encodes with fixed printable intermediate keys, so that a fixture gives the same text every time.
inline QByteArray encode(const QByteArray &plain)
{
    return encode(plain, QByteArrayLiteral("Q7v!kP2#xR9mZ"), QByteArrayLiteral("w4T$hN8@cL1bY"));
}

// Like encode, but derives the payload key from the MD5 of hashInput instead of the repaired x2 + x1 + key, so a
// test can state the hashed bytes itself.
inline QByteArray encodeWithHashInput(
    const QByteArray &plain, const QByteArray &x1, const QByteArray &x2, const QByteArray &hashInput)
{
    return Internal::array(PasswordEncoding::encodeWithHashInput(
        Internal::bytes(plain), Internal::block(x1), Internal::block(x2), Internal::bytes(hashInput)));
}

// Replaces every byte that does not belong to a well-formed UTF-8 sequence with EF BF BD.
inline QByteArray replaceMalformedUtf8(const QByteArray &bytes)
{
    return Internal::array(PasswordEncoding::utf8Repaired(Internal::bytes(bytes)));
}
} // namespace PasswordEncoder
