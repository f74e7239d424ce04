// Placeholder until the account session lands.
#include "passwordcodec.h"

PasswordCodec::PasswordCodec()
    : alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
    , key("ensjicnmg.xoh")
{
}
QByteArray PasswordCodec::decodePassword(const QByteArray &) const { return {}; }
QByteArray PasswordCodec::lenientBase64Decode(const QByteArray &) const { return {}; }
