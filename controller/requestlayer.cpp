#include "contro.h"

#include "buildsettings.h"
#include "logging.h"
#include "replyroute.h"
#include "replytimeout.h"

#include <QDateTime>
#include <QFile>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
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

// Qt drops a raw header whose value is a null byte array; an empty account still sends the header.
QByteArray headerValue(const QByteArray &value)
{
    return value.isNull() ? QByteArray("") : value;
}

} // namespace

void Contro::setRequestHeaders(QNetworkRequest &request)
{
    request.setRawHeader("session-id", headerValue(sessionId.toLocal8Bit()));
    request.setRawHeader("platform", "pc");
    request.setRawHeader("oem", "davovedi");
    request.setRawHeader("language", headerValue(languageCode.toLocal8Bit()));
    request.setRawHeader("channel", "normal");
    request.setRawHeader("union-id", "507913862241");
    request.setRawHeader("version", headerValue(version.toUtf8()));
    request.setRawHeader("timestamp", QByteArray::number(QDateTime::currentSecsSinceEpoch()));
    request.setRawHeader("username", headerValue(userName.toLocal8Bit()));
}

void Contro::addFormField(QHttpMultiPart *body, const QString &name, const QByteArray &value)
{
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + name.toUtf8() + "\"");
    part.setBody(value);
    body->append(part);
}

void Contro::httpRequestByGet(QString url, QUrlQuery query)
{
    qCDebug(lcRequest) << "httpRequestByGet:" << url << query.queryItemValue(QStringLiteral("index"));

    QUrl target(url);
    target.setQuery(query);

    auto *manager = new QNetworkAccessManager();
    manager->setProxy(QNetworkProxy::NoProxy);
    manager->clearConnectionCache();

    QNetworkRequest request(target);
    setRequestHeaders(request);
    QNetworkReply *reply = manager->get(request);

    connect(manager, &QNetworkAccessManager::finished, this, &Contro::networkManagerFinish);
    if (!reply)
        return;
    connect(reply, &QNetworkReply::finished, this, &Contro::replyReadyRead);

    auto *guard = new QReplyTimeout(reply);
    guard->start(queryTimeoutMs);
    // A local engine that does not answer in time is dropped without telling the scene.
    connect(guard, &QReplyTimeout::timeout, this, [this, reply] {
        disconnect(reply, &QNetworkReply::finished, this, &Contro::replyReadyRead);
        reply->deleteLater();
        reply->close();
    });
}

void Contro::sendApiRequest(QString url, QHttpMultiPart *body, bool isPost, QString tag)
{
    qCDebug(lcRequest) << "接口请求:" << url;

    QNetworkRequest request{QUrl(url)};
    trustExtraCertificates();
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setProtocol(QSsl::SecureProtocols);
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(ssl);
    setRequestHeaders(request);

    // The manager made at construction never served a request and has no owner; the request
    // managers belong to the controller and are released when their reply finishes.
    if (currentManager && !currentManager->parent())
        delete currentManager;
    auto *manager = new QNetworkAccessManager(this);
    currentManager = manager;
    manager->setProxy(QNetworkProxy::NoProxy);
    manager->clearConnectionCache();

    QNetworkReply *reply = nullptr;
    if (isPost) {
        qCDebug(lcRequest) << "post>>"
                           << "form-data POST";
        reply = manager->post(request, body);
    } else {
        qCDebug(lcRequest) << "get>>"
                           << "plain GET";
        reply = manager->get(request);
    }

    connect(manager, &QNetworkAccessManager::finished, this, &Contro::networkManagerFinish);
    if (body) {
        // The body must outlive the upload; without a reply (or on a GET) nothing else refers to it.
        if (reply && isPost)
            body->setParent(reply);
        else
            delete body;
    }
    if (!reply)
        return;
    const QString key = url + QStringLiteral("|") + tag;
    reply->setObjectName(key);
    connect(reply, &QNetworkReply::finished, this, &Contro::replyReadyRead);

    auto *guard = new QReplyTimeout(reply);
    guard->start(formTimeoutMs);
    connect(guard, &QReplyTimeout::timeout, this, [this, key, reply] {
        qCDebug(lcRequest) << "超时:";
        handleRequestTimeout(key);
        disconnect(reply, &QNetworkReply::finished, this, &Contro::replyReadyRead);
        reply->deleteLater();
        reply->close();
    });
}

void Contro::networkManagerFinish()
{
    if (auto *manager = qobject_cast<QNetworkAccessManager *>(sender())) {
        if (manager == currentManager)
            currentManager = nullptr;
        manager->deleteLater();
    }
}

void Contro::replyReadyRead()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qCDebug(lcRequest) << "Http status:" << status;

    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcRequest) << reply->url() << ":"
                           << "<应答错误:" << reply->error() << "><code:" << status << ">";
        // Only form requests carry a key; the engine's query requests are not followed up.
        if (!reply->objectName().isEmpty())
            handleRequestFailure(reply->objectName(), reply->errorString());
    } else {
        dispatchReply(reply, reply->readAll());
    }
    reply->close();
    reply->deleteLater();
}

void Contro::dispatchReply(QNetworkReply *reply, const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCDebug(lcRequest) << "error=" << parseError.error;
        return;
    }
    // An array reads as an empty object and is ignored like one.
    const QJsonObject object = document.object();
    qCDebug(lcRequest) << "应答接口:" << reply->objectName() << ":" << withoutSecrets(object);
    if (object.isEmpty())
        return;

    switch (routeReply(reply->objectName(), reply->url().toString(), areaRequestKind)) {
    case ReplyRoute::Login:
        dealLoginInfo(object);
        break;
    case ReplyRoute::Logout:
        dealLogoutInfo(object);
        break;
    case ReplyRoute::CountryList:
        dealCountryList(object);
        break;
    case ReplyRoute::StateCityList:
        dealStateCityList(object);
        break;
    case ReplyRoute::ProxyDetailList:
        dealProxyDetailList(object);
        break;
    case ReplyRoute::AddProxy:
        dealAddProxy(object);
        break;
    case ReplyRoute::ChangeProxy:
        dealChangeProxy(object);
        break;
    case ReplyRoute::ChangeSession:
        dealChangeSession(object);
        break;
    case ReplyRoute::Extract:
        dealExtract(object);
        break;
    case ReplyRoute::ProxyConfigList:
        dealProxyConfigList(object);
        break;
    case ReplyRoute::ProxyConfigCheck:
        dealProxyConfigCheck(object);
        break;
    case ReplyRoute::DeleteProxy:
        dealDeleteProxy(object);
        break;
    case ReplyRoute::None:
        qCDebug(lcRequest) << "接口无效";
        break;
    }
}

void Contro::handleRequestTimeout(QString key)
{
    qCDebug(lcRequest) << key + QStringLiteral(" timeout");
    const QString path = RequestKey::path(key);
    const QString kind = RequestKey::areaKind(key, areaRequestKind);

    if (path.contains(QLatin1String("/api/login"))) {
        autoLogin();
    } else if (path.contains(QLatin1String("/get_all_area_all")) && kind == QLatin1String("area")) {
        getAreaList();
    } else if (path.contains(QLatin1String("/get_all_area_all")) && kind == QLatin1String("state")) {
        emit requestAreaTimeout(false, QStringLiteral("Request Timeout"));
    } else if (path.contains(QLatin1String("/getProxyDetailList"))) {
        getLineListForAutoProxy();
    } else if (path.contains(QLatin1String("/api/logout"))) {
        endSessionHere(false);
    } else if (path.contains(QLatin1String("/getProxyList")) && RequestKey::tag(key) == QLatin1String("check")) {
        abandonManualSave(QStringLiteral("Request Timeout"));
    }
}

void Contro::handleRequestFailure(QString key, QString errorText)
{
    qCDebug(lcRequest) << key << "network error:" << errorText;
    const QString path = RequestKey::path(key);
    const QString networkError = QStringLiteral("Network error: ") + errorText;

    if (path.contains(QLatin1String("/api/login"))) {
        emit loginStatus(false, networkError);
    } else if (path.contains(QLatin1String("/get_all_area_all"))) {
        const QString kind = RequestKey::areaKind(key, areaRequestKind);
        if (kind == QLatin1String("state"))
            emit requestAreaTimeout(false, networkError);
        else if (kind == QLatin1String("area"))
            scheduleAreaRetry();
    } else if (path.contains(QLatin1String("/getProxyDetailList"))) {
        scheduleDetailListRetry(errorText);
    } else if (path.contains(QLatin1String("/api/logout"))) {
        endSessionHere(false);
    } else if (path.contains(QLatin1String("/getProxyList")) && RequestKey::tag(key) == QLatin1String("check")) {
        abandonManualSave(networkError);
    }
}

QString Contro::localEngineUrl(const QString &path) const
{
    return QStringLiteral("http://") + localIp + QStringLiteral(":") + enginePort + path;
}
