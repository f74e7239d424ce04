/*
 * Reads the settings file into an EngineSettings that starts from its defaults, overriding only
 * entries that pass their checks; each rejected or clamped entry adds a fault text, and all of
 * them are joined with "; " into problems. readPositive does the shared check for the whole-number
 * keys, and perPeerLimit derives the per-peer cap from the two connection settings.
 */
#include "enginesettings.h"
#include "proxystore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// A whole number from 1 up; a value above maximum is taken as the maximum. Anything else is a fault and leaves
// *out untouched, so the setting keeps its default. Read as double and compared in 64 bits: no size a file can
// hold turns into a negative timer or a share of one.
bool readPositive(
    const QJsonObject &root, const char *key, std::int64_t maximum, std::int64_t *out, QStringList *faults)
{
    if (!root.contains(QLatin1String(key)))
        return false;
    const QJsonValue value = root.value(QLatin1String(key));
    const double number = value.toDouble(-1);
    // isDouble rejects strings, booleans and missing values; the floor comparison rejects
    // fractions such as 2.5.
    if (!value.isDouble() || !std::isfinite(number) || number < 1 || number != std::floor(number)) {
        faults->append(QStringLiteral("\"%1\" must be a positive whole number").arg(QLatin1String(key)));
        return false;
    }
    // The comparison is done in double before any cast, so a value such as 1e30 becomes the
    // maximum instead of overflowing the int64 conversion.
    if (number > static_cast<double>(maximum)) {
        faults->append(
            QStringLiteral("\"%1\" is above its maximum %2, which is used").arg(QLatin1String(key)).arg(maximum));
        *out = maximum;
        return true;
    }
    *out = static_cast<std::int64_t>(number);
    return true;
}
} // namespace

int EngineSettings::perPeerLimit() const
{
    if (maxConnectionsPerPeer > 0)
        return std::min(maxConnectionsPerPeer, maxConnections);
    // Without an explicit per-peer value, 1000 connections give 750 per peer; below 4 the whole
    // count is used, since 1 * 3 / 4 would round down to 0.
    return maxConnections < 4 ? maxConnections : static_cast<int>(std::int64_t(maxConnections) * 3 / 4);
}

QString EngineSettings::defaultPath()
{
    return ProxyStore::storageDir() + QStringLiteral("/settings.json");
}

EngineSettings EngineSettings::load(const QString &path, QString *problems)
{
    EngineSettings settings;
    QStringList faults;
    QFile file(path);
    if (file.exists()) {
        QJsonParseError error;
        QJsonDocument document;
        // A file over 1 MiB counts as unreadable and is never opened.
        if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
            faults.append(QStringLiteral("cannot read the file"));
        else
            document = QJsonDocument::fromJson(file.readAll(), &error);
        // After a failed read only that one fault is reported; a parse failure leaves a null
        // document, whose object() is empty, so every later key keeps its default.
        if (faults.isEmpty() && !document.isObject())
            faults.append(QStringLiteral("not a JSON object"));
        const QJsonObject root = document.object();
        // A non-array "allow" converts to an empty array, so this loop adds nothing and the check
        // below reports it; each bad entry is quoted as compact JSON.
        for (const QJsonValue &entry : root.value(QStringLiteral("allow")).toArray()) {
            Cidr range;
            if (entry.isString() && Cidr::parse(entry.toString().toStdString(), &range))
                settings.allow.push_back(range);
            else
                faults.append(
                    QStringLiteral("\"allow\": %1 is not an address range such as 192.168.1.0/24")
                        .arg(QString::fromUtf8(QJsonDocument(QJsonArray{entry}).toJson(QJsonDocument::Compact))));
        }
        if (root.contains(QStringLiteral("allow")) && !root.value(QStringLiteral("allow")).isArray())
            faults.append(QStringLiteral("\"allow\" must be a list of address ranges"));
        // Reused for every key, and only written when readPositive returns true.
        std::int64_t value = 0;
        if (readPositive(root, "max_connections", kMaxConnections, &value, &faults))
            settings.maxConnections = static_cast<int>(value);
        if (readPositive(root, "max_connections_per_peer", kMaxConnections, &value, &faults))
            settings.maxConnectionsPerPeer = static_cast<int>(value);
        if (readPositive(root, "idle_tunnel_seconds", kMaxIdleTunnelSeconds, &value, &faults))
            settings.idleTunnelSeconds = static_cast<int>(value);
        // At most 3600 seconds, so the 3,600,000 milliseconds fit an int.
        if (readPositive(root, "head_timeout_seconds", kMaxHeadTimeoutSeconds, &value, &faults))
            settings.headTimeoutMs = static_cast<int>(value * 1000);
        if (readPositive(root, "descriptor_retry_seconds", kMaxDescriptorRetrySeconds, &value, &faults))
            settings.descriptorRetry = std::chrono::seconds(value);
        // Unlike the keys above, an out-of-range port is not clamped; it is a fault and 7777
        // stays.
        if (root.contains(QStringLiteral("gateway_port"))) {
            const QJsonValue port = root.value(QStringLiteral("gateway_port"));
            const double number = port.toDouble(-1);
            if (port.isDouble() && number >= 1 && number <= 65535 && number == std::floor(number))
                settings.gatewayPort = static_cast<int>(number);
            else
                faults.append(QStringLiteral("\"gateway_port\" must be a port from 1 to 65535"));
        }
    }
    // A missing file leaves faults empty, so problems becomes an empty string.
    if (problems)
        *problems = faults.join(QStringLiteral("; "));
    return settings;
}
