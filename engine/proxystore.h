#pragma once

#include "proxyconfig.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QVector>

// The result of one operation: success, or failure with a message that names the cause.
struct StoreResult {
    bool ok = false;
    QString msg;
    QJsonValue data;

    static StoreResult success(const QJsonValue &data = QJsonValue(), const QString &msg = QString());
    static StoreResult failure(const QString &msg);
};

// The proxy port configurations of one account: validation, index and port assignment, and the account file.
class ProxyStore
{
public:
    static constexpr int kBasePort = 20000;
    static constexpr int kMaxMultiply = 1000;
    static constexpr int kMaxSessionMinutes = 30;
    static const char *const kGatewayPort;
    static const char *const kDefaultPoolHost;

    explicit ProxyStore(const QString &user);

    // Reads the account file; a missing file is an empty account.
    bool load(QString *error);
    QString filePath() const { return path; }

    QJsonArray records() const;
    StoreResult add(const QString &configText);
    StoreResult change(const QString &configText);
    StoreResult remove(const QString &indexText);
    StoreResult changeSession(const QString &indexText);
    StoreResult extract(const QString &indexText, const QString &host) const;
    StoreResult replaceAll(const QString &documentText);

    // Folder of the account files.
    static QString storageDir();
    static QString fileNameFor(const QString &user);

private:
    struct Range {
        int first;
        int last;
    };

    bool save(const QVector<ProxyConfig> &newConfigs, int newNextIndex, QString *error) const;
    int find(int index) const;
    bool parseIndex(const QString &text, int *index, QString *error) const;
    static QVector<Range> rangesOf(const QVector<ProxyConfig> &configs, int skipPosition = -1);
    static int allocateRun(int count, const QVector<Range> &taken);
    static bool canKeepRun(const ProxyConfig &old, int count, const QVector<Range> &taken);
    StoreResult commit(const QVector<ProxyConfig> &newConfigs, int newNextIndex, const QJsonValue &data,
        const QString &msg = QString());

    QString path;
    QVector<ProxyConfig> configs;
    int nextIndex = 1;
};
