#pragma once

#include <QByteArray>

// The inverse of PasswordCodec::decodePassword, for fixtures and the stand-in service only:
// the application itself never encodes a password.
namespace PasswordEncoder
{

// The 13-byte key shared with the decoder.
QByteArray key();

// Encodes plain with the two 13-byte intermediate keys x1 and x2 (the decoder recovers them from the tail).
QByteArray encode(const QByteArray &plain, const QByteArray &x1, const QByteArray &x2);
// Encodes with fixed printable intermediate keys.
QByteArray encode(const QByteArray &plain);

// Like encode, but derives the payload key from the MD5 of hashInput instead of the normalised
// x2 + x1 + key, so a test can state the hashed bytes itself.
QByteArray encodeWithHashInput(
    const QByteArray &plain, const QByteArray &x1, const QByteArray &x2, const QByteArray &hashInput);

// Replaces every byte that does not belong to a well-formed UTF-8 sequence with EF BF BD.
QByteArray replaceMalformedUtf8(const QByteArray &bytes);

} // namespace PasswordEncoder
