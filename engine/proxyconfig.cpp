/*
 * Reads configuration records from JSON into ProxyConfig and writes them back. apply takes the
 * fields a client may send, each optional, then picks the pool host and checks the merged values;
 * applyStored runs apply on a stored record and then also reads the port, the session and any
 * unknown keys. toRecord gives the client's view, and toStored lays it over the unknown keys,
 * drops proxy_url and adds session. Every refusal goes through refuse, which fills a Refusal with
 * a reason and a message and returns false.
 */
#include "proxyconfig.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

const char *const ProxyConfig::kGatewayPort = "7777";
const char *const ProxyConfig::kDefaultPoolHost = "gate.oru-proxy.net";

using RecordField::quoted;
using RecordField::readInt;
using RecordField::refuse;

namespace
{
// An absent key succeeds and leaves out as it was; a present value that is not a string is
// refused.
bool readString(const QJsonObject &record, const QString &key, QString *out, Refusal *error)
{
    if (!record.contains(key))
        return true;
    const QJsonValue value = record.value(key);
    if (!value.isString())
        return refuse(error, Reason::kInvalidRecord, QStringLiteral("%1 must be a text").arg(quoted(key)));
    *out = value.toString();
    return true;
}

// The optional form: an absent key succeeds and leaves out unchanged.
bool readInt(const QJsonObject &record, const QString &key, int *out, Refusal *error)
{
    return !record.contains(key) || readInt(record.value(key), key, out, error);
}

// The host part of "host", "host:port" or "scheme://host:port/path".
QString hostOf(QString url)
{
    const int scheme = url.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        url = url.mid(scheme + 3);
    url = url.section(QLatin1Char('/'), 0, 0);
    const int colon = url.lastIndexOf(QLatin1Char(':'));
    return colon >= 0 ? url.left(colon) : url;
}

// Keys this code reads or writes itself; any other key of a stored record is kept in extra and
// written back by toStored.
const QStringList &knownKeys()
{
    static const QStringList keys{QStringLiteral("index"), QStringLiteral("name"), QStringLiteral("zone"),
        QStringLiteral("country"), QStringLiteral("state"), QStringLiteral("city"), QStringLiteral("asn"),
        QStringLiteral("session_time"), QStringLiteral("ip_type"), QStringLiteral("multiply"), QStringLiteral("port"),
        QStringLiteral("proxy_url"), QStringLiteral("proxy_server_region"), QStringLiteral("session")};
    return keys;
}

// The pool host: "proxy_server_region", else the host of "proxy_url", else what the configuration had, else the
// default.
void choosePoolHost(QString region, QString url, ProxyConfig *cfg)
{
    region = region.trimmed();
    url = hostOf(url.trimmed());
    // When both are empty the configuration keeps its current host, and only a host that is still
    // empty gets the default.
    if (!region.isEmpty())
        cfg->poolHost = region;
    else if (!url.isEmpty())
        cfg->poolHost = url;
    if (cfg->poolHost.isEmpty())
        cfg->poolHost = QString::fromLatin1(ProxyConfig::kDefaultPoolHost);
}

bool checkValues(ProxyConfig *cfg, Refusal *error)
{
    if (cfg->zone != QLatin1String("oru") && cfg->zone != QLatin1String("isp"))
        return refuse(error, Reason::kInvalidZone,
            QStringLiteral("\"zone\" must be \"oru\" or \"isp\", not %1").arg(quoted(cfg->zone)));
    if (cfg->ipType != 1 && cfg->ipType != 2)
        return refuse(error, Reason::kInvalidSessionType,
            QStringLiteral("\"ip_type\" must be 1 (rotating) or 2 (sticky), not %1").arg(cfg->ipType));
    // Whatever session_time was sent or stored, a rotating configuration ends with 0, so a switch
    // to ip_type 1 discards it.
    if (cfg->ipType == 1) {
        cfg->sessionTime = 0; // a rotating session has no length
    } else if (cfg->sessionTime < 1 || cfg->sessionTime > ProxyConfig::kMaxSessionMinutes) {
        return refuse(error, Reason::kInvalidSessionTime,
            QStringLiteral("\"session_time\" must be from 1 to %1 minutes for a sticky session, not %2")
                .arg(ProxyConfig::kMaxSessionMinutes)
                .arg(cfg->sessionTime));
    }
    if (cfg->multiply < 1 || cfg->multiply > ProxyConfig::kMaxMultiply)
        return refuse(error, Reason::kInvalidPortCount,
            QStringLiteral("\"multiply\" must be from 1 to %1 ports, not %2")
                .arg(ProxyConfig::kMaxMultiply)
                .arg(cfg->multiply));
    // Letters, digits, dot, underscore and hyphen only, 1 to 253 of them, so a host with a port, a
    // scheme or a path is refused.
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9._-]{1,253}$"));
    if (!hostName.match(cfg->poolHost).hasMatch())
        return refuse(error, Reason::kInvalidRegion,
            QStringLiteral("\"proxy_server_region\" must be a host name, not %1").arg(quoted(cfg->poolHost)));
    return true;
}
} // namespace

QString RecordField::quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool RecordField::refuse(Refusal *error, const char *reason, const QString &msg)
{
    *error = Refusal{reason, msg};
    return false;
}

bool RecordField::readInt(const QJsonValue &value, const QString &key, int *out, Refusal *error)
{
    const double number = value.toDouble();
    // Qt holds every JSON number as a double, so the checks are made on it: 3.0 gives 3, while
    // 2.5, 3e10 or a string is refused.
    if (!value.isDouble() || number != std::floor(number) || number < INT_MIN || number > INT_MAX)
        return refuse(error, Reason::kInvalidRecord, QStringLiteral("%1 must be a whole number").arg(quoted(key)));
    *out = static_cast<int>(number);
    return true;
}

bool RecordField::parseObject(const QString &text, const QString &what, QJsonObject *object, Refusal *error)
{
    // A null string stands for a parameter that was not given, and is refused as missing rather
    // than as bad JSON.
    if (text.isNull())
        return refuse(error, Reason::kMissingParameter, QStringLiteral("missing parameter %1").arg(quoted(what)));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return refuse(error, Reason::kInvalidJson,
            QStringLiteral("%1 is not valid JSON: %2 at offset %3")
                .arg(quoted(what), parseError.errorString())
                .arg(parseError.offset));
    if (!document.isObject())
        return refuse(error, Reason::kInvalidJson, QStringLiteral("%1 must be a JSON object").arg(quoted(what)));
    *object = document.object();
    return true;
}

bool ProxyConfig::apply(const QJsonObject &record, Refusal *error)
{
    QString newZone, region, url;
    int ignoredPort = 0;
    // Fields are read in order straight into the configuration; after the first refusal the rest
    // are not read.
    if (!readString(record, QStringLiteral("name"), &name, error)
        || !readString(record, QStringLiteral("zone"), &newZone, error)
        || !readString(record, QStringLiteral("country"), &country, error)
        || !readString(record, QStringLiteral("state"), &state, error)
        || !readString(record, QStringLiteral("city"), &city, error)
        || !readString(record, QStringLiteral("asn"), &asn, error)
        || !readString(record, QStringLiteral("proxy_server_region"), &region, error)
        || !readString(record, QStringLiteral("proxy_url"), &url, error)
        || !readInt(record, QStringLiteral("session_time"), &sessionTime, error)
        || !readInt(record, QStringLiteral("ip_type"), &ipType, error)
        || !readInt(record, QStringLiteral("multiply"), &multiply, error)
        || !readInt(record, QStringLiteral("port"), &ignoredPort, error)) // assigned here; only its type is checked
        return false;
    // An empty or absent zone keeps the current one, which checkValues then judges.
    if (!newZone.isEmpty())
        zone = newZone;
    choosePoolHost(region, url, this);
    // Checked last, on the merged values, so a record that sends only ip_type 2 is judged with the
    // session_time the configuration already has.
    return checkValues(this, error);
}

bool ProxyConfig::storedIndex(const QJsonObject &stored, int *index)
{
    Refusal ignored;
    // A missing index reads as an undefined value and fails readInt, as does one outside 1 to
    // kMaxIndex.
    return readInt(stored.value(QStringLiteral("index")), QStringLiteral("index"), index, &ignored) && *index >= 1
        && *index <= kMaxIndex;
}

bool ProxyConfig::applyStored(const QJsonObject &stored, QString *problem)
{
    Refusal refusal;
    // port is required here, since the value of a missing key is not a number and readInt refuses
    // it; session is optional and keeps its current value when absent.
    if (!apply(stored, &refusal)
        || !readInt(stored.value(QStringLiteral("port")), QStringLiteral("port"), &port, &refusal)
        || !readInt(stored, QStringLiteral("session"), &session, &refusal)) {
        *problem = refusal.msg;
        return false;
    }
    // multiply is at most kMaxMultiply here, so the sum cannot overflow once the port is in range.
    if (port < 1 || port > kLastPort || lastPort() > kLastPort) {
        *problem = QStringLiteral("the ports %1 to %2 are outside 1 to %3")
                       .arg(port)
                       .arg(qint64(port) + multiply - 1)
                       .arg(kLastPort);
        return false;
    }
    if (session < 1) {
        *problem = QStringLiteral("\"session\" must be at least 1, not %1").arg(session);
        return false;
    }
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // Only keys outside knownKeys reach extra.
        if (!knownKeys().contains(it.key()))
            extra.insert(it.key(), it.value());
    }
    return true;
}

QJsonObject ProxyConfig::toRecord() const
{
    // proxy_url is rebuilt from poolHost and the gateway port, so pool host h goes out as h:7777;
    // session is not part of this view.
    return QJsonObject{
        {QStringLiteral("index"), index},
        {QStringLiteral("name"), name},
        {QStringLiteral("zone"), zone},
        {QStringLiteral("country"), country},
        {QStringLiteral("state"), state},
        {QStringLiteral("city"), city},
        {QStringLiteral("asn"), asn},
        {QStringLiteral("session_time"), sessionTime},
        {QStringLiteral("ip_type"), ipType},
        {QStringLiteral("multiply"), multiply},
        {QStringLiteral("port"), port},
        {QStringLiteral("proxy_url"), poolHost + QLatin1Char(':') + QLatin1String(kGatewayPort)},
        {QStringLiteral("proxy_server_region"), poolHost},
    };
}

QJsonObject ProxyConfig::toStored() const
{
    // Unknown keys first, then the record's, so for any key in both the record's value is kept.
    QJsonObject stored = extra;
    const QJsonObject record = toRecord();
    for (auto it = record.begin(); it != record.end(); ++it)
        stored.insert(it.key(), it.value());
    // proxy_url is left out since proxy_server_region, which the reader prefers, already holds the
    // same host.
    stored.remove(QStringLiteral("proxy_url"));
    // session is kept in storage but not in the record that clients see.
    stored.insert(QStringLiteral("session"), session);
    return stored;
}
