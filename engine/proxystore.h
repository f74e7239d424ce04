#pragma once

#include "portruns.h"
#include "proxyconfig.h"
#include "refusal.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>

// The result of one operation: success, or failure with a message that names the cause and its reason code.
struct StoreResult {
    bool ok = false;
    QString msg;
    QJsonValue data;
    const char *reason = nullptr;

    static StoreResult success(const QJsonValue &data = QJsonValue(), const QString &msg = QString());
    static StoreResult failure(const Refusal &refusal);
    static StoreResult failure(const char *reason, const QString &msg);
};

// The proxy port configurations of one account: the operations of the engine API on them (index and port
// assignment; each record is checked by ProxyConfig, each run placed by PortRuns) and the account file. The
// operations are in proxystore.cpp, the file in proxystorefile.cpp.
class ProxyStore
{
public:
    static constexpr int kLastPort = ProxyConfig::kLastPort;
    static constexpr int kMaxIndex = ProxyConfig::kMaxIndex;
    // The key that marks a listed record this engine keeps but cannot serve; its value says why.
    static const char *const kUnusableKey;

    explicit ProxyStore(const QString &user);
    // A store on an explicit file, for tools and tests.
    static ProxyStore atPath(const QString &filePath);

    // Reads the account file; a missing file is an empty account. A file that is no store at all is moved
    // aside under a name of its own (earlier ones are kept) and notice() says where; false only when that
    // cannot be done, so that nothing overwrites it.
    bool load(QString *error);
    // Loads from bytes already read, without touching any file: what load does after reading.
    void loadDocument(const QByteArray &content);
    QString filePath() const { return path; }
    QString notice() const { return loadNotice; }

    QJsonArray records() const;
    const QVector<ProxyConfig> &configurations() const { return configs; }
    StoreResult add(const QString &configText);
    StoreResult change(const QString &configText);
    StoreResult remove(const QString &indexText);
    StoreResult changeSession(const QString &indexText);
    StoreResult extract(const QString &indexText, const QString &host) const;
    StoreResult replaceAll(const QString &documentText);

    // check is consulted before a change is stored: a non-empty refusal refuses it, nothing stored. abandoned (if
    // set) runs with the configurations still in force whenever a checked change is not stored after all (refused
    // by the check, or its save failed), so that whatever the check prepared for it can be undone.
    void setCommitCheck(std::function<Refusal(const QVector<ProxyConfig> &)> check,
        std::function<void(const QVector<ProxyConfig> &)> abandoned = {})
    {
        commitCheck = std::move(check);
        commitAbandoned = std::move(abandoned);
    }
    // Listening ports of these configurations.
    static qint64 portCount(const QVector<ProxyConfig> &configs);

    // Folder of the account files.
    static QString storageDir();
    static QString fileNameFor(const QString &user);

private:
    // A stored record this engine does not accept: written back untouched, listed with the reason.
    struct Kept {
        QJsonValue stored;
        int index = 0; // the stored index, or a fresh one when that was unusable; 0 when none was left
        QString reason;
    };

    // The records of a whole new list, matched with the configurations and kept records they edit, before their
    // ports are placed.
    struct Replacement {
        QVector<ProxyConfig> configs;
        // Per record: its position in configs when it edits a configuration there, kRevived for a kept record
        // made usable, kNew for a new configuration.
        QVector<int> oldPosition;
        QVector<int> heldCount; // ports the record already holds from its first port on
        QVector<Kept> kept;

        static constexpr int kNew = -1;
        static constexpr int kRevived = -2;
        void append(const ProxyConfig &cfg, int position, int held);
    };
    // What a stored file holds, read record by record.
    struct StoredRecords {
        qint64 maxIndex = 0;
        QVector<int> needIndex; // positions in kept of records without a usable index of their own
    };

    ProxyStore() = default;
    // The file's steps: the document, its records, and the next index.
    bool parseDocument(const QByteArray &content, QString *problem);
    StoredRecords readRecords(const QJsonArray &stored);
    void restoreNextIndex(const QJsonValue &storedNext, const StoredRecords &read);
    QByteArray serialise(const QVector<ProxyConfig> &newConfigs, const QVector<Kept> &newKept, int newNextIndex) const;
    // The refusal when the file could not be replaced (logged; the previous file stays whole).
    Refusal save(const QVector<ProxyConfig> &newConfigs, const QVector<Kept> &newKept, int newNextIndex) const;
    int find(int index) const;
    int findKept(int index) const;
    bool parseIndex(const QString &text, int *index, Refusal *error) const;
    void rebuildPositions();
    PortRuns takenRuns(int skipPosition) const;
    ProxyConfig fromKept(const Kept &kept, const QJsonObject &record, Refusal *error) const;
    // The steps of remove: the indexes asked for, and those of them that name nothing.
    static bool parseIndexList(const QString &indexText, QList<int> *indexes, Refusal *error);
    QList<int> unknownIndexes(const QList<int> &indexes) const;
    // The steps of replaceAll: the records, matched with what they edit, then placed on ports and numbered.
    static bool recordsOf(const QString &documentText, QJsonArray *records, Refusal *error);
    bool matchRecords(const QJsonArray &records, Replacement *plan, Refusal *error) const;
    bool matchRecord(const QJsonValue &value, const QHash<int, int> &keptPositions, QSet<int> *claimed,
        Replacement *plan, Refusal *error) const;
    static bool placeRecords(Replacement *plan, int *nextIndex, Refusal *error);
    StoreResult commit(const QVector<ProxyConfig> &newConfigs, const QVector<Kept> &newKept, int newNextIndex,
        const QJsonValue &data, const QString &msg = QString());

    QString path;
    QVector<ProxyConfig> configs;
    QVector<Kept> kept;
    QHash<int, int> positions; // index → position in configs
    int nextIndex = 1;
    QString loadNotice;
    std::function<Refusal(const QVector<ProxyConfig> &)> commitCheck;
    std::function<void(const QVector<ProxyConfig> &)> commitAbandoned;
};
