#include "proxystore.h"
#include "checkedsave.h"
#include "enginelog.h"
#include "portprobe.h"
#include "staletemps.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>

const char *const ProxyStore::kGatewayPort = "7777";
const char *const ProxyStore::kDefaultPoolHost = "gate.oru-proxy.net";
const char *const ProxyStore::kUnusableKey = "unusable";

// The ports taken by runs, as disjoint intervals, so that a free run is found without looking at every
// configuration.
class PortRuns
{
public:
    void add(int first, int last)
    {
        auto it = runs.upper_bound(first);
        if (it != runs.begin() && std::prev(it)->second >= first - 1)
            --it;
        while (it != runs.end() && it->first <= last + 1) {
            first = qMin(first, it->first);
            last = qMax(last, it->second);
            it = runs.erase(it);
        }
        runs.emplace(first, last);
    }

    // The last port of the taken interval that meets [first, last] furthest on, or 0 when none does.
    int blocking(int first, int last) const
    {
        auto it = runs.upper_bound(last);
        if (it == runs.begin())
            return 0;
        --it;
        return it->second >= first ? it->second : 0;
    }

private:
    std::map<int, int> runs; // first port → last port
};

namespace
{
constexpr int kLastPort = ProxyStore::kLastPort;

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

bool refuse(Refusal *error, const char *reason, const QString &msg)
{
    *error = Refusal{reason, msg};
    return false;
}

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

bool readInt(const QJsonValue &value, const QString &key, int *out, Refusal *error)
{
    const double number = value.toDouble();
    if (!value.isDouble() || number != std::floor(number) || number < INT_MIN || number > INT_MAX)
        return refuse(error, Reason::kInvalidRecord, QStringLiteral("%1 must be a whole number").arg(quoted(key)));
    *out = static_cast<int>(number);
    return true;
}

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

const QStringList &knownKeys()
{
    static const QStringList keys{QStringLiteral("index"), QStringLiteral("name"), QStringLiteral("zone"),
        QStringLiteral("country"), QStringLiteral("state"), QStringLiteral("city"), QStringLiteral("asn"),
        QStringLiteral("session_time"), QStringLiteral("ip_type"), QStringLiteral("multiply"), QStringLiteral("port"),
        QStringLiteral("proxy_url"), QStringLiteral("proxy_server_region"), QStringLiteral("session")};
    return keys;
}

// Lays the keys present in the record over cfg (defaults for a new configuration, the current values for a
// change) and checks the result. Empty "zone" and empty pool fields keep what cfg has.
bool applyRecord(const QJsonObject &record, ProxyConfig *cfg, Refusal *error)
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

    if (cfg->zone != QLatin1String("oru") && cfg->zone != QLatin1String("isp"))
        return refuse(error, Reason::kInvalidZone,
            QStringLiteral("\"zone\" must be \"oru\" or \"isp\", not %1").arg(quoted(cfg->zone)));
    if (cfg->ipType != 1 && cfg->ipType != 2)
        return refuse(error, Reason::kInvalidSessionType,
            QStringLiteral("\"ip_type\" must be 1 (rotating) or 2 (sticky), not %1").arg(cfg->ipType));
    if (cfg->ipType == 1) {
        cfg->sessionTime = 0; // a rotating session has no length
    } else if (cfg->sessionTime < 1 || cfg->sessionTime > ProxyStore::kMaxSessionMinutes) {
        return refuse(error, Reason::kInvalidSessionTime,
            QStringLiteral("\"session_time\" must be from 1 to %1 minutes for a sticky session, not %2")
                .arg(ProxyStore::kMaxSessionMinutes)
                .arg(cfg->sessionTime));
    }
    if (cfg->multiply < 1 || cfg->multiply > ProxyStore::kMaxMultiply)
        return refuse(error, Reason::kInvalidPortCount,
            QStringLiteral("\"multiply\" must be from 1 to %1 ports, not %2")
                .arg(ProxyStore::kMaxMultiply)
                .arg(cfg->multiply));
    static const QRegularExpression hostName(QStringLiteral("^[A-Za-z0-9._-]{1,253}$"));
    if (!hostName.match(cfg->poolHost).hasMatch())
        return refuse(error, Reason::kInvalidRegion,
            QStringLiteral("\"proxy_server_region\" must be a host name, not %1").arg(quoted(cfg->poolHost)));
    return true;
}

bool parseObject(const QString &text, const QString &what, QJsonObject *object, Refusal *error)
{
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

Refusal noSuchIndex(const QList<int> &indexes)
{
    QStringList texts;
    for (int index : indexes)
        texts << QString::number(index);
    return Refusal{Reason::kNoSuchConfiguration,
        QStringLiteral("no proxy configuration with index %1").arg(texts.join(QStringLiteral(", ")))};
}

Refusal noPortsFor(int count, const QString &where = QString())
{
    return Refusal{Reason::kNoFreePorts,
        where
            + QStringLiteral("no run of %1 free consecutive local ports from %2 to %3")
                  .arg(count)
                  .arg(ProxyStore::kBasePort)
                  .arg(kLastPort)};
}

// The first run of count free ports from the base port on: clear of the taken runs and bindable now. Ports found
// held by other programs are noted in busy, so that the allocations of one change probe each of them once.
int allocateRun(int count, const PortRuns &taken, PortRuns *busy)
{
    int start = ProxyStore::kBasePort;
    while (start <= kLastPort - count + 1) {
        const int last = start + count - 1;
        const int end = qMax(taken.blocking(start, last), busy->blocking(start, last));
        if (end) {
            start = end + 1;
            continue;
        }
        int port = start;
        while (port <= last && PortProbe::isFree(port))
            ++port;
        if (port > last)
            return start;
        busy->add(port, port);
        start = port + 1;
    }
    return -1;
}

// Whether a configuration that held [port, port + heldCount - 1] may keep its first port with count ports.
bool canKeepRun(int port, int heldCount, int count, const PortRuns &taken)
{
    if (port < 1 || port > kLastPort || port + count - 1 > kLastPort)
        return false;
    const int last = port + count - 1;
    if (taken.blocking(port, last))
        return false;
    // Ports of the configuration's own run are its own already; only the added ones are probed.
    for (int p = port + qMax(heldCount, 0); p <= last; ++p) {
        if (!PortProbe::isFree(p))
            return false;
    }
    return true;
}

bool readStoredIndex(const QJsonObject &stored, int *index)
{
    Refusal ignored;
    return readInt(stored.value(QStringLiteral("index")), QStringLiteral("index"), index, &ignored) && *index >= 1
        && *index <= ProxyStore::kMaxIndex;
}

// Checks a stored record beyond what a request may send: the values the engine assigned itself.
bool readStored(const QJsonObject &stored, ProxyConfig *cfg, QString *problem)
{
    Refusal refusal;
    if (!applyRecord(stored, cfg, &refusal)
        || !readInt(stored.value(QStringLiteral("port")), QStringLiteral("port"), &cfg->port, &refusal)
        || !readInt(stored, QStringLiteral("session"), &cfg->session, &refusal)) {
        *problem = refusal.msg;
        return false;
    }
    // multiply is at most kMaxMultiply here, so the sum cannot overflow once the port is in range.
    if (cfg->port < 1 || cfg->port > kLastPort || cfg->lastPort() > kLastPort) {
        *problem = QStringLiteral("the ports %1 to %2 are outside 1 to %3")
                       .arg(cfg->port)
                       .arg(qint64(cfg->port) + cfg->multiply - 1)
                       .arg(kLastPort);
        return false;
    }
    if (cfg->session < 1) {
        *problem = QStringLiteral("\"session\" must be at least 1, not %1").arg(cfg->session);
        return false;
    }
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (!knownKeys().contains(it.key()))
            cfg->extra.insert(it.key(), it.value());
    }
    return true;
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
    QJsonObject stored = extra;
    const QJsonObject record = toRecord();
    for (auto it = record.begin(); it != record.end(); ++it)
        stored.insert(it.key(), it.value());
    stored.remove(QStringLiteral("proxy_url"));
    stored.insert(QStringLiteral("session"), session);
    return stored;
}

StoreResult StoreResult::success(const QJsonValue &data, const QString &msg)
{
    return StoreResult{true, msg, data, nullptr};
}

StoreResult StoreResult::failure(const Refusal &refusal)
{
    return StoreResult{false, refusal.msg, QJsonValue(), refusal.reason};
}

StoreResult StoreResult::failure(const char *reason, const QString &msg)
{
    return failure(Refusal{reason, msg});
}

ProxyStore::ProxyStore(const QString &user)
    : path(storageDir() + QLatin1Char('/') + fileNameFor(user))
{
}

ProxyStore ProxyStore::atPath(const QString &filePath)
{
    ProxyStore store;
    store.path = filePath;
    return store;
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
    loadDocument(QByteArray());
    if (const int removed = removeStaleSaveTemps(path))
        qCInfo(lcEngineStore) << "engine: removed" << removed << "temporary files of saves that did not finish";
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();
    QString problem;
    if (parseDocument(content, &problem))
        return true;

    // Kept aside under a name of its own rather than overwritten by the next change; earlier copies stay.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    if (!QFile::rename(path, aside)) {
        *error = QStringLiteral("the stored configurations in %1 cannot be read (%2) and cannot be moved aside")
                     .arg(path, problem);
        return false;
    }
    loadNotice = QStringLiteral("the stored configurations could not be read (%1); the file was kept as %2")
                     .arg(problem, aside);
    qCWarning(lcEngineStore) << "engine:" << loadNotice;
    return true;
}

void ProxyStore::loadDocument(const QByteArray &content)
{
    QString ignored;
    if (!content.isNull())
        parseDocument(content, &ignored);
    else
        parseDocument(QByteArrayLiteral("{\"proxies\":[]}"), &ignored);
}

bool ProxyStore::parseDocument(const QByteArray &content, QString *problem)
{
    configs.clear();
    kept.clear();
    positions.clear();
    nextIndex = 1;
    loadNotice.clear();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *problem = QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return false;
    }
    const QJsonObject root = document.object();
    if (!document.isObject() || !root.value(QStringLiteral("proxies")).isArray()) {
        *problem = QStringLiteral("no \"proxies\" array");
        return false;
    }

    // Every record is kept: those this engine cannot serve stay in the file as they are and are listed
    // with the reason, so that a newer engine or the user can still use them.
    PortRuns taken;
    QSet<int> used;
    QVector<int> needIndex; // positions in kept of records without a usable index of their own
    qint64 maxIndex = 0;
    for (const QJsonValue &value : root.value(QStringLiteral("proxies")).toArray()) {
        const QJsonObject stored = value.toObject();
        int index = 0;
        const bool indexOk = value.isObject() && readStoredIndex(stored, &index) && !used.contains(index);
        if (indexOk) {
            used.insert(index);
            maxIndex = qMax<qint64>(maxIndex, index);
        }
        ProxyConfig cfg;
        QString reason;
        bool valid = value.isObject() && readStored(stored, &cfg, &reason);
        if (!value.isObject()) {
            reason = QStringLiteral("not a JSON object");
        } else if (valid && !indexOk) {
            reason = QStringLiteral("no usable \"index\" of its own");
            valid = false;
        } else if (valid && taken.blocking(cfg.port, cfg.lastPort())) {
            reason
                = QStringLiteral("its ports %1 to %2 overlap another configuration").arg(cfg.port).arg(cfg.lastPort());
            valid = false;
        }
        if (valid) {
            cfg.index = index;
            taken.add(cfg.port, cfg.lastPort());
            configs.append(cfg);
            continue;
        }
        if (!reason.isEmpty())
            qCWarning(lcEngineStore) << "engine keeps a stored configuration it cannot use:" << reason;
        kept.append(Kept{value, indexOk ? index : 0, reason});
        if (!indexOk)
            needIndex.append(kept.size() - 1);
    }
    // A next index out of range or below the stored ones is recomputed: indexes are never handed out twice.
    const QJsonValue storedNext = root.value(QStringLiteral("next_index"));
    int next = 0;
    Refusal ignored;
    if (!readInt(storedNext, QStringLiteral("next_index"), &next, &ignored) || next < 1)
        next = 1;
    nextIndex = static_cast<int>(qMax<qint64>(next, maxIndex + 1));
    // Records without an index of their own get one for the listing, so that they can be deleted or fixed.
    for (int position : needIndex) {
        if (nextIndex > kMaxIndex)
            break;
        kept[position].index = nextIndex++;
    }
    rebuildPositions();
    return true;
}

void ProxyStore::rebuildPositions()
{
    positions.clear();
    positions.reserve(configs.size());
    for (int i = 0; i < configs.size(); ++i)
        positions.insert(configs.at(i).index, i);
}

QByteArray ProxyStore::serialise(
    const QVector<ProxyConfig> &newConfigs, const QVector<Kept> &newKept, int newNextIndex) const
{
    QJsonArray stored;
    for (const ProxyConfig &cfg : newConfigs)
        stored.append(cfg.toStored());
    for (const Kept &entry : newKept)
        stored.append(entry.stored);
    const QJsonObject root{{QStringLiteral("next_index"), newNextIndex}, {QStringLiteral("proxies"), stored}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

Refusal ProxyStore::save(const QVector<ProxyConfig> &newConfigs, const QVector<Kept> &newKept, int newNextIndex) const
{
    const QString dir = QFileInfo(path).absolutePath();
    SaveResult saved;
    if (!QDir().mkpath(dir)) {
        saved.failure = SaveFailure::Other;
        saved.cause = QStringLiteral("cannot create the folder %1").arg(dir);
    } else {
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        saved = saveFileAtomically(
            path, serialise(newConfigs, newKept, newNextIndex), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    if (saved.ok())
        return Refusal();
    static const std::map<SaveFailure, const char *> reasons{{SaveFailure::NoSpace, Reason::kSaveNoSpace},
        {SaveFailure::FileTooLarge, Reason::kSaveFileTooLarge}, {SaveFailure::ReadOnly, Reason::kSaveReadOnly},
        {SaveFailure::NoPermission, Reason::kSaveNoPermission}, {SaveFailure::IoError, Reason::kSaveIoError},
        {SaveFailure::Other, Reason::kSaveFailed}};
    const Refusal refusal{
        reasons.at(saved.failure), QStringLiteral("could not save the proxy configurations: ") + saved.cause};
    qCWarning(lcEngineStore) << "engine:" << refusal.msg << "(" << path << "kept as it was)";
    return refusal;
}

StoreResult ProxyStore::commit(const QVector<ProxyConfig> &newConfigs, const QVector<Kept> &newKept, int newNextIndex,
    const QJsonValue &data, const QString &msg)
{
    if (commitCheck) {
        const Refusal refusal = commitCheck(newConfigs);
        if (!refusal.isEmpty())
            return StoreResult::failure(refusal);
    }
    const Refusal notSaved = save(newConfigs, newKept, newNextIndex);
    if (!notSaved.isEmpty())
        return StoreResult::failure(notSaved);
    configs = newConfigs;
    kept = newKept;
    nextIndex = newNextIndex;
    rebuildPositions();
    return StoreResult::success(data, msg);
}

qint64 ProxyStore::portCount(const QVector<ProxyConfig> &configs)
{
    qint64 ports = 0;
    for (const ProxyConfig &cfg : configs)
        ports += std::max(0, cfg.lastPort() - cfg.port + 1);
    return ports;
}

QJsonArray ProxyStore::records() const
{
    QJsonArray records;
    for (const ProxyConfig &cfg : configs)
        records.append(cfg.toRecord());
    for (const Kept &entry : kept) {
        QJsonObject record = entry.stored.toObject();
        record.insert(QStringLiteral("index"), entry.index);
        record.insert(QLatin1String(kUnusableKey), entry.reason);
        records.append(record);
    }
    return records;
}

int ProxyStore::find(int index) const
{
    return positions.value(index, -1);
}

int ProxyStore::findKept(int index) const
{
    for (int i = 0; i < kept.size(); ++i) {
        if (index >= 1 && kept.at(i).index == index)
            return i;
    }
    return -1;
}

bool ProxyStore::parseIndex(const QString &text, int *index, Refusal *error) const
{
    if (text.isNull())
        return refuse(error, Reason::kMissingParameter, QStringLiteral("missing parameter \"index\""));
    bool ok = false;
    *index = text.trimmed().toInt(&ok);
    if (!ok)
        return refuse(
            error, Reason::kInvalidIndex, QStringLiteral("\"index\" must be a whole number, not %1").arg(quoted(text)));
    if (find(*index) < 0) {
        const int position = findKept(*index);
        *error = position >= 0 ? Refusal{Reason::kUnusableConfiguration,
                     QStringLiteral("configuration %1 cannot be used: %2").arg(*index).arg(kept.at(position).reason)}
                               : noSuchIndex({*index});
        return false;
    }
    return true;
}

PortRuns ProxyStore::takenRuns(int skipPosition) const
{
    PortRuns taken;
    for (int i = 0; i < configs.size(); ++i) {
        if (i != skipPosition)
            taken.add(configs.at(i).port, configs.at(i).lastPort());
    }
    return taken;
}

// A kept record that a request makes valid again becomes an ordinary configuration under its index; it keeps
// its stored ports when they are still free.
ProxyConfig ProxyStore::fromKept(const Kept &entry, const QJsonObject &record, Refusal *error) const
{
    ProxyConfig cfg;
    cfg.port = 0;
    if (!applyRecord(record, &cfg, error))
        cfg.index = -1;
    else
        cfg.index = entry.index;
    int storedPort = 0;
    Refusal ignored;
    if (readInt(entry.stored.toObject().value(QStringLiteral("port")), QStringLiteral("port"), &storedPort, &ignored))
        cfg.port = storedPort;
    return cfg;
}

StoreResult ProxyStore::add(const QString &configText)
{
    QJsonObject record;
    Refusal error;
    ProxyConfig cfg;
    if (!parseObject(configText, QStringLiteral("config"), &record, &error) || !applyRecord(record, &cfg, &error))
        return StoreResult::failure(error);
    if (nextIndex > kMaxIndex)
        return StoreResult::failure(Reason::kNoIndexLeft, QStringLiteral("no index is left for a new configuration"));
    PortRuns busy;
    cfg.port = allocateRun(cfg.multiply, takenRuns(-1), &busy);
    if (cfg.port < 0)
        return StoreResult::failure(noPortsFor(cfg.multiply));
    cfg.index = nextIndex;
    QVector<ProxyConfig> updated = configs;
    updated.append(cfg);
    return commit(updated, kept, nextIndex + 1, cfg.toRecord());
}

StoreResult ProxyStore::change(const QString &configText)
{
    QJsonObject record;
    Refusal error;
    if (!parseObject(configText, QStringLiteral("config"), &record, &error))
        return StoreResult::failure(error);
    if (!record.contains(QStringLiteral("index")))
        return StoreResult::failure(Reason::kMissingParameter, QStringLiteral("missing \"index\" in \"config\""));
    int index = 0;
    if (!readInt(record.value(QStringLiteral("index")), QStringLiteral("index"), &index, &error))
        return StoreResult::failure(error);
    const int position = find(index);
    if (position < 0) {
        const int keptPosition = findKept(index);
        if (keptPosition < 0)
            return StoreResult::failure(noSuchIndex({index}));
        ProxyConfig cfg = fromKept(kept.at(keptPosition), record, &error);
        if (cfg.index < 0)
            return StoreResult::failure(error);
        const PortRuns taken = takenRuns(-1);
        PortRuns busy;
        if (!canKeepRun(cfg.port, 0, cfg.multiply, taken)) {
            cfg.port = allocateRun(cfg.multiply, taken, &busy);
            if (cfg.port < 0)
                return StoreResult::failure(noPortsFor(cfg.multiply));
        }
        QVector<ProxyConfig> updated = configs;
        updated.append(cfg);
        QVector<Kept> updatedKept = kept;
        updatedKept.remove(keptPosition);
        return commit(updated, updatedKept, nextIndex, cfg.toRecord());
    }
    const ProxyConfig old = configs.at(position);
    ProxyConfig cfg = old;
    if (!applyRecord(record, &cfg, &error))
        return StoreResult::failure(error);
    const PortRuns others = takenRuns(position);
    PortRuns busy;
    if (!canKeepRun(old.port, old.multiply, cfg.multiply, others)) {
        cfg.port = allocateRun(cfg.multiply, others, &busy);
        if (cfg.port < 0)
            return StoreResult::failure(noPortsFor(cfg.multiply));
    }
    QVector<ProxyConfig> updated = configs;
    updated[position] = cfg;
    return commit(updated, kept, nextIndex, cfg.toRecord());
}

StoreResult ProxyStore::remove(const QString &indexText)
{
    if (indexText.isNull())
        return StoreResult::failure(Reason::kMissingParameter, QStringLiteral("missing parameter \"index\""));
    QList<int> indexes;
    const QString text = indexText.trimmed();
    if (text.startsWith(QLatin1Char('['))) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (!document.isArray())
            return StoreResult::failure(Reason::kInvalidIndex,
                QStringLiteral("\"index\" must be a number or a JSON array of numbers, not %1").arg(quoted(text)));
        for (const QJsonValue &value : document.array()) {
            int index = 0;
            Refusal error;
            if (!readInt(value, QStringLiteral("index"), &index, &error))
                return StoreResult::failure(
                    Reason::kInvalidIndex, QStringLiteral("every entry of \"index\" must be a whole number"));
            indexes.append(index);
        }
        if (indexes.isEmpty())
            return StoreResult::failure(Reason::kInvalidIndex, QStringLiteral("\"index\" lists no configuration"));
    } else {
        bool ok = false;
        indexes.append(text.toInt(&ok));
        if (!ok)
            return StoreResult::failure(Reason::kInvalidIndex,
                QStringLiteral("\"index\" must be a number or a JSON array of numbers, not %1").arg(quoted(text)));
    }
    QSet<int> keptIndexes;
    for (const Kept &entry : kept)
        keptIndexes.insert(entry.index);
    const QSet<int> wanted(indexes.begin(), indexes.end());
    QList<int> unknown;
    QSet<int> reported;
    for (int index : indexes) {
        if (find(index) < 0 && (index < 1 || !keptIndexes.contains(index)) && !reported.contains(index)) {
            unknown.append(index);
            reported.insert(index);
        }
    }
    if (!unknown.isEmpty())
        return StoreResult::failure(noSuchIndex(unknown));
    QVector<ProxyConfig> updated;
    QJsonArray removed;
    for (const ProxyConfig &cfg : configs) {
        if (wanted.contains(cfg.index))
            removed.append(cfg.index);
        else
            updated.append(cfg);
    }
    QVector<Kept> updatedKept;
    for (const Kept &entry : kept) {
        if (entry.index >= 1 && wanted.contains(entry.index))
            removed.append(entry.index);
        else
            updatedKept.append(entry);
    }
    return commit(updated, updatedKept, nextIndex, QJsonObject{{QStringLiteral("index"), removed}});
}

StoreResult ProxyStore::changeSession(const QString &indexText)
{
    int index = 0;
    Refusal error;
    if (!parseIndex(indexText, &index, &error))
        return StoreResult::failure(error);
    QVector<ProxyConfig> updated = configs;
    ProxyConfig &cfg = updated[find(index)];
    if (cfg.session == INT_MAX)
        cfg.session = 0; // wraps to 1 below: only a change of number matters
    ++cfg.session;
    return commit(updated, kept, nextIndex,
        QJsonObject{{QStringLiteral("index"), index}, {QStringLiteral("session"), cfg.session}});
}

StoreResult ProxyStore::extract(const QString &indexText, const QString &host) const
{
    int index = 0;
    Refusal error;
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
    Refusal error;
    if (!parseObject(documentText, QStringLiteral("config"), &root, &error))
        return StoreResult::failure(error);
    // The application sends its whole document, the records inside "contact"; a bare {"proxies": […]} is
    // accepted too.
    QJsonObject holder = root;
    if (root.contains(QStringLiteral("contact"))) {
        if (!root.value(QStringLiteral("contact")).isObject())
            return StoreResult::failure(Reason::kInvalidRecord, QStringLiteral("\"contact\" must be a JSON object"));
        holder = root.value(QStringLiteral("contact")).toObject();
    }
    if (!holder.value(QStringLiteral("proxies")).isArray())
        return StoreResult::failure(Reason::kInvalidRecord, QStringLiteral("\"config\" has no \"proxies\" array"));
    const QJsonArray records = holder.value(QStringLiteral("proxies")).toArray();

    QHash<int, int> keptPositions;
    for (int i = 0; i < kept.size(); ++i) {
        if (kept.at(i).index >= 1)
            keptPositions.insert(kept.at(i).index, i);
    }
    QVector<ProxyConfig> updated;
    QVector<int> oldPosition; // position in configs of a record that keeps its index, else -1
    QVector<int> heldCount; // ports the record already holds from its first port on
    QVector<Kept> updatedKept;
    QSet<int> keptIndexes;
    updated.reserve(records.size());
    oldPosition.reserve(records.size());
    heldCount.reserve(records.size());
    for (int i = 0; i < records.size(); ++i) {
        const QString where = QStringLiteral("proxies[%1]: ").arg(i);
        if (!records.at(i).isObject())
            return StoreResult::failure(Reason::kInvalidRecord, where + QStringLiteral("must be a JSON object"));
        const QJsonObject record = records.at(i).toObject();
        int position = -1;
        int index = 0;
        if (record.contains(QStringLiteral("index"))) {
            if (!readInt(record.value(QStringLiteral("index")), QStringLiteral("index"), &index, &error))
                return StoreResult::failure(error.reason, where + error.msg);
            // A known index that is not taken yet stays; an unknown or repeated one gets a new number.
            if (!keptIndexes.contains(index)) {
                position = find(index);
                if (position < 0 && keptPositions.contains(index)) {
                    // A record this engine could not use: fixed by the edit it becomes usable, otherwise
                    // it stays as it was stored.
                    const Kept &entry = kept.at(keptPositions.value(index));
                    keptIndexes.insert(index);
                    ProxyConfig cfg = fromKept(entry, record, &error);
                    if (cfg.index < 0) {
                        updatedKept.append(entry);
                        continue;
                    }
                    updated.append(cfg);
                    oldPosition.append(-2);
                    heldCount.append(0);
                    continue;
                }
            }
            if (position >= 0)
                keptIndexes.insert(index);
        }
        ProxyConfig cfg = position >= 0 ? configs.at(position) : ProxyConfig();
        if (!applyRecord(record, &cfg, &error))
            return StoreResult::failure(error.reason, where + error.msg);
        updated.append(cfg);
        oldPosition.append(position);
        heldCount.append(position >= 0 ? configs.at(position).multiply : 0);
    }

    // Runs that stay as they are come first, so that moved and new configurations work around them.
    PortRuns taken;
    PortRuns busy;
    QVector<bool> placed(updated.size(), false);
    for (int i = 0; i < updated.size(); ++i) {
        if (oldPosition.at(i) >= 0 && updated.at(i).multiply <= heldCount.at(i)) {
            taken.add(updated.at(i).port, updated.at(i).lastPort());
            placed[i] = true;
        }
    }
    int newNextIndex = nextIndex;
    for (int i = 0; i < updated.size(); ++i) {
        ProxyConfig &cfg = updated[i];
        if (!placed.at(i)) {
            const bool mayKeep = oldPosition.at(i) != -1;
            if (!mayKeep || !canKeepRun(cfg.port, heldCount.at(i), cfg.multiply, taken)) {
                cfg.port = allocateRun(cfg.multiply, taken, &busy);
                if (cfg.port < 0)
                    return StoreResult::failure(noPortsFor(cfg.multiply, QStringLiteral("proxies[%1]: ").arg(i)));
            }
            taken.add(cfg.port, cfg.lastPort());
        }
        if (oldPosition.at(i) == -1) {
            if (newNextIndex > kMaxIndex)
                return StoreResult::failure(Reason::kNoIndexLeft,
                    QStringLiteral("proxies[%1]: no index is left for a new configuration").arg(i));
            cfg.index = newNextIndex++;
            cfg.session = 1;
        }
    }
    QJsonArray result;
    for (const ProxyConfig &cfg : updated)
        result.append(cfg.toRecord());
    return commit(updated, updatedKept, newNextIndex,
        QJsonObject{{QStringLiteral("contact"), QJsonObject{{QStringLiteral("proxies"), result}}}});
}
