#pragma once

#include <QByteArray>

// Turns the encoded password that the service hands out back into the plain one.
// There is deliberately no encoder here: the encoded form always comes from the service.
class PasswordCodec
{
public:
    PasswordCodec();

    QByteArray decodePassword(const QByteArray &encoded) const;

    // Reads standard base64 up to the first "=" or foreign character; partial groups give what they can.
    QByteArray lenientBase64Decode(const QByteArray &text) const;

private:
    QByteArray alphabet;
    QByteArray key;
};
