#include "requestlayer.h"

#include "buildsettings.h"
#include "logging.h"

#include <QCoreApplication>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

// Resources of a static library are registered by hand; Q_INIT_RESOURCE must run at global namespace.
static void initTrustedResource()
{
    Q_INIT_RESOURCE(trusted);
}

namespace
{

// The sign-in reply carries the encoded password, which decodes in a few steps, and the live session id: the log
// gets a copy with fingerprints in their place.
QJsonObject withoutSecrets(QJsonObject object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.key() == QLatin1String("pwd") || it.key() == QLatin1String("password")
            || it.key() == QLatin1String("session_id"))
            it.value() = Logging::fingerprint(it.value().toVariant().toString());
        else if (it.value().isObject())
            it.value() = withoutSecrets(it.value().toObject());
    }
    return object;
}

// Adds the certificates the build trusts besides the system store (the stand-in service's CA) to the
// default configuration. The static call keeps Qt's on-demand lookup of the system store; replacing the
// CA list instead would parse the whole store on the first request and hold up start-up for a second.
void trustExtraCertificates()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    initTrustedResource();
    QFile extra(QStringLiteral(ORU_TRUSTED_CA_RESOURCE));
    if (!extra.open(QIODevice::ReadOnly)) {
        qCDebug(lcRequest) << "trusted CA missing:" << extra.fileName();
        return;
    }
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QSslSocket::addDefaultCaCertificates(QSslCertificate::fromData(extra.readAll(), QSsl::Pem));
    QT_WARNING_POP
}

// Qt 5 makes its bearer manager with the first network access manager, and that loads every bearer plugin
// (NetworkManager and connman over D-Bus, the generic one) before the window, for an
// online-state watch that nothing here reads. Found no plugin, the manager takes the network as reachable, as
// it does where Qt ships without them. The plugin paths are hidden only while that first manager is made.
QNetworkAccessManager *firstNetworkManager(QObject *parent)
{
    static bool bearersSkipped = false;
    if (bearersSkipped || !QCoreApplication::instance())
        return new QNetworkAccessManager(parent);
    bearersSkipped = true;
    const QStringList pluginPaths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    auto *manager = new QNetworkAccessManager(parent);
    QCoreApplication::setLibraryPaths(pluginPaths);
    return manager;
}

} // namespace

RequestLayer::RequestLayer(std::function<void(QNetworkRequest &)> stampHeaders, QObject *parent)
    : QObject(parent)
    , stampHeaders(std::move(stampHeaders))
    , network(firstNetworkManager(this))
{
    network->setProxy(QNetworkProxy::NoProxy);
}

RequestLayer::~RequestLayer()
{
    // Replies still running are dropped with the manager; their senders, perhaps half destroyed, hear nothing.
    for (QNetworkReply *reply : network->findChildren<QNetworkReply *>())
        reply->disconnect();
}

void RequestLayer::addFormField(QHttpMultiPart *body, const QString &name, const QByteArray &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name.toUtf8() + "\"");
    part.setBody(value);
    body->append(part);
}

void RequestLayer::queryEngine(const QString &url, const QUrlQuery &query, QObject *context, ReplyHandler onReply)
{
    // The label is the one that readers of older logs search for.
    qCDebug(lcRequest) << "httpRequestByGet:" << url << query.queryItemValue(QStringLiteral("index"));

    QUrl target(url);
    target.setQuery(query);
    QNetworkRequest request(target);
    stampHeaders(request);
    request.setTransferTimeout(queryTimeoutMs);
    watch(network->get(request), QString(), false, context, Handlers{std::move(onReply), nullptr, nullptr});
}

void RequestLayer::sendRequest(
    const QString &url, QHttpMultiPart *body, bool isPost, const QString &label, QObject *context, Handlers handlers)
{
    qCDebug(lcRequest) << "接口请求:" << url;

    QNetworkRequest request{QUrl(url)};
    trustExtraCertificates();
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::SecureProtocols);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    stampHeaders(request);
    request.setTransferTimeout(formTimeoutMs);

    QNetworkReply *reply = nullptr;
    if (isPost) {
        qCDebug(lcRequest) << "post>>"
                           << "form-data POST";
        reply = network->post(request, body);
    } else {
        qCDebug(lcRequest) << "get>>"
                           << "plain GET";
        reply = network->get(request);
    }
    if (body) {
        // The body must outlive the upload; on a GET nothing refers to it.
        if (isPost)
            body->setParent(reply);
        else
            delete body;
    }
    watch(reply, url + QStringLiteral("|") + label, true, context, std::move(handlers));
}

void RequestLayer::watch(QNetworkReply *reply, const QString &key, bool form, QObject *context, Handlers handlers)
{
    connect(reply, &QNetworkReply::finished, context, [reply, key, form, handlers] {
        reply->deleteLater();
        // Nothing here aborts a reply but the transfer time-out.
        if (reply->error() == QNetworkReply::OperationCanceledError) {
            if (!form)
                return; // a local engine that does not answer in time is dropped without telling the scene
            qCDebug(lcRequest) << "超时:";
            qCDebug(lcRequest) << key + QStringLiteral(" timeout");
            if (handlers.onTimeout)
                handlers.onTimeout();
            return;
        }

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        qCDebug(lcRequest) << "Http status:" << status;
        if (reply->error() != QNetworkReply::NoError) {
            qCDebug(lcRequest) << reply->url() << ":"
                               << "<应答错误:" << reply->error() << "><code:" << status << ">";
            // The engine's query requests are not followed up.
            if (form) {
                qCDebug(lcRequest) << key << "network error:" << reply->errorString();
                if (handlers.onFailure)
                    handlers.onFailure(reply->errorString());
            }
            return;
        }

        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            qCDebug(lcRequest) << "error=" << parseError.error;
            return;
        }
        // An array reads as an empty object and is ignored like one.
        const QJsonObject object = document.object();
        qCDebug(lcRequest) << "应答接口:" << key << ":" << withoutSecrets(object);
        if (!object.isEmpty() && handlers.onReply)
            handlers.onReply(object);
    });
}
