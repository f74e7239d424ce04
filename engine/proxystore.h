#pragma once

#include "proxyconfig.h"
#include "refusal.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QVector>

#include <climits>
#include <functional>

class PortRuns;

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

// The proxy port configurations of one account: validation, index and port assignment, and the account file.
class ProxyStore
{
public:
    static constexpr int kBasePort = 20000;
    static constexpr int kLastPort = 65535;
    static constexpr int kMaxMultiply = 1000;
    static constexpr int kMaxSessionMinutes = 30;
    // The largest index ever handed out; the next index is then INT_MAX and no further one is given.
    static constexpr int kMaxIndex = INT_MAX - 1;
    // The key that marks a listed record this engine keeps but cannot serve; its value says why.
    static const char *const kUnusableKey;
    static const char *const kGatewayPort;
    static const char *const kDefaultPoolHost;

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

    // Consulted before a change is stored: a non-empty refusal refuses it, nothing stored.
    void setCommitCheck(std::function<Refusal(const QVector<ProxyConfig> &)> check) { commitCheck = std::move(check); }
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

    ProxyStore() = default;
    bool parseDocument(const QByteArray &content, QString *problem);
    QByteArray serialise(const QVector<ProxyConfig> &newConfigs, const QVector<Kept> &newKept, int newNextIndex) const;
    // The refusal when the file could not be replaced (logged; the previous file stays whole).
    Refusal save(const QVector<ProxyConfig> &newConfigs, const QVector<Kept> &newKept, int newNextIndex) const;
    int find(int index) const;
    int findKept(int index) const;
    bool parseIndex(const QString &text, int *index, Refusal *error) const;
    void rebuildPositions();
    PortRuns takenRuns(int skipPosition) const;
    ProxyConfig fromKept(const Kept &kept, const QJsonObject &record, Refusal *error) const;
    StoreResult commit(const QVector<ProxyConfig> &newConfigs, const QVector<Kept> &newKept, int newNextIndex,
        const QJsonValue &data, const QString &msg = QString());

    QString path;
    QVector<ProxyConfig> configs;
    QVector<Kept> kept;
    QHash<int, int> positions; // index → position in configs
    int nextIndex = 1;
    QString loadNotice;
    std::function<Refusal(const QVector<ProxyConfig> &)> commitCheck;
};
