// The store's operations: what the engine API asks of the configurations, each checked whole before it is saved.
#include "proxystore.h"

#include <QJsonDocument>

using RecordField::parseObject;
using RecordField::quoted;
using RecordField::readInt;
using RecordField::refuse;

// Key under which records() puts the reason a kept record cannot be used.
const char *const ProxyStore::kUnusableKey = "unusable";

namespace
{
// All indexes go into one message: {3, 7} gives "no proxy configuration with index 3, 7".
Refusal noSuchIndex(const QList<int> &indexes)
{
    QStringList texts;
    for (int index : indexes)
        texts << QString::number(index);
    return Refusal{Reason::kNoSuchConfiguration,
        QStringLiteral("no proxy configuration with index %1").arg(texts.join(QStringLiteral(", ")))};
}

// where is a prefix such as "proxies[2]: " put before the message.
Refusal noPortsFor(int count, const QString &where = QString())
{
    return Refusal{Reason::kNoFreePorts,
        where
            + QStringLiteral("no run of %1 free consecutive local ports from %2 to %3")
                  .arg(count)
                  .arg(PortRuns::kBasePort)
                  .arg(PortRuns::kLastPort)};
}
} // namespace

// Success carries the data and a null reason; failure carries the reason and message but no data.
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

// Skips the user-based file name; the store starts empty until loaded.
ProxyStore ProxyStore::atPath(const QString &filePath)
{
    ProxyStore store;
    store.path = filePath;
    return store;
}

// positions maps each index to its place in configs; commit rebuilds it after every change, so
// find only knows committed configurations.
void ProxyStore::rebuildPositions()
{
    positions.clear();
    positions.reserve(configs.size());
    for (int i = 0; i < configs.size(); ++i)
        positions.insert(configs.at(i).index, i);
}

// The only place the store's state changes: commitCheck and then save must both pass before
// configs, kept and nextIndex are replaced, so a refused or failed save leaves the store as it
// was. commitAbandoned hears of the refusal, with the unchanged configurations, only when a
// commitCheck is set.
StoreResult ProxyStore::commit(const QVector<ProxyConfig> &newConfigs, const QVector<Kept> &newKept, int newNextIndex,
    const QJsonValue &data, const QString &msg)
{
    Refusal refusal = commitCheck ? commitCheck(newConfigs) : Refusal();
    if (refusal.isEmpty())
        refusal = save(newConfigs, newKept, newNextIndex);
    if (!refusal.isEmpty()) {
        if (commitCheck && commitAbandoned)
            commitAbandoned(configs);
        return StoreResult::failure(refusal);
    }
    configs = newConfigs;
    kept = newKept;
    nextIndex = newNextIndex;
    rebuildPositions();
    return StoreResult::success(data, msg);
}

// Sums each run's length, a negative length counting as 0; a run from 10000 to 10004 adds 5.
// qint64 keeps large sums from overflowing.
qint64 ProxyStore::portCount(const QVector<ProxyConfig> &configs)
{
    qint64 ports = 0;
    for (const ProxyConfig &cfg : configs)
        ports += std::max(0, cfg.lastPort() - cfg.port + 1);
    return ports;
}

// Live configurations come first, then kept records, each with its index and the reason under
// kUnusableKey.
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

// Kept entries with an index below 1 are never found.
int ProxyStore::findKept(int index) const
{
    for (int i = 0; i < kept.size(); ++i) {
        if (index >= 1 && kept.at(i).index == index)
            return i;
    }
    return -1;
}

// On success find(*index) is non-negative, which changeSession and extract rely on; an index of a
// kept record gets its stored reason rather than "no such index".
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

// A skipPosition of -1 counts every configuration's run.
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
    // Failure is marked by index -1, which callers test. The stored port overrides whatever apply
    // left when it reads as a whole number; otherwise the port stays as apply left it, starting
    // from 0.
    ProxyConfig cfg;
    cfg.port = 0;
    if (!cfg.apply(record, error))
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
    if (!parseObject(configText, QStringLiteral("config"), &record, &error) || !cfg.apply(record, &error))
        return StoreResult::failure(error);
    // nextIndex only grows through a successful commit, so a refused add uses up no index.
    if (nextIndex > kMaxIndex)
        return StoreResult::failure(Reason::kNoIndexLeft, QStringLiteral("no index is left for a new configuration"));
    PortRuns busy;
    // A negative port means no run of that length is free outside every existing run.
    cfg.port = PortRuns::allocate(cfg.multiply, takenRuns(-1), &busy);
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
    // An index that names no live configuration may still name a kept record, which the edit can
    // make usable again.
    if (position < 0) {
        const int keptPosition = findKept(index);
        if (keptPosition < 0)
            return StoreResult::failure(noSuchIndex({index}));
        ProxyConfig cfg = fromKept(kept.at(keptPosition), record, &error);
        if (cfg.index < 0)
            return StoreResult::failure(error);
        const PortRuns taken = takenRuns(-1);
        PortRuns busy;
        // A revived record holds no run among the live ones, so its stored port is tested with a
        // held count of 0, and a fresh run is allocated when it cannot be kept.
        if (!PortRuns::canKeep(cfg.port, 0, cfg.multiply, taken)) {
            cfg.port = PortRuns::allocate(cfg.multiply, taken, &busy);
            if (cfg.port < 0)
                return StoreResult::failure(noPortsFor(cfg.multiply));
        }
        QVector<ProxyConfig> updated = configs;
        updated.append(cfg);
        QVector<Kept> updatedKept = kept;
        updatedKept.remove(keptPosition);
        // nextIndex is unchanged: the revived record keeps its own index.
        return commit(updated, updatedKept, nextIndex, cfg.toRecord());
    }
    const ProxyConfig old = configs.at(position);
    // The record is applied over a copy of the old configuration, so a refusal leaves the stored
    // one untouched.
    ProxyConfig cfg = old;
    if (!cfg.apply(record, &error))
        return StoreResult::failure(error);
    // The configuration's own run is left out, so it can keep or extend its ports.
    const PortRuns others = takenRuns(position);
    PortRuns busy;
    if (!PortRuns::canKeep(old.port, old.multiply, cfg.multiply, others)) {
        cfg.port = PortRuns::allocate(cfg.multiply, others, &busy);
        if (cfg.port < 0)
            return StoreResult::failure(noPortsFor(cfg.multiply));
    }
    QVector<ProxyConfig> updated = configs;
    updated[position] = cfg;
    return commit(updated, kept, nextIndex, cfg.toRecord());
}

// Every index must name a live configuration or a kept record before anything is removed; one
// unknown index refuses the whole request. The data lists removed indexes in store order, live
// ones first, and a set absorbs repeats.
StoreResult ProxyStore::remove(const QString &indexText)
{
    QList<int> indexes;
    Refusal error;
    if (!parseIndexList(indexText, &indexes, &error))
        return StoreResult::failure(error);
    const QList<int> unknown = unknownIndexes(indexes);
    if (!unknown.isEmpty())
        return StoreResult::failure(noSuchIndex(unknown));
    const QSet<int> wanted(indexes.begin(), indexes.end());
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

// One index, or a JSON array of them.
bool ProxyStore::parseIndexList(const QString &indexText, QList<int> *indexes, Refusal *error)
{
    if (indexText.isNull())
        return refuse(error, Reason::kMissingParameter, QStringLiteral("missing parameter \"index\""));
    const QString text = indexText.trimmed();
    const QString notIndexes
        = QStringLiteral("\"index\" must be a number or a JSON array of numbers, not %1").arg(quoted(text));
    if (!text.startsWith(QLatin1Char('['))) {
        bool ok = false;
        indexes->append(text.toInt(&ok));
        return ok || refuse(error, Reason::kInvalidIndex, notIndexes);
    }
    QJsonParseError parseError;
    // A parse error is not read: malformed text and non-arrays both fail the isArray test.
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (!document.isArray())
        return refuse(error, Reason::kInvalidIndex, notIndexes);
    for (const QJsonValue &value : document.array()) {
        int index = 0;
        Refusal ignored;
        if (!readInt(value, QStringLiteral("index"), &index, &ignored))
            return refuse(
                error, Reason::kInvalidIndex, QStringLiteral("every entry of \"index\" must be a whole number"));
        indexes->append(index);
    }
    return !indexes->isEmpty()
        || refuse(error, Reason::kInvalidIndex, QStringLiteral("\"index\" lists no configuration"));
}

// The indexes that name neither a configuration nor a kept record, each once.
QList<int> ProxyStore::unknownIndexes(const QList<int> &indexes) const
{
    QSet<int> keptIndexes;
    for (const Kept &entry : kept)
        keptIndexes.insert(entry.index);
    QList<int> unknown;
    QSet<int> reported;
    for (int index : indexes) {
        if (find(index) < 0 && (index < 1 || !keptIndexes.contains(index)) && !reported.contains(index)) {
            unknown.append(index);
            reported.insert(index);
        }
    }
    return unknown;
}

StoreResult ProxyStore::changeSession(const QString &indexText)
{
    int index = 0;
    Refusal error;
    if (!parseIndex(indexText, &index, &error))
        return StoreResult::failure(error);
    QVector<ProxyConfig> updated = configs;
    ProxyConfig &cfg = updated[find(index)];
    // At INT_MAX the session restarts so that the increment gives 1 instead of overflowing.
    if (cfg.session == INT_MAX)
        cfg.session = 0; // wraps to 1 below: only a change of number matters
    ++cfg.session;
    return commit(updated, kept, nextIndex,
        QJsonObject{{QStringLiteral("index"), index}, {QStringLiteral("session"), cfg.session}});
}

// One "host:port" line per port of the run: a run of 3 from 20000 for host "h" gives "h:20000",
// "h:20001", "h:20002". Nothing is saved.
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

// Three stages, each able to refuse: read the records, match them to existing indexes, then place
// runs and number new ones; only commit changes the store, so newNextIndex is dropped on any
// refusal.
StoreResult ProxyStore::replaceAll(const QString &documentText)
{
    QJsonArray records;
    Replacement plan;
    int newNextIndex = nextIndex;
    Refusal error;
    if (!recordsOf(documentText, &records, &error) || !matchRecords(records, &plan, &error)
        || !placeRecords(&plan, &newNextIndex, &error))
        return StoreResult::failure(error);
    QJsonArray result;
    for (const ProxyConfig &cfg : plan.configs)
        result.append(cfg.toRecord());
    // The data holds only the usable configurations; kept records are saved but not listed.
    return commit(plan.configs, plan.kept, newNextIndex,
        QJsonObject{{QStringLiteral("contact"), QJsonObject{{QStringLiteral("proxies"), result}}}});
}

// The three vectors grow together and stay the same length, one entry per usable record.
void ProxyStore::Replacement::append(const ProxyConfig &cfg, int position, int held)
{
    configs.append(cfg);
    oldPosition.append(position);
    heldCount.append(held);
}

// The application sends its whole document, the records inside "contact"; a bare {"proxies": […]} is accepted
// too.
bool ProxyStore::recordsOf(const QString &documentText, QJsonArray *records, Refusal *error)
{
    QJsonObject root;
    if (!parseObject(documentText, QStringLiteral("config"), &root, error))
        return false;
    // holder defaults to the root, which is how a bare {"proxies": [...]} is accepted.
    QJsonObject holder = root;
    if (root.contains(QStringLiteral("contact"))) {
        if (!root.value(QStringLiteral("contact")).isObject())
            return refuse(error, Reason::kInvalidRecord, QStringLiteral("\"contact\" must be a JSON object"));
        holder = root.value(QStringLiteral("contact")).toObject();
    }
    if (!holder.value(QStringLiteral("proxies")).isArray())
        return refuse(error, Reason::kInvalidRecord, QStringLiteral("\"config\" has no \"proxies\" array"));
    *records = holder.value(QStringLiteral("proxies")).toArray();
    return true;
}

bool ProxyStore::matchRecords(const QJsonArray &records, Replacement *plan, Refusal *error) const
{
    QHash<int, int> keptPositions;
    for (int i = 0; i < kept.size(); ++i) {
        if (kept.at(i).index >= 1)
            keptPositions.insert(kept.at(i).index, i);
    }
    QSet<int> claimed; // indexes an earlier record of the list kept
    plan->configs.reserve(records.size());
    plan->oldPosition.reserve(records.size());
    plan->heldCount.reserve(records.size());
    for (int i = 0; i < records.size(); ++i) {
        if (!matchRecord(records.at(i), keptPositions, &claimed, plan, error)) {
            // The record's place is prefixed to the error: "proxies[2]: must be a JSON object".
            error->msg.prepend(QStringLiteral("proxies[%1]: ").arg(i));
            return false;
        }
    }
    return true;
}

// A record keeps the index it names when that is known and no earlier record took it; an unknown or repeated one
// gets a new number.
bool ProxyStore::matchRecord(const QJsonValue &value, const QHash<int, int> &keptPositions, QSet<int> *claimed,
    Replacement *plan, Refusal *error) const
{
    if (!value.isObject())
        return refuse(error, Reason::kInvalidRecord, QStringLiteral("must be a JSON object"));
    const QJsonObject record = value.toObject();
    int position = Replacement::kNew;
    if (record.contains(QStringLiteral("index"))) {
        int index = 0;
        if (!readInt(record.value(QStringLiteral("index")), QStringLiteral("index"), &index, error))
            return false;
        // A repeated index leaves position at kNew, so the later record becomes a new
        // configuration with a new number.
        if (!claimed->contains(index)) {
            position = find(index);
            if (position < 0 && keptPositions.contains(index)) {
                // A record this engine could not use: fixed by the edit it becomes usable, otherwise it stays as
                // it was stored.
                const Kept &entry = kept.at(keptPositions.value(index));
                claimed->insert(index);
                Refusal ignored;
                const ProxyConfig cfg = fromKept(entry, record, &ignored);
                // A record that still cannot be used keeps the stored entry unchanged and drops
                // this refusal.
                if (cfg.index < 0)
                    plan->kept.append(entry);
                else
                    plan->append(cfg, Replacement::kRevived, 0);
                return true;
            }
        }
        // Only indexes matched to a live configuration are claimed; an unknown index is not, and a
        // new number is given either way.
        if (position >= 0)
            claimed->insert(index);
    }
    // A matched record is applied over its current configuration; a new one starts from defaults.
    ProxyConfig cfg = position >= 0 ? configs.at(position) : ProxyConfig();
    if (!cfg.apply(record, error))
        return false;
    // heldCount is the old run length, 0 for a new record, and decides in placeRecords whether the
    // run can stay put.
    plan->append(cfg, position, position >= 0 ? configs.at(position).multiply : 0);
    return true;
}

// Runs that stay as they are come first, so that moved and new configurations work around them; new
// configurations are numbered from nextIndex on.
bool ProxyStore::placeRecords(Replacement *plan, int *nextIndex, Refusal *error)
{
    QVector<ProxyConfig> &updated = plan->configs;
    PortRuns taken;
    PortRuns busy;
    QVector<bool> placed(updated.size(), false);
    for (int i = 0; i < updated.size(); ++i) {
        // First pass: existing configurations that do not grow keep their port as is, e.g. 5 ports
        // held and 3 wanted.
        if (plan->oldPosition.at(i) >= 0 && updated.at(i).multiply <= plan->heldCount.at(i)) {
            taken.add(updated.at(i).port, updated.at(i).lastPort());
            placed[i] = true;
        }
    }
    for (int i = 0; i < updated.size(); ++i) {
        ProxyConfig &cfg = updated[i];
        const bool isNew = plan->oldPosition.at(i) == Replacement::kNew;
        if (!placed.at(i)) {
            // A revived record is not kNew, so its stored port is tried with a held count of 0
            // before a new run is allocated.
            if (isNew || !PortRuns::canKeep(cfg.port, plan->heldCount.at(i), cfg.multiply, taken)) {
                cfg.port = PortRuns::allocate(cfg.multiply, taken, &busy);
                if (cfg.port < 0) {
                    *error = noPortsFor(cfg.multiply, QStringLiteral("proxies[%1]: ").arg(i));
                    return false;
                }
            }
            // The placed run is added so that later records avoid it.
            taken.add(cfg.port, cfg.lastPort());
        }
        if (isNew) {
            if (*nextIndex > kMaxIndex)
                return refuse(error, Reason::kNoIndexLeft,
                    QStringLiteral("proxies[%1]: no index is left for a new configuration").arg(i));
            cfg.index = (*nextIndex)++;
            // New configurations are numbered in list order and start at session 1.
            cfg.session = 1;
        }
    }
    return true;
}
