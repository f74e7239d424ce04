#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QTcpServer>
#include <QUrlQuery>

class QTcpSocket;

// A scriptable HTTP/HTTPS server on 127.0.0.1 for controller tests.
//
//   FakeHttpServer server;                          // plain HTTP; FakeHttpServer(FakeHttpServer::Https) for TLS
//   QVERIFY(server.start());                        // listens on a free loopback port
//   contro->accountSession()->setClientApiUrl(server.baseUrl());      // "http://127.0.0.1:<port>" or "https://..."
//   server.answerJson("/api/login", R"({"code":0,"ret_data":{}})");
//   server.answerSilently("/changeSession");        // never answers (time-outs)
//   server.enqueue("/api/login", FakeHttpServer::Answer::silence());  // one-shot, used before the standing answer
//   QSignalSpy seen(&server, &FakeHttpServer::requestReceived);
//   ... QVERIFY(seen.wait());
//   const FakeHttpServer::Request r = server.requests().last();   // method, path, query, headers, form parts
//
// Script drops as standing answers: Qt sends a request again once when its connection closes unanswered.
// Unscripted paths get the default answer (200 with {"code":1,"msg":""}, changeable with setDefaultAnswer).
// HTTPS uses TestEnvironment::certDir()/server.pem + server.key unless setCertificate() names others.
class FakeHttpServer : public QTcpServer
{
    Q_OBJECT

public:
    enum Mode { Http, Https };

    struct FormPart {
        QString name;
        QByteArray disposition; // the raw Content-Disposition header value
        QByteArray value;
    };

    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QList<QPair<QByteArray, QByteArray>> headers; // in arrival order, names lower-cased
        QList<FormPart> formParts;
        QByteArray body;

        // Number of times a header (case-insensitive name) occurs.
        int headerCount(const QByteArray &name) const;
        // First value of a header, or a null QByteArray when absent.
        QByteArray header(const QByteArray &name) const;
        // Value of the form part with that name (empty when absent).
        QByteArray formValue(const QString &name) const;
    };

    struct Answer {
        enum Kind { Reply, Silence, Drop, Held };
        Kind kind = Reply;
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;

        static Answer reply(int status, const QByteArray &body, int delayMs = 0);
        static Answer silence();
        static Answer drop();
        // A reply kept back until releaseHeld(): orders replies without timing.
        static Answer held(int status, const QByteArray &body);
    };

    explicit FakeHttpServer(Mode mode = Http, QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1 and the given port (0: a free one); false (with a warning) on failure,
    // e.g. unreadable certificates or a port in use.
    bool start(quint16 port = 0);
    quint16 port() const { return serverPort(); }
    QString baseUrl() const;
    Mode mode() const { return serverMode; }

    // Certificate and key (PEM) served in Https mode.
    void setCertificate(const QString &certPath, const QString &keyPath);

    // Standing answer for a path (matched exactly, without the query).
    void script(const QString &path, const Answer &answer);
    void answerJson(const QString &path, const QByteArray &json, int status = 200)
    {
        script(path, Answer::reply(status, json));
    }
    void answerSilently(const QString &path) { script(path, Answer::silence()); }
    void dropConnection(const QString &path) { script(path, Answer::drop()); }
    // One-shot answers for a path, used in order before its standing answer.
    void enqueue(const QString &path, const Answer &answer);
    void setDefaultAnswer(const Answer &answer) { defaultAnswer = answer; }
    // Sends every held reply; returns how many were sent.
    int releaseHeld();

    QList<Request> requests() const { return received; }
    QList<Request> requestsTo(const QString &path) const;
    int requestCount(const QString &path) const { return requestsTo(path).size(); }
    void clearRequests() { received.clear(); }
    // Connections whose TLS handshake failed (the client refused the certificate, or spoke plain HTTP).
    int failedHandshakes() const { return handshakeFailures; }

signals:
    // Emitted once the whole request has arrived, before the answer is sent.
    void requestReceived(const QString &path);
    void handshakeFailed();
    // A client connection closed (by either side).
    void clientDisconnected();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void onReadyRead(QTcpSocket *socket);
    bool parseOne(QTcpSocket *socket, QByteArray &buffer);
    void respond(QTcpSocket *socket, const Answer &answer);
    static QList<FormPart> parseMultipart(const QByteArray &contentType, const QByteArray &body);

    Mode serverMode;
    QString certificatePath;
    QString keyPath;
    QByteArray certificatePem;
    QByteArray keyPem;
    QHash<QString, Answer> standing;
    QHash<QString, QQueue<Answer>> oneShot;
    Answer defaultAnswer;
    QList<Request> received;
    QList<QPair<QPointer<QTcpSocket>, Answer>> heldReplies;
    QHash<QTcpSocket *, QByteArray> buffers;
    int handshakeFailures = 0;
};
