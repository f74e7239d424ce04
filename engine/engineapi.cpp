#include "engineapi.h"
#include "engineserver.h"

#include <QDebug>
#include <QRegularExpression>

EngineApi::EngineApi(ProxyStore *store)
    : store(store)
{
}

HttpReply EngineApi::fromResult(const StoreResult &result)
{
    // Failures travel with status 200 too: the application reads the envelope only from successful replies.
    HttpReply reply = EngineServer::envelope(200, result.ok ? 1 : 0, result.msg);
    if (!result.data.isUndefined() && !result.data.isNull())
        reply.body.insert(QStringLiteral("data"), result.data);
    return reply;
}

HttpReply EngineApi::listReply() const
{
    // A stored file that had to be kept aside is told with every list, where the user looks.
    HttpReply reply = EngineServer::envelope(200, 1, store->notice());
    const QJsonObject contact{{QStringLiteral("proxies"), store->records()}};
    reply.body.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("contact"), contact}});
    return reply;
}

QString EngineApi::proxyHostFor(const HttpRequest &request)
{
    QString host = QString::fromLatin1(request.header("host")).trimmed();
    const int colon = host.indexOf(QLatin1Char(':'));
    if (colon >= 0)
        host = host.left(colon);
    QHostAddress address;
    if (!host.isEmpty() && address.setAddress(host) && address.protocol() == QAbstractSocket::IPv4Protocol)
        return address.toString();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("127.0.0.1");
    const QHostAddress local = request.localAddress;
    bool isIpv4 = false;
    const quint32 ipv4 = local.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : QStringLiteral("127.0.0.1");
}

HttpReply EngineApi::handle(const HttpRequest &request)
{
    const QString path = request.path;
    const QString config = request.query.value(QStringLiteral("config"), QString());
    const QString index = request.query.value(QStringLiteral("index"), QString());
    qDebug() << "engine request:" << path;
    if (path == QLatin1String("/getProxyDetailList") || path == QLatin1String("/getProxyList"))
        return listReply();
    if (path == QLatin1String("/addProxy"))
        return fromResult(store->add(config));
    if (path == QLatin1String("/changeProxy"))
        return fromResult(store->change(config));
    if (path == QLatin1String("/deleteProxy"))
        return fromResult(store->remove(index));
    if (path == QLatin1String("/changeSession"))
        return fromResult(store->changeSession(index));
    if (path == QLatin1String("/extract"))
        return fromResult(store->extract(index, proxyHostFor(request)));
    if (path == QLatin1String("/manualChange"))
        return fromResult(store->replaceAll(config));
    return EngineServer::envelope(404, 0, QStringLiteral("unknown path %1").arg(path));
}
