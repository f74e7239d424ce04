#include "engineserver.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace
{
// Generous enough for a manual change of a thousand configurations in the request line.
constexpr int kMaxHeadBytes = 8 * 1024 * 1024;
constexpr int kMaxHeaders = 100;
constexpr int kMaxConnections = 128;
// A client that stops sending half-way must not hold a connection for ever.
constexpr int kIdleTimeoutMs = 15000;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// A Host that names this machine by address or as localhost; anything else may be a rebound DNS name.
bool isLiteralHost(const QByteArray &hostHeader)
{
    QString host = QString::fromLatin1(hostHeader).trimmed();
    QString port;
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return false;
            port = rest.mid(1);
        }
        host = host.mid(1, close - 1);
        QHostAddress address;
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv6Protocol)
            return false;
    } else {
        const int colon = host.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            port = host.mid(colon + 1);
            host = host.left(colon);
        }
        static const QRegularExpression dottedQuad(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
            QHostAddress address;
            if (!dottedQuad.match(host).hasMatch() || !address.setAddress(host))
                return false;
        }
    }
    if (port.isNull())
        return true;
    static const QRegularExpression digits(QStringLiteral("^\\d{1,5}$"));
    return digits.match(port).hasMatch();
}
} // namespace

bool HttpRequest::hasHeader(const QByteArray &name) const
{
    return headerCount(name) > 0;
}

int HttpRequest::headerCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &entry : headers)
        count += entry.first == name ? 1 : 0;
    return count;
}

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &entry : headers) {
        if (entry.first == name)
            return entry.second;
    }
    return QByteArray();
}

EngineServer::EngineServer(Handler handler, QObject *parent)
    : QObject(parent)
    , handler(std::move(handler))
    , server(new QTcpServer(this))
{
    connect(server, &QTcpServer::newConnection, this, &EngineServer::acceptConnections);
}

EngineServer::~EngineServer()
{
    server->close();
}

bool EngineServer::listen(quint16 port)
{
    ownAddresses = QNetworkInterface::allAddresses();
    // All IPv4 addresses: the application reaches the engine through this machine's own LAN address.
    return server->listen(QHostAddress::AnyIPv4, port);
}

QString EngineServer::errorString() const
{
    return server->errorString();
}

HttpReply EngineServer::envelope(int status, int code, const QString &msg)
{
    HttpReply reply;
    reply.status = status;
    reply.body.insert(QStringLiteral("code"), code);
    reply.body.insert(QStringLiteral("msg"), msg);
    return reply;
}

QString EngineServer::refusalReason(const HttpRequest &request, const QList<QHostAddress> &ownAddresses)
{
    const QHostAddress peer = request.peerAddress;
    bool local = peer.isLoopback();
    for (const QHostAddress &own : ownAddresses)
        local = local || own.isEqual(peer, QHostAddress::TolerantConversion);
    if (!local)
        return QStringLiteral("Refused: the engine only answers requests from this computer.");
    if (request.headerCount("host") > 1)
        return QStringLiteral("Refused: more than one Host header.");
    if (request.hasHeader("host") && !isLiteralHost(request.header("host")))
        return QStringLiteral("Refused: the Host header must be an IP address or localhost.");
    if (request.hasHeader("origin"))
        return QStringLiteral("Refused: requests sent by web pages (with an Origin header) are not served.");
    if (request.hasHeader("sec-fetch-site") && request.header("sec-fetch-site").trimmed() != "none")
        return QStringLiteral("Refused: requests sent by web pages (Sec-Fetch-Site other than none) are not served.");
    return QString();
}

QMap<QString, QString> EngineServer::parseQuery(const QByteArray &rawQuery)
{
    QMap<QString, QString> query;
    const auto decode = [](const QByteArray &text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text)); };
    // "config" carries a JSON text that may arrive unencoded, "&" included: it takes the rest of the query.
    if (rawQuery.startsWith("config=")) {
        query.insert(QStringLiteral("config"), decode(rawQuery.mid(7)));
        return query;
    }
    for (const QByteArray &item : rawQuery.split('&')) {
        if (item.isEmpty())
            continue;
        const int equals = item.indexOf('=');
        const QString key = decode(equals < 0 ? item : item.left(equals));
        if (!query.contains(key))
            query.insert(key, equals < 0 ? QString() : decode(item.mid(equals + 1)));
    }
    return query;
}

bool EngineServer::parseHead(const QByteArray &head, HttpRequest *request, QString *error)
{
    QList<QByteArray> lines = head.split('\n');
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    const QList<QByteArray> requestLine = lines.value(0).split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.") || !requestLine.at(1).startsWith('/')) {
        *error = QStringLiteral("Malformed request line.");
        return false;
    }
    request->method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    const int question = target.indexOf('?');
    request->path = QString::fromUtf8(QByteArray::fromPercentEncoding(question < 0 ? target : target.left(question)));
    request->query = parseQuery(question < 0 ? QByteArray() : target.mid(question + 1));
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        if (line.isEmpty())
            continue;
        const int colon = line.indexOf(':');
        if (colon <= 0 || request->headers.size() >= kMaxHeaders) {
            *error = QStringLiteral("Malformed header.");
            return false;
        }
        request->headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    }
    return true;
}

void EngineServer::acceptConnections()
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        socket->setParent(this);
        if (pending.size() >= kMaxConnections) {
            respond(socket, envelope(503, 0, QStringLiteral("Too many connections.")));
            continue;
        }
        pending.insert(socket, QByteArray());
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        idle->start(kIdleTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            pending.remove(socket);
            socket->deleteLater();
        });
        if (socket->bytesAvailable() > 0)
            readFrom(socket);
    }
}

void EngineServer::readFrom(QTcpSocket *socket)
{
    auto it = pending.find(socket);
    if (it == pending.end()) {
        socket->readAll(); // already answered; ignore what follows
        return;
    }
    QByteArray &buffer = it.value();
    const int searchFrom = qMax(0, buffer.size() - 3);
    buffer.append(socket->readAll());
    int end = buffer.indexOf("\r\n\r\n", searchFrom);
    int terminator = 4;
    if (end < 0) {
        end = buffer.indexOf("\n\n", qMax(0, searchFrom - 1));
        terminator = 2;
    }
    if (end < 0) {
        if (buffer.size() > kMaxHeadBytes)
            respond(socket, envelope(431, 0, QStringLiteral("Request too large.")));
        return;
    }
    HttpRequest request;
    QString error;
    const QByteArray head = buffer.left(end + terminator);
    pending.erase(it);
    if (!parseHead(head, &request, &error)) {
        respond(socket, envelope(400, 0, error));
        return;
    }
    request.peerAddress = socket->peerAddress();
    request.localAddress = socket->localAddress();
    if (!isOwnAddress(request.peerAddress))
        ownAddresses = QNetworkInterface::allAddresses(); // addresses come and go (DHCP, VPN)
    const QString refusal = refusalReason(request, ownAddresses);
    if (!refusal.isEmpty()) {
        qDebug() << "engine refused:" << request.path << refusal;
        respond(socket, envelope(403, 0, refusal));
        return;
    }
    if (request.method != "GET") {
        respond(socket, envelope(405, 0, QStringLiteral("Only GET requests are served.")));
        return;
    }
    respond(socket, handler(request));
}

bool EngineServer::isOwnAddress(const QHostAddress &address)
{
    if (address.isLoopback())
        return true;
    for (const QHostAddress &own : ownAddresses) {
        if (own.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

void EngineServer::respond(QTcpSocket *socket, const HttpReply &reply)
{
    pending.remove(socket);
    // Indented, so that a link opened in the browser reads well.
    const QByteArray body = QJsonDocument(reply.body).toJson(QJsonDocument::Indented);
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    response += "Content-Type: application/json; charset=utf-8\r\n";
    response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n";
    response += body;
    socket->write(response);
    socket->disconnectFromHost(); // after the pending bytes are written
}
