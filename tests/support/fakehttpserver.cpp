/*
 * Runs a loopback HTTP or HTTPS server for tests: each accepted connection gets a socket (TLS in
 * Https mode, using the PEM data read in start()), its bytes gather in a per-socket buffer, and
 * parseOne cuts complete requests out of that buffer. Each request is recorded, announced with
 * requestReceived and answered by the first one-shot answer queued for its path, else the path's
 * standing answer, else the default. respond turns an Answer into a Connection: close response,
 * nothing at all, an aborted connection, or an entry that releaseHeld sends later. Certificates
 * are read only in start(), so setCertificate has to come before it.
 */
#include "fakehttpserver.h"

#include "testenvironment.h"

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace
{
// Codes outside this list still go out with their own number, only with the placeholder phrase
// "Status".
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
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// An unopenable file yields an empty array, which start() treats the same as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
} // namespace

int FakeHttpServer::Request::headerCount(const QByteArray &name) const
{
    // parseOne stores names lower-cased, so lowering the query makes the match case-insensitive:
    // "Content-Type" finds "content-type".
    const QByteArray wanted = name.toLower();
    int count = 0;
    for (const auto &header : headers)
        count += header.first == wanted ? 1 : 0;
    return count;
}

QByteArray FakeHttpServer::Request::header(const QByteArray &name) const
{
    const QByteArray wanted = name.toLower();
    for (const auto &header : headers) {
        // A header present with an empty value comes back as "" (not null), so callers can tell it
        // from an absent header, which gives a null array.
        if (header.first == wanted)
            return header.second.isNull() ? QByteArray("") : header.second;
    }
    return {};
}

QByteArray FakeHttpServer::Request::formValue(const QString &name) const
{
    // The first part with that name wins; no match gives a null array.
    for (const auto &part : formParts) {
        if (part.name == name)
            return part.value;
    }
    return {};
}

FakeHttpServer::Answer FakeHttpServer::Answer::reply(int status, const QByteArray &body, int delayMs)
{
    Answer answer;
    answer.status = status;
    answer.body = body;
    answer.delayMs = delayMs;
    return answer;
}

FakeHttpServer::Answer FakeHttpServer::Answer::silence()
{
    Answer answer;
    answer.kind = Silence;
    return answer;
}

FakeHttpServer::Answer FakeHttpServer::Answer::drop()
{
    Answer answer;
    answer.kind = Drop;
    return answer;
}

FakeHttpServer::Answer FakeHttpServer::Answer::held(int status, const QByteArray &body)
{
    // Keeps status and body; releaseHeld switches the kind back to Reply when it sends it.
    Answer answer = reply(status, body);
    answer.kind = Held;
    return answer;
}

FakeHttpServer::FakeHttpServer(Mode mode, QObject *parent)
    : QTcpServer(parent)
    , serverMode(mode)
    , certificatePath(TestEnvironment::certDir() + QStringLiteral("/server.pem"))
    , keyPath(TestEnvironment::certDir() + QStringLiteral("/server.key"))
    , defaultAnswer(Answer::reply(200, R"({"code":1,"msg":""})"))
{
}

FakeHttpServer::~FakeHttpServer()
{
    close();
}

bool FakeHttpServer::start(quint16 port)
{
    // The PEM bytes are read once here and reused for every connection, so changing the
    // certificate files after start() does not affect this server.
    if (serverMode == Https) {
        certificatePem = readFile(certificatePath);
        keyPem = readFile(keyPath);
        if (certificatePem.isEmpty() || keyPem.isEmpty()) {
            qWarning() << "FakeHttpServer: cannot read" << certificatePath << keyPath;
            return false;
        }
    }
    // Port 0 lets the system choose; serverPort(), and so baseUrl(), then reports the chosen port.
    if (!listen(QHostAddress::LocalHost, port)) {
        qWarning() << "FakeHttpServer: listen failed" << errorString();
        return false;
    }
    return true;
}

QString FakeHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(serverMode == Https ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(serverPort());
}

void FakeHttpServer::setCertificate(const QString &certPath, const QString &keyFilePath)
{
    certificatePath = certPath;
    keyPath = keyFilePath;
}

void FakeHttpServer::script(const QString &path, const Answer &answer)
{
    // Replaces any earlier standing answer for the same path.
    standing.insert(path, answer);
}

int FakeHttpServer::releaseHeld()
{
    int sent = 0;
    // Works on a copy and empties the list first, so the list is free before any reply goes out;
    // replies go out in the order they were held.
    const auto pending = heldReplies;
    heldReplies.clear();
    for (const auto &entry : pending) {
        // A socket deleted while its reply was held is skipped and not counted.
        if (!entry.first)
            continue;
        Answer answer = entry.second;
        answer.kind = Answer::Reply;
        respond(entry.first, answer);
        ++sent;
    }
    return sent;
}

void FakeHttpServer::enqueue(const QString &path, const Answer &answer)
{
    // operator[] creates the queue on first use; answers leave it first in, first out.
    oneShot[path].enqueue(answer);
}

QList<FakeHttpServer::Request> FakeHttpServer::requestsTo(const QString &path) const
{
    QList<Request> matching;
    // Compares the path only (the query is kept apart), returning matches in arrival order.
    for (const auto &request : received) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

void FakeHttpServer::incomingConnection(qintptr socketDescriptor)
{
    QTcpSocket *socket = nullptr;
    if (serverMode == Https) {
        auto *ssl = new QSslSocket(this);
        if (!ssl->setSocketDescriptor(socketDescriptor)) {
            delete ssl;
            return;
        }
        // The key is read as RSA; a key of another type would not load.
        ssl->setLocalCertificate(QSslCertificate(certificatePem, QSsl::Pem));
        ssl->setPrivateKey(QSslKey(keyPem, QSsl::Rsa, QSsl::Pem));
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(ssl, &QAbstractSocket::errorOccurred, this, [this, ssl](QAbstractSocket::SocketError) {
            // Only errors before encryption is established count as handshake failures, e.g. the
            // client refusing the certificate or sending plain HTTP.
            if (!ssl->isEncrypted()) {
                ++handshakeFailures;
                emit handshakeFailed();
            }
        });
        ssl->startServerEncryption();
        socket = ssl;
    } else {
        socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(socketDescriptor)) {
            delete socket;
            return;
        }
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, &FakeHttpServer::clientDisconnected);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // The buffer goes with the socket object, not at disconnection: a dropped answer aborts the socket
    // while its buffer is still being parsed.
    connect(socket, &QObject::destroyed, this, [this, socket] { buffers.remove(socket); });
}

void FakeHttpServer::onReadyRead(QTcpSocket *socket)
{
    // operator[] creates an empty buffer on a socket's first data.
    QByteArray &buffer = buffers[socket];
    buffer.append(socket->readAll());
    // Several requests may share a keep-alive connection.
    while (parseOne(socket, buffer)) { }
}

bool FakeHttpServer::parseOne(QTcpSocket *socket, QByteArray &buffer)
{
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    // Until the blank line ending the headers has arrived, nothing is parsed and the bytes stay
    // buffered.
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    Request request;
    int contentLength = 0;
    QByteArray contentType;
    // Starts at 1 to skip the request line; trimmed() drops the \r left by splitting on \n.
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name == "content-length")
            contentLength = value.toInt();
        else if (name == "content-type")
            contentType = value;
    }
    const int bodyStart = headerEnd + 4;
    // Body not complete yet: the buffer stays untouched and the headers are parsed again on the
    // next readyRead. With headers ending at 100 and Content-Length 20, at least 124 bytes are
    // needed.
    if (buffer.size() < bodyStart + contentLength)
        return false;

    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    // The target is put under a fixed origin so QUrl can split it: "/api/login?x=1" gives path
    // "/api/login" and query x=1.
    const QUrl target(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(requestLine.value(1)));
    request.path = target.path();
    request.query = QUrlQuery(target);
    request.body = buffer.mid(bodyStart, contentLength);
    request.formParts = parseMultipart(contentType, request.body);
    // Removes exactly this request, so a following request on the same connection starts the
    // buffer.
    buffer.remove(0, bodyStart + contentLength);

    Answer answer = defaultAnswer;
    auto queued = oneShot.find(request.path);
    if (queued != oneShot.end() && !queued->isEmpty())
        answer = queued->dequeue();
    else if (standing.contains(request.path))
        answer = standing.value(request.path);

    // Recorded and signalled before any answer, so delayed, silent and dropped answers are seen
    // too.
    received.append(request);
    emit requestReceived(request.path);

    if (answer.delayMs > 0) {
        // The client may disconnect during the delay, deleting the socket; the guard then drops
        // the answer.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(answer.delayMs, this, [this, guarded, answer] {
            if (guarded)
                respond(guarded, answer);
        });
    } else {
        respond(socket, answer);
    }
    return true;
}

void FakeHttpServer::respond(QTcpSocket *socket, const Answer &answer)
{
    switch (answer.kind) {
    case Answer::Silence:
        return;
    case Answer::Drop:
        socket->abort();
        return;
    case Answer::Held:
        // Held through a QPointer so releaseHeld can skip sockets that have gone since.
        heldReplies.append({QPointer<QTcpSocket>(socket), answer});
        return;
    case Answer::Reply:
        break;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    response += "Content-Type: " + answer.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    // Every reply closes the connection; disconnectFromHost still lets the queued bytes go out
    // first.
    response += "Connection: close\r\n\r\n";
    response += answer.body;
    socket->write(response);
    socket->disconnectFromHost();
}

QList<FakeHttpServer::FormPart> FakeHttpServer::parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<FormPart> parts;
    if (!contentType.startsWith("multipart/"))
        return parts;
    const int at = contentType.indexOf("boundary=");
    if (at < 0)
        return parts;
    // 9 is the length of "boundary=".
    QByteArray boundary = contentType.mid(at + 9);
    const int semicolon = boundary.indexOf(';');
    if (semicolon >= 0)
        boundary.truncate(semicolon);
    boundary = boundary.trimmed();
    // A quoted boundary loses its quotes: boundary="abc" gives abc.
    if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;

    // Each delimiter either ends the body (when followed by "--") or starts a part that runs up to
    // the next CRLF and delimiter; no delimiter at all gives an empty list.
    int position = body.indexOf(delimiter);
    while (position >= 0) {
        position += delimiter.size();
        if (body.mid(position, 2) == "--")
            break;
        position += 2; // CRLF after the delimiter
        const int next = body.indexOf("\r\n" + delimiter, position);
        if (next < 0)
            break;
        const QByteArray raw = body.mid(position, next - position);
        // A blank line separates a part's headers from its value; without one the whole part is
        // treated as headers and the value is empty.
        const int split = raw.indexOf("\r\n\r\n");
        FormPart part;
        const QByteArray headerBlock = split >= 0 ? raw.left(split) : raw;
        part.value = split >= 0 ? raw.mid(split + 4) : QByteArray();
        for (const QByteArray &line : headerBlock.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-disposition") {
                part.disposition = line.mid(colon + 1).trimmed();
                const int nameAt = part.disposition.indexOf("name=\"");
                if (nameAt >= 0) {
                    // 6 is the length of name=": form-data; name="file" gives "file".
                    const int start = nameAt + 6;
                    const int end = part.disposition.indexOf('"', start);
                    part.name = QString::fromUtf8(part.disposition.mid(start, end - start));
                }
            }
        }
        parts.append(part);
        // Points at the next delimiter itself, which the loop then steps over.
        position = next + 2;
    }
    return parts;
}
