/*
 * Turns the service's encoded password back into the plain one: base64-decode, split off two
 * 13-byte tails, derive an MD5 hex key from them and the fixed key, XOR the rest with it and
 * base64-decode again. lenientBase64Decode serves both the outer and the inner layer, stopping at
 * padding or any character outside the alphabet.
 */
#include "passwordcodec.h"

#include <QCryptographicHash>
#include <QString>

namespace
{

// Output byte i = data byte i XOR key byte (i mod key length); an empty key yields nothing.
QByteArray xorWithKey(const QByteArray &data, const QByteArray &key)
{
    if (key.isEmpty())
        return {};
    QByteArray out(data.size(), '\0');
    for (int i = 0; i < data.size(); ++i)
        out[i] = static_cast<char>(data.at(i) ^ key.at(i % key.size()));
    return out;
}

} // namespace

PasswordCodec::PasswordCodec()
    : alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
    , key("ensjicnmg.xoh")
{
}

QByteArray PasswordCodec::lenientBase64Decode(const QByteArray &text) const
{
    QByteArray out;
    // Four characters give three bytes, so this is the full decoded size for text without padding.
    out.reserve(text.size() * 3 / 4);
    quint32 group = 0;
    int count = 0;
    for (const char c : text) {
        const int value = alphabet.indexOf(c);
        // Covers "=" as well: padding and anything foreign end the input.
        if (value < 0)
            break;
        // Each character adds 6 bits; after 4 characters the 24 bits are split into 3 bytes,
        // highest first.
        group = (group << 6) | static_cast<quint32>(value);
        if (++count == 4) {
            out.append(static_cast<char>((group >> 16) & 0xFF));
            out.append(static_cast<char>((group >> 8) & 0xFF));
            out.append(static_cast<char>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    // Leftover bits: 2 characters hold 12 bits, giving 1 byte after dropping the low 4; 3 hold 18,
    // giving 2 bytes after dropping the low 2. "QQ": Q is 16, group = 16·64+16 = 1040, 1040 >> 4 =
    // 65, so one byte 'A'.
    if (count == 2) {
        out.append(static_cast<char>((group >> 4) & 0xFF));
    } else if (count == 3) {
        out.append(static_cast<char>((group >> 10) & 0xFF));
        out.append(static_cast<char>((group >> 2) & 0xFF));
    }
    return out;
}

QByteArray PasswordCodec::decodePassword(const QByteArray &encoded) const
{
    const QByteArray data = lenientBase64Decode(encoded);
    const int n = data.size();
    // Below 26 bytes the two tails do not fit and the result is empty; exactly 26 leaves an empty
    // payload, which also decodes to empty.
    if (n < 26)
        return {};

    // For 40 decoded bytes: payload is bytes 0–13, tail2 bytes 14–26, tail1 bytes 27–39.
    const QByteArray tail1 = data.right(13);
    const QByteArray tail2 = data.mid(n - 26, 13);
    const QByteArray payload = data.left(n - 26);

    const QByteArray x1 = xorWithKey(tail1, key);
    // x1 has the key's 13 bytes, so it serves as a 13-byte repeating key for tail2.
    const QByteArray x2 = xorWithKey(tail2, x1);
    const QByteArray seed = x2 + x1 + key;

    // The service hashes the seed as text: malformed UTF-8 becomes U+FFFD before hashing.
    const QByteArray normalised = QString::fromUtf8(seed.constData(), seed.size()).toUtf8();
    // toHex gives 32 lowercase hex characters, which xorWithKey then repeats over the payload.
    const QByteArray hashKey = QCryptographicHash::hash(normalised, QCryptographicHash::Md5).toHex();

    // The XOR result is itself base64 text, so it goes through the same lenient decode.
    return lenientBase64Decode(xorWithKey(payload, hashKey));
}
