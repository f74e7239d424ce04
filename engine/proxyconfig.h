#pragma once

#include "refusal.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <climits>

// One proxy port configuration as the engine keeps it, and the checks a record must pass to become one.
struct ProxyConfig {
    static constexpr int kMaxMultiply = 1000;
    static constexpr int kMaxSessionMinutes = 30;
    static constexpr int kLastPort = 65535;
    // The largest index ever handed out; the next index is then INT_MAX and no further one is given.
    static constexpr int kMaxIndex = INT_MAX - 1;
    static const char *const kGatewayPort;
    static const char *const kDefaultPoolHost;

    int index = 0;
    QString name;
    QString zone = QStringLiteral("oru");
    QString country;
    QString state;
    QString city;
    QString asn;
    int sessionTime = 0;
    int ipType = 1;
    int multiply = 1;
    int port = 0;
    QString poolHost;
    int session = 1; // exit session number, advanced by a session change
    QJsonObject extra; // stored keys this engine does not know, written back as they were

    int lastPort() const { return port + multiply - 1; }
    // The record of the local engine API; "proxy_url" is the pool host and the gateway port.
    QJsonObject toRecord() const;
    // The record as stored in the account file.
    QJsonObject toStored() const;

    // Lays the keys present in a client's record over this configuration (defaults for a new configuration, the
    // current values for a change) and checks the result. Empty "zone" and empty pool fields keep what it has.
    bool apply(const QJsonObject &record, Refusal *error);
    // Reads a record of the account file, checked beyond what a request may send: the values the engine assigned
    // itself. Keys it does not know are kept.
    bool applyStored(const QJsonObject &stored, QString *problem);
    // The index of a stored record, when it is one the engine could have handed out.
    static bool storedIndex(const QJsonObject &stored, int *index);
};

// The fields of the records and parameters that clients send.
namespace RecordField
{
QString quoted(const QString &text);
// Sets error and returns false, so that a check can refuse in one line.
bool refuse(Refusal *error, const char *reason, const QString &msg);
bool readInt(const QJsonValue &value, const QString &key, int *out, Refusal *error);
// The JSON object in the parameter what (text), refused when it is missing, no JSON or no object.
bool parseObject(const QString &text, const QString &what, QJsonObject *object, Refusal *error);
} // namespace RecordField
