#pragma once

#include <QJsonObject>
#include <QString>

// One proxy port configuration as the engine keeps it.
struct ProxyConfig {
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
};
