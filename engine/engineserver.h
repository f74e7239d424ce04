#pragma once

#include "httpmessage.h"

#include <QHash>
#include <QObject>

#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// A minimal HTTP/1.1 server for the local engine API: one GET per connection, answered and closed.
// Written here because the packaged HTTP library caps request lines at 8 KiB, and a manual change of
// hundreds of configurations travels in the request line.
class EngineServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;

    explicit EngineServer(Handler handler, QObject *parent = nullptr);
    ~EngineServer() override;

    bool listen(quint16 port);
    QString errorString() const;

    static HttpReply envelope(int status, int code, const QString &msg);
    // Why a request may not be served: it comes from another machine, or a web page could have forged it.
    // Returns an empty text when the request may be served.
    static QString refusalReason(const HttpRequest &request, const QList<QHostAddress> &ownAddresses);
    static bool parseHead(const QByteArray &head, HttpRequest *request, QString *error);
    static QMap<QString, QString> parseQuery(const QByteArray &rawQuery);

private:
    void acceptConnections();
    void readFrom(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const HttpReply &reply);
    bool isOwnAddress(const QHostAddress &address);

    Handler handler;
    QTcpServer *server;
    QHash<QTcpSocket *, QByteArray> pending;
    QList<QHostAddress> ownAddresses;
};
