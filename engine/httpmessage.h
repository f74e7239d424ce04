#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

// One parsed request of the local engine API.
struct HttpRequest {
    QByteArray method;
    QString path;
    QMap<QString, QString> query;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, in arrival order
    QHostAddress peerAddress;
    QHostAddress localAddress;

    bool hasHeader(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
    QByteArray header(const QByteArray &name) const;
};

// The answer: an HTTP status and the envelope object sent as the body.
struct HttpReply {
    int status = 200;
    QJsonObject body;
};
