#include "enginesettings.h"
#include "proxystore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace
{
bool readPositive(const QJsonObject &root, const char *key, int *out, QStringList *faults)
{
    if (!root.contains(QLatin1String(key)))
        return true;
    const QJsonValue value = root.value(QLatin1String(key));
    const double number = value.toDouble(-1);
    if (!value.isDouble() || number < 1 || number > 1e9 || number != static_cast<int>(number)) {
        faults->append(QStringLiteral("\"%1\" must be a positive whole number").arg(QLatin1String(key)));
        return false;
    }
    *out = static_cast<int>(number);
    return true;
}
} // namespace

int EngineSettings::perPeerLimit() const
{
    if (maxConnectionsPerPeer > 0)
        return maxConnectionsPerPeer;
    return maxConnections < 4 ? maxConnections : maxConnections * 3 / 4;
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
        if (file.size() > 1024 * 1024 || !file.open(QIODevice::ReadOnly))
            faults.append(QStringLiteral("cannot read the file"));
        else
            document = QJsonDocument::fromJson(file.readAll(), &error);
        if (faults.isEmpty() && !document.isObject())
            faults.append(QStringLiteral("not a JSON object"));
        const QJsonObject root = document.object();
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
        readPositive(root, "max_connections", &settings.maxConnections, &faults);
        readPositive(root, "max_connections_per_peer", &settings.maxConnectionsPerPeer, &faults);
        readPositive(root, "idle_tunnel_seconds", &settings.idleTunnelSeconds, &faults);
        int gatewayPort = settings.gatewayPort;
        if (readPositive(root, "gateway_port", &gatewayPort, &faults)) {
            if (gatewayPort <= 65535)
                settings.gatewayPort = gatewayPort;
            else
                faults.append(QStringLiteral("\"gateway_port\" must be a port from 1 to 65535"));
        }
        int headSeconds = 0;
        if (readPositive(root, "head_timeout_seconds", &headSeconds, &faults) && headSeconds > 0)
            settings.headTimeoutMs = headSeconds * 1000;
    }
    if (problems)
        *problems = faults.join(QStringLiteral("; "));
    return settings;
}
