/*
 * Defines one logging category per subsystem and the fingerprint helpers, which put a short
 * SHA-256 digest in the log in place of a secret.
 */
#include "logging.h"

#include <QCryptographicHash>

Q_LOGGING_CATEGORY(lcRequest, "oru.request")
Q_LOGGING_CATEGORY(lcAccount, "oru.account")
Q_LOGGING_CATEGORY(lcAreas, "oru.areas")
Q_LOGGING_CATEGORY(lcPorts, "oru.ports")
Q_LOGGING_CATEGORY(lcEngineBridge, "oru.enginebridge")
Q_LOGGING_CATEGORY(lcFiles, "oru.files")
Q_LOGGING_CATEGORY(lcLanguage, "oru.language")
Q_LOGGING_CATEGORY(lcGuard, "oru.guard")
Q_LOGGING_CATEGORY(lcTray, "oru.tray")
Q_LOGGING_CATEGORY(lcStartup, "oru.startup")

namespace Logging
{
QString fingerprint(const QByteArray &secret)
{
    if (secret.isEmpty())
        return QStringLiteral("<empty>");
    // The digest as hex has 64 digits; only the first 8 (32 bits) are kept, enough to match two
    // lines about the same value.
    const QByteArray digest = QCryptographicHash::hash(secret, QCryptographicHash::Sha256).toHex().left(8);
    return QStringLiteral("sha256:") + QString::fromLatin1(digest);
}

QString fingerprint(const QString &secret)
{
    // Hashes the UTF-8 bytes, so the same text gives the same fingerprint through either overload.
    return fingerprint(secret.toUtf8());
}
} // namespace Logging
