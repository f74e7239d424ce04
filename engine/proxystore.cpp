#include "proxystore.h"
#include "portprobe.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <climits>
#include <cmath>

const char *const ProxyStore::kGatewayPort = "7777";
const char *const ProxyStore::kDefaultPoolHost = "gate.oru-proxy.net";

namespace
{
constexpr int kLastPort = 65535;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool readString(const QJsonObject &record, const QString &key, QString *out, QString *error)
{
    if (!record.contains(key))
        return true;
    const QJsonValue value = record.value(key);
    if (!value.isString()) {
        *error = QStringLiteral("%1 must be a text").arg(quoted(key));
        return false;
    }
    *out = value.toString();
    return true;
}

bool readInt(const QJsonValue &value, const QString &key, int *out, QString *error)
{
    const double number = value.toDouble();
    if (!value.isDouble() || number != std::floor(number) || number < INT_MIN || number > INT_MAX) {
        *error = QStringLiteral("%1 must be a whole number").arg(quoted(key));
        return false;
    }
    *out = static_cast<int>(number);
    return true;
}

bool readInt(const QJsonObject &record, const QString &key, int *out, QString *error)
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

// Lays the keys present in the record over cfg (defaults for a new configuration, the current values for a
// change) and checks the result. Empty "zone" and empty pool fields keep what cfg has.
bool applyRecord(const QJsonObject &record, ProxyConfig *cfg, QString *error)
{
    QString zone, region, url;
    int port = 0;
    if (!readString(record, QStringLiteral("name"), &cfg->name, error)
        || !readString(record, QStringLiteral("zone"), &zone, error)
        || !readString(record, QStringLiteral("country"), &cfg->country, error)
        || !readString(record, QStringLiteral("state"), &cfg->state, error)
        || !readString(record, QStringLiteral("city"), &cfg->city, error)
        || !readString(record, QStringLiteral("asn"), &cfg->asn, error)
        || !readString(record, QStringLiteral("proxy_server_region"), &region, error)
        || !readString(record, QStringLiteral("proxy_url"), &url, error)
        || !readInt(record, QStringLiteral("session_time"), &cfg->sessionTime, error)
        || !readInt(record, QStringLiteral("ip_type"), &cfg->ipType, error)
        || !readInt(record, QStringLiteral("multiply"), &cfg->multiply, error)
        || !readInt(record, QStringLiteral("port"), &port, error)) // assigned here; only its type is checked
        return false;
    if (!zone.isEmpty())
        cfg->zone = zone;
    region = region.trimmed();
    url = hostOf(url.trimmed());
    if (!region.isEmpty())
        cfg->poolHost = region;
    else if (!url.isEmpty())
        cfg->poolHost = url;
    if (cfg->poolHost.isEmpty())
        cfg->poolHost = QString::fromLatin1(ProxyStore::kDefaultPoolHost);

    if (cfg->zone != QLatin1String("oru") && cfg->zone != QLatin1String("isp")) {
        *error = QStringLiteral("\"zone\" must be \"oru\" or \"isp\", not %1").arg(quoted(cfg->zone));
        return false;
    }
    if (cfg->ipType != 1 && cfg->ipType != 2) {
        *error = QStringLiteral("\"ip_type\" must be 1 (rotating) or 2 (sticky), not %1").arg(cfg->ipType);
        return false;
    }
    if (cfg->ipType == 1) {
        cfg->sessionTime = 0; // a rotating session has no length
    } else if (cfg->sessionTime < 1 || cfg->sessionTime > ProxyStore::kMaxSessionMinutes) {
        *error = QStringLiteral("\"session_time\" must be from 1 to %1 minutes for a sticky session, not %2")
                     .arg(ProxyStore::kMaxSessionMinutes)
                     .arg(cfg->sessionTime);
        return false;
    }
    if (cfg->multiply < 1 || cfg->multiply > ProxyStore::kMaxMultiply) {
        *error = QStringLiteral("\"multiply\" must be from 1 to %1 ports, not %2")
                     .arg(ProxyStore::kMaxMultiply)
                     .arg(cfg->multiply);
        return false;
    }
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9._-]{1,253}$"));
    if (!hostName.match(cfg->poolHost).hasMatch()) {
        *error = QStringLiteral("\"proxy_server_region\" must be a host name, not %1").arg(quoted(cfg->poolHost));
        return false;
    }
    return true;
}

bool parseObject(const QString &text, const QString &what, QJsonObject *object, QString *error)
{
    if (text.isNull()) {
        *error = QStringLiteral("missing parameter %1").arg(quoted(what));
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("%1 is not valid JSON: %2 at offset %3")
                     .arg(quoted(what), parseError.errorString())
                     .arg(parseError.offset);
        return false;
    }
    if (!document.isObject()) {
        *error = QStringLiteral("%1 must be a JSON object").arg(quoted(what));
        return false;
    }
    *object = document.object();
    return true;
}

QString noSuchIndex(const QList<int> &indexes)
{
    QStringList texts;
    for (int index : indexes)
        texts << QString::number(index);
    return QStringLiteral("no proxy configuration with index %1").arg(texts.join(QStringLiteral(", ")));
}

QString noPortsFor(int count)
{
    return QStringLiteral("no run of %1 free consecutive local ports from %2 to %3")
        .arg(count)
        .arg(ProxyStore::kBasePort)
        .arg(kLastPort);
}
} // namespace

QJsonObject ProxyConfig::toRecord() const
{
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
        {QStringLiteral("proxy_url"), poolHost + QLatin1Char(':') + QLatin1String(ProxyStore::kGatewayPort)},
        {QStringLiteral("proxy_server_region"), poolHost},
    };
}

QJsonObject ProxyConfig::toStored() const
{
    QJsonObject stored = toRecord();
    stored.remove(QStringLiteral("proxy_url"));
    stored.insert(QStringLiteral("session"), session);
    return stored;
}

StoreResult StoreResult::success(const QJsonValue &data, const QString &msg)
{
    return StoreResult{true, msg, data};
}

StoreResult StoreResult::failure(const QString &msg)
{
    return StoreResult{false, msg, QJsonValue()};
}

ProxyStore::ProxyStore(const QString &user)
    : path(storageDir() + QLatin1Char('/') + fileNameFor(user))
{
}

QString ProxyStore::storageDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/oru-engine");
}

QString ProxyStore::fileNameFor(const QString &user)
{
    // A hash keeps any user name (slashes, dots, non-ASCII) out of the path.
    return QString::fromLatin1(QCryptographicHash::hash(user.toUtf8(), QCryptographicHash::Sha256).toHex())
        + QStringLiteral(".json");
}

bool ProxyStore::load(QString *error)
{
    configs.clear();
    nextIndex = 1;
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    file.close();
    if (!document.isObject()) {
        // Keep the unreadable file aside rather than overwrite it with the next change.
        const QString aside = path + QStringLiteral(".unreadable");
        QFile::remove(aside);
        QFile::rename(path, aside);
        qWarning() << "engine account file unreadable, moved to" << aside;
        return true;
    }
    const QJsonObject root = document.object();
    QSet<int> seen;
    int maxIndex = 0;
    for (const QJsonValue &value : root.value(QStringLiteral("proxies")).toArray()) {
        const QJsonObject stored = value.toObject();
        ProxyConfig cfg;
        QString problem;
        const bool valid = applyRecord(stored, &cfg, &problem)
            && readInt(stored.value(QStringLiteral("index")), QStringLiteral("index"), &cfg.index, &problem)
            && readInt(stored.value(QStringLiteral("port")), QStringLiteral("port"), &cfg.port, &problem)
            && readInt(stored, QStringLiteral("session"), &cfg.session, &problem);
        if (!valid || cfg.index < 1 || seen.contains(cfg.index) || cfg.port < 1 || cfg.lastPort() > kLastPort) {
            qWarning() << "engine skipped a stored configuration:" << problem << stored;
            continue;
        }
        seen.insert(cfg.index);
        maxIndex = qMax(maxIndex, cfg.index);
        configs.append(cfg);
    }
    nextIndex = qMax(root.value(QStringLiteral("next_index")).toInt(1), maxIndex + 1);
    return true;
}

bool ProxyStore::save(const QVector<ProxyConfig> &newConfigs, int newNextIndex, QString *error) const
{
    const QString dir = storageDir();
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QJsonArray stored;
    for (const ProxyConfig &cfg : newConfigs)
        stored.append(cfg.toStored());
    const QJsonObject root{{QStringLiteral("next_index"), newNextIndex}, {QStringLiteral("proxies"), stored}};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

StoreResult ProxyStore::commit(
    const QVector<ProxyConfig> &newConfigs, int newNextIndex, const QJsonValue &data, const QString &msg)
{
    QString error;
    if (!save(newConfigs, newNextIndex, &error))
        return StoreResult::failure(QStringLiteral("the configurations could not be saved: ") + error);
    configs = newConfigs;
    nextIndex = newNextIndex;
    return StoreResult::success(data, msg);
}

QJsonArray ProxyStore::records() const
{
    QJsonArray records;
    for (const ProxyConfig &cfg : configs)
        records.append(cfg.toRecord());
    return records;
}

int ProxyStore::find(int index) const
{
    for (int i = 0; i < configs.size(); ++i) {
        if (configs.at(i).index == index)
            return i;
    }
    return -1;
}

bool ProxyStore::parseIndex(const QString &text, int *index, QString *error) const
{
    if (text.isNull()) {
        *error = QStringLiteral("missing parameter \"index\"");
        return false;
    }
    bool ok = false;
    *index = text.trimmed().toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("\"index\" must be a whole number, not %1").arg(quoted(text));
        return false;
    }
    if (find(*index) < 0) {
        *error = noSuchIndex({*index});
        return false;
    }
    return true;
}

QVector<ProxyStore::Range> ProxyStore::rangesOf(const QVector<ProxyConfig> &list, int skipPosition)
{
    QVector<Range> ranges;
    for (int i = 0; i < list.size(); ++i) {
        if (i != skipPosition)
            ranges.append({list.at(i).port, list.at(i).lastPort()});
    }
    return ranges;
}

int ProxyStore::allocateRun(int count, const QVector<Range> &taken)
{
    int start = kBasePort;
    while (start + count - 1 <= kLastPort) {
        const int last = start + count - 1;
        bool moved = false;
        for (const Range &range : taken) {
            if (start <= range.last && range.first <= last) {
                start = range.last + 1;
                moved = true;
                break;
            }
        }
        if (moved)
            continue;
        int port = start;
        while (port <= last && PortProbe::isFree(port))
            ++port;
        if (port > last)
            return start;
        start = port + 1;
    }
    return -1;
}

bool ProxyStore::canKeepRun(const ProxyConfig &old, int count, const QVector<Range> &taken)
{
    if (old.port < 1)
        return false;
    const int last = old.port + count - 1;
    if (last > kLastPort)
        return false;
    for (const Range &range : taken) {
        if (old.port <= range.last && range.first <= last)
            return false;
    }
    // Ports of the configuration's own run are its own already; only the added ones are probed.
    for (int port = old.lastPort() + 1; port <= last; ++port) {
        if (!PortProbe::isFree(port))
            return false;
    }
    return true;
}

StoreResult ProxyStore::add(const QString &configText)
{
    QJsonObject record;
    QString error;
    ProxyConfig cfg;
    if (!parseObject(configText, QStringLiteral("config"), &record, &error) || !applyRecord(record, &cfg, &error))
        return StoreResult::failure(error);
    cfg.port = allocateRun(cfg.multiply, rangesOf(configs));
    if (cfg.port < 0)
        return StoreResult::failure(noPortsFor(cfg.multiply));
    cfg.index = nextIndex;
    QVector<ProxyConfig> updated = configs;
    updated.append(cfg);
    return commit(updated, nextIndex + 1, cfg.toRecord());
}

StoreResult ProxyStore::change(const QString &configText)
{
    QJsonObject record;
    QString error;
    if (!parseObject(configText, QStringLiteral("config"), &record, &error))
        return StoreResult::failure(error);
    if (!record.contains(QStringLiteral("index")))
        return StoreResult::failure(QStringLiteral("missing \"index\" in \"config\""));
    int index = 0;
    if (!readInt(record.value(QStringLiteral("index")), QStringLiteral("index"), &index, &error))
        return StoreResult::failure(error);
    const int position = find(index);
    if (position < 0)
        return StoreResult::failure(noSuchIndex({index}));
    const ProxyConfig old = configs.at(position);
    ProxyConfig cfg = old;
    if (!applyRecord(record, &cfg, &error))
        return StoreResult::failure(error);
    const QVector<Range> others = rangesOf(configs, position);
    if (!canKeepRun(old, cfg.multiply, others)) {
        cfg.port = allocateRun(cfg.multiply, others);
        if (cfg.port < 0)
            return StoreResult::failure(noPortsFor(cfg.multiply));
    }
    QVector<ProxyConfig> updated = configs;
    updated[position] = cfg;
    return commit(updated, nextIndex, cfg.toRecord());
}

StoreResult ProxyStore::remove(const QString &indexText)
{
    if (indexText.isNull())
        return StoreResult::failure(QStringLiteral("missing parameter \"index\""));
    QList<int> indexes;
    const QString text = indexText.trimmed();
    if (text.startsWith(QLatin1Char('['))) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (!document.isArray())
            return StoreResult::failure(
                QStringLiteral("\"index\" must be a number or a JSON array of numbers, not %1").arg(quoted(text)));
        for (const QJsonValue &value : document.array()) {
            int index = 0;
            QString error;
            if (!readInt(value, QStringLiteral("index"), &index, &error))
                return StoreResult::failure(QStringLiteral("every entry of \"index\" must be a whole number"));
            indexes.append(index);
        }
        if (indexes.isEmpty())
            return StoreResult::failure(QStringLiteral("\"index\" lists no configuration"));
    } else {
        bool ok = false;
        indexes.append(text.toInt(&ok));
        if (!ok)
            return StoreResult::failure(
                QStringLiteral("\"index\" must be a number or a JSON array of numbers, not %1").arg(quoted(text)));
    }
    QList<int> unknown;
    for (int index : indexes) {
        if (find(index) < 0 && !unknown.contains(index))
            unknown.append(index);
    }
    if (!unknown.isEmpty())
        return StoreResult::failure(noSuchIndex(unknown));
    QVector<ProxyConfig> updated;
    QJsonArray removed;
    for (const ProxyConfig &cfg : configs) {
        if (indexes.contains(cfg.index))
            removed.append(cfg.index);
        else
            updated.append(cfg);
    }
    return commit(updated, nextIndex, QJsonObject{{QStringLiteral("index"), removed}});
}

StoreResult ProxyStore::changeSession(const QString &indexText)
{
    int index = 0;
    QString error;
    if (!parseIndex(indexText, &index, &error))
        return StoreResult::failure(error);
    QVector<ProxyConfig> updated = configs;
    ProxyConfig &cfg = updated[find(index)];
    ++cfg.session;
    return commit(
        updated, nextIndex, QJsonObject{{QStringLiteral("index"), index}, {QStringLiteral("session"), cfg.session}});
}

StoreResult ProxyStore::extract(const QString &indexText, const QString &host) const
{
    int index = 0;
    QString error;
    if (!parseIndex(indexText, &index, &error))
        return StoreResult::failure(error);
    const ProxyConfig &cfg = configs.at(find(index));
    QJsonArray lines;
    for (int port = cfg.port; port <= cfg.lastPort(); ++port)
        lines.append(host + QLatin1Char(':') + QString::number(port));
    const QJsonObject data{{QStringLiteral("index"), index}, {QStringLiteral("proxies"), lines}};
    return StoreResult::success(data, QStringLiteral("%1 proxies of configuration %2").arg(lines.size()).arg(index));
}

StoreResult ProxyStore::replaceAll(const QString &documentText)
{
    QJsonObject root;
    QString error;
    if (!parseObject(documentText, QStringLiteral("config"), &root, &error))
        return StoreResult::failure(error);
    // The application sends its whole document, the records inside "contact"; a bare {"proxies": […]} is
    // accepted too.
    QJsonObject holder = root;
    if (root.contains(QStringLiteral("contact"))) {
        if (!root.value(QStringLiteral("contact")).isObject())
            return StoreResult::failure(QStringLiteral("\"contact\" must be a JSON object"));
        holder = root.value(QStringLiteral("contact")).toObject();
    }
    if (!holder.value(QStringLiteral("proxies")).isArray())
        return StoreResult::failure(QStringLiteral("\"config\" has no \"proxies\" array"));
    const QJsonArray records = holder.value(QStringLiteral("proxies")).toArray();

    QVector<ProxyConfig> updated;
    QVector<int> oldPosition; // position in configs of a record that keeps its index, else -1
    QSet<int> keptIndexes;
    for (int i = 0; i < records.size(); ++i) {
        const QString where = QStringLiteral("proxies[%1]: ").arg(i);
        if (!records.at(i).isObject())
            return StoreResult::failure(where + QStringLiteral("must be a JSON object"));
        const QJsonObject record = records.at(i).toObject();
        int position = -1;
        if (record.contains(QStringLiteral("index"))) {
            int index = 0;
            if (!readInt(record.value(QStringLiteral("index")), QStringLiteral("index"), &index, &error))
                return StoreResult::failure(where + error);
            // A known index that is not taken yet stays; an unknown or repeated one gets a new number.
            if (!keptIndexes.contains(index))
                position = find(index);
            if (position >= 0)
                keptIndexes.insert(index);
        }
        ProxyConfig cfg = position >= 0 ? configs.at(position) : ProxyConfig();
        if (!applyRecord(record, &cfg, &error))
            return StoreResult::failure(where + error);
        updated.append(cfg);
        oldPosition.append(position);
    }

    // Runs that stay as they are come first, so that moved and new configurations work around them.
    QVector<Range> taken;
    QVector<bool> placed(updated.size(), false);
    for (int i = 0; i < updated.size(); ++i) {
        if (oldPosition.at(i) >= 0 && updated.at(i).multiply <= configs.at(oldPosition.at(i)).multiply) {
            taken.append({updated.at(i).port, updated.at(i).lastPort()});
            placed[i] = true;
        }
    }
    int newNextIndex = nextIndex;
    for (int i = 0; i < updated.size(); ++i) {
        ProxyConfig &cfg = updated[i];
        if (!placed.at(i)) {
            if (oldPosition.at(i) < 0 || !canKeepRun(configs.at(oldPosition.at(i)), cfg.multiply, taken)) {
                cfg.port = allocateRun(cfg.multiply, taken);
                if (cfg.port < 0)
                    return StoreResult::failure(QStringLiteral("proxies[%1]: ").arg(i) + noPortsFor(cfg.multiply));
            }
            taken.append({cfg.port, cfg.lastPort()});
        }
        if (oldPosition.at(i) < 0) {
            cfg.index = newNextIndex++;
            cfg.session = 1;
        }
    }
    QJsonArray result;
    for (const ProxyConfig &cfg : updated)
        result.append(cfg.toRecord());
    return commit(updated, newNextIndex,
        QJsonObject{{QStringLiteral("contact"), QJsonObject{{QStringLiteral("proxies"), result}}}});
}
