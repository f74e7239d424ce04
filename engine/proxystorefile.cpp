// The store's account file: where it lives, reading it (every record kept, usable or not) and replacing it whole.
#include "checkedsave.h"
#include "enginelog.h"
#include "proxystore.h"
#include "staletemps.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include <map>

namespace
{
// Why a stored record cannot be served, or nothing when it can: cfg then holds it.
QString unusableBecause(const QJsonValue &value, bool indexOk, const PortRuns &taken, ProxyConfig *cfg)
{
    if (!value.isObject())
        return QStringLiteral("not a JSON object");
    QString problem;
    if (!cfg->applyStored(value.toObject(), &problem))
        return problem;
    if (!indexOk)
        return QStringLiteral("no usable \"index\" of its own");
    if (taken.blocking(cfg->port, cfg->lastPort()))
        return QStringLiteral("its ports %1 to %2 overlap another configuration").arg(cfg->port).arg(cfg->lastPort());
    return QString();
}
} // namespace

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
    const StoredRecords read = readRecords(root.value(QStringLiteral("proxies")).toArray());
    restoreNextIndex(root.value(QStringLiteral("next_index")), read);
    rebuildPositions();
    return true;
}

// Every record is kept: those this engine cannot serve stay in the file as they are and are listed with the
// reason, so that a newer engine or the user can still use them.
ProxyStore::StoredRecords ProxyStore::readRecords(const QJsonArray &stored)
{
    StoredRecords read;
    PortRuns taken;
    QSet<int> used;
    for (const QJsonValue &value : stored) {
        int index = 0;
        const bool indexOk
            = value.isObject() && ProxyConfig::storedIndex(value.toObject(), &index) && !used.contains(index);
        if (indexOk) {
            used.insert(index);
            read.maxIndex = qMax<qint64>(read.maxIndex, index);
        }
        ProxyConfig cfg;
        const QString reason = unusableBecause(value, indexOk, taken, &cfg);
        if (reason.isEmpty()) {
            cfg.index = index;
            taken.add(cfg.port, cfg.lastPort());
            configs.append(cfg);
            continue;
        }
        qCWarning(lcEngineStore) << "engine keeps a stored configuration it cannot use:" << reason;
        kept.append(Kept{value, indexOk ? index : 0, reason});
        if (!indexOk)
            read.needIndex.append(kept.size() - 1);
    }
    return read;
}

// A next index out of range or below the stored ones is recomputed: indexes are never handed out twice.
void ProxyStore::restoreNextIndex(const QJsonValue &storedNext, const StoredRecords &read)
{
    int next = 0;
    Refusal ignored;
    if (!RecordField::readInt(storedNext, QStringLiteral("next_index"), &next, &ignored) || next < 1)
        next = 1;
    nextIndex = static_cast<int>(qMax<qint64>(next, read.maxIndex + 1));
    // Records without an index of their own get one for the listing, so that they can be deleted or fixed.
    for (int position : read.needIndex) {
        if (nextIndex > kMaxIndex)
            break;
        kept[position].index = nextIndex++;
    }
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
