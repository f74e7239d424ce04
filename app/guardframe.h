#pragma once

#include <QByteArray>
#include <QString>

// The guard's message frame: an unsigned 32-bit big-endian length, then that many bytes of UTF-8.
namespace GuardFrame
{
enum class Status { Incomplete, Complete, TooLong };

// Reads the frame at the front of bytes, which may hold only part of it. TooLong as soon as the announced
// length exceeds maxBytes; Complete sets message and the frame's size in bytes.
Status parse(const QByteArray &bytes, quint32 maxBytes, QString *message, qint64 *frameSize);

// The frame of a message.
QByteArray build(const QByteArray &utf8);
} // namespace GuardFrame
