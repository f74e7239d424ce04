// Placeholder until the request layer lands.
#include "contro.h"

#include <QHttpMultiPart>
#include <QNetworkRequest>

void Contro::httpRequestByGet(QString, QUrlQuery) {}
void Contro::sendApiRequest(QString, QHttpMultiPart *body, bool, QString) { delete body; }
void Contro::addFormField(QHttpMultiPart *, const QString &, const QByteArray &) {}
void Contro::setRequestHeaders(QNetworkRequest &) {}
void Contro::dispatchReply(QNetworkReply *, const QByteArray &) {}
void Contro::handleRequestTimeout(QString) {}
void Contro::handleRequestFailure(QString, QString) {}
QString Contro::localEngineUrl(const QString &path) const
{
    return QStringLiteral("http://") + localIp + QStringLiteral(":") + enginePort + path;
}
void Contro::replyReadyRead() {}
void Contro::networkManagerFinish() {}
