#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrlQuery>

#include <functional>

class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Sends the controller's requests through one network access manager and hands each reply to the code that sent
// the request: nothing is routed by URL or name afterwards.
class RequestLayer : public QObject
{
    Q_OBJECT

public:
    using ReplyHandler = std::function<void(const QJsonObject &reply)>;
    // What the sender does with the outcome of a form request. Only a non-empty JSON object reaches onReply.
    struct Handlers {
        ReplyHandler onReply;
        // The request failed at the network level (refused, TLS, unknown host); the text says why.
        std::function<void(const QString &errorText)> onFailure;
        // Nothing came back within the form time-out.
        std::function<void()> onTimeout;
    };

    // stampHeaders sets the common headers on every request.
    explicit RequestLayer(std::function<void(QNetworkRequest &)> stampHeaders, QObject *parent = nullptr);
    ~RequestLayer() override;

    // GET to the local engine API with a query. An engine that does not answer within the query time-out is
    // given up without telling anyone; a failure is only logged.
    void queryEngine(const QString &url, const QUrlQuery &query, QObject *context, ReplyHandler onReply);
    // Form-data POST (isPost) or plain GET of the bare URL (the body is then dropped), guarded by the form
    // time-out. The handlers run in context's thread and never after context is gone; label names the request
    // in the log only.
    void sendRequest(const QString &url, QHttpMultiPart *body, bool isPost, const QString &label, QObject *context,
        Handlers handlers);

    static void addFormField(QHttpMultiPart *body, const QString &name, const QByteArray &value);

    // C++ tests shorten the guards.
    void setQueryTimeoutMs(int ms) { queryTimeoutMs = ms; }
    void setFormTimeoutMs(int ms) { formTimeoutMs = ms; }
    QNetworkAccessManager *networkManager() const { return network; }

private:
    // form: a request of sendRequest, whose time-outs and failures go to its handlers.
    void watch(QNetworkReply *reply, const QString &key, bool form, QObject *context, Handlers handlers);

    std::function<void(QNetworkRequest &)> stampHeaders;
    QNetworkAccessManager *network = nullptr;
    int queryTimeoutMs = 3000;
    int formTimeoutMs = 10000;
};
