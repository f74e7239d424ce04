#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <boost/asio/ip/address.hpp>

#include <functional>

// One parsed request of the local engine API.
struct HttpRequest {
    QByteArray method;
    QString path;
    QMap<QString, QString> query;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case, in arrival order
    boost::asio::ip::address peerAddress;
    boost::asio::ip::address localAddress;

    bool hasHeader(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
    QByteArray header(const QByteArray &name) const;
};

// The answer: an HTTP status and the envelope object sent as the body, or the body already serialised (shared
// by every reply that sends it).
struct HttpReply {
    int status = 200;
    QJsonObject body;
    // Set for an answer that comes from work on the engine's event loop (a test through a proxy port, a change
    // whose ports must listen first): the server runs it there and sends what it passes to its argument, once,
    // instead of this reply.
    std::function<void(std::function<void(const HttpReply &)>)> later;
    QByteArray serialised;
};
