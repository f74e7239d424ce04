/*
 * Reads and writes the guard's length-prefixed frames. parse checks the announced length against
 * the limit before waiting for the body, so an oversized frame is refused after only four bytes.
 */
#include "guardframe.h"

#include <QtEndian>

namespace GuardFrame
{
Status parse(const QByteArray &bytes, quint32 maxBytes, QString *message, qint64 *frameSize)
{
    if (bytes.size() < 4)
        return Status::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(bytes.constData());
    if (length > maxBytes)
        return Status::TooLong;
    // Example: a head announcing 5 needs 9 bytes in all; with 7 bytes present the frame stays
    // Incomplete.
    if (bytes.size() - 4 < qint64(length))
        return Status::Incomplete;
    *frameSize = 4 + qint64(length);
    *message = QString::fromUtf8(bytes.constData() + 4, int(length));
    return Status::Complete;
}

QByteArray build(const QByteArray &utf8)
{
    QByteArray frame(4, '\0');
    qToBigEndian(quint32(utf8.size()), frame.data());
    return frame + utf8;
}
} // namespace GuardFrame
