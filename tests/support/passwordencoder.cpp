/*
 * Builds encoded password text for tests. The plain bytes are Base64-encoded and XORed with the
 * hex MD5 of a hash input. Two 13-byte tails, from which the intermediate keys can be recovered,
 * follow the payload, and the whole is Base64-encoded again. encode forms the hash input from x2 +
 * x1 + key() after passing it through replaceMalformedUtf8; encodeWithHashInput takes it from the
 * caller.
 */
#include "passwordencoder.h"

#include <QCryptographicHash>

namespace
{

QByteArray xorWithKey(const QByteArray &data, const QByteArray &key)
{
    // An empty key yields an empty result, which also keeps the modulo below from dividing by
    // zero.
    if (key.isEmpty())
        return {};
    QByteArray out(data.size(), '\0');
    for (int i = 0; i < data.size(); ++i)
        out[i] = static_cast<char>(data.at(i) ^ key.at(i % key.size()));
    return out;
}

// Length of the well-formed sequence starting at i, or 0 when the byte there starts none.
int wellFormedLength(const QByteArray &b, int i)
{
    const auto at = [&](int k) { return static_cast<unsigned char>(b.at(k)); };
    const unsigned char c = at(i);
    if (c < 0x80)
        return 1;
    int length = 0;
    // Only the second byte's range depends on the lead byte; the third and fourth bytes are always
    // checked against 80..BF.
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
        return 0;
    }
    // A sequence cut off by the end of the array counts as malformed, so only its lead byte is
    // replaced and the scan resumes at the next byte.
    if (i + length > b.size())
        return 0;
    if (at(i + 1) < low || at(i + 1) > high)
        return 0;
    for (int k = 2; k < length; ++k) {
        if (at(i + k) < 0x80 || at(i + k) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

namespace PasswordEncoder
{

QByteArray key()
{
    return QByteArrayLiteral("ensjicnmg.xoh");
}

QByteArray replaceMalformedUtf8(const QByteArray &bytes)
{
    QByteArray out;
    int i = 0;
    while (i < bytes.size()) {
        const int length = wellFormedLength(bytes, i);
        if (length == 0) {
            // One replacement per bad byte, then the scan restarts one byte on: for C3 28, C3
            // fails because 28 is outside 80..BF, so the output is EF BF BD followed by 28.
            out.append("\xEF\xBF\xBD");
            ++i;
        } else {
            out.append(bytes.mid(i, length));
            i += length;
        }
    }
    return out;
}

QByteArray encodeWithHashInput(
    const QByteArray &plain, const QByteArray &x1, const QByteArray &x2, const QByteArray &hashInput)
{
    Q_ASSERT(x1.size() == 13 && x2.size() == 13);
    // The hex digest is 32 ASCII characters, so the payload key repeats every 32 bytes.
    const QByteArray hashKey = QCryptographicHash::hash(hashInput, QCryptographicHash::Md5).toHex();
    const QByteArray payload = xorWithKey(plain.toBase64(), hashKey);
    const QByteArray tail1 = xorWithKey(x1, key());
    // XOR undoes itself: x1 comes back from tail1 with key(), and then x2 comes back from tail2
    // with x1.
    const QByteArray tail2 = xorWithKey(x2, x1);
    // The last 26 bytes before the outer Base64 are tail2 followed by tail1, in that order.
    return (payload + tail2 + tail1).toBase64();
}

QByteArray encode(const QByteArray &plain, const QByteArray &x1, const QByteArray &x2)
{
    return encodeWithHashInput(plain, x1, x2, replaceMalformedUtf8(x2 + x1 + key()));
}

QByteArray encode(const QByteArray &plain)
{
    return encode(plain, QByteArrayLiteral("Q7v!kP2#xR9mZ"), QByteArrayLiteral("w4T$hN8@cL1bY"));
}

} // namespace PasswordEncoder
