#include "engineapi.h"
#include "enginelog.h"
#include "engineserver.h"

#include <QDebug>
#include <QRegularExpression>

EngineApi::EngineApi(
    ProxyStore *store, std::function<void(bool)> configurationsSaved, std::function<QJsonObject()> portStats)
    : store(store)
    , configurationsSaved(std::move(configurationsSaved))
    , portStats(std::move(portStats))
{
}

HttpReply EngineApi::saved(const StoreResult &result, bool retryBusy)
{
    if (result.ok && configurationsSaved)
        configurationsSaved(retryBusy);
    return fromResult(result);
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
    boost::system::error_code error;
    const auto address = boost::asio::ip::make_address_v4(host.toStdString(), error);
    if (!host.isEmpty() && !error)
        return QString::fromStdString(address.to_string());
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("127.0.0.1");
    const boost::asio::ip::address local = request.localAddress;
    if (local.is_v4() && !local.is_unspecified())
        return QString::fromStdString(local.to_string());
    if (local.is_v6() && local.to_v6().is_v4_mapped())
        return QString::fromStdString(
            boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, local.to_v6()).to_string());
    return QStringLiteral("127.0.0.1");
}

HttpReply EngineApi::handle(const HttpRequest &request)
{
    const QString path = request.path;
    const QString config = request.query.value(QStringLiteral("config"), QString());
    const QString index = request.query.value(QStringLiteral("index"), QString());
    qCDebug(lcEngineApi) << "engine request:" << path;
    if (path == QLatin1String("/getProxyDetailList") || path == QLatin1String("/getProxyList"))
        return listReply();
    if (path == QLatin1String("/addProxy"))
        return saved(store->add(config), true);
    if (path == QLatin1String("/changeProxy"))
        return saved(store->change(config), true);
    if (path == QLatin1String("/deleteProxy"))
        return saved(store->remove(index), false);
    if (path == QLatin1String("/changeSession"))
        return saved(store->changeSession(index), false);
    if (path == QLatin1String("/extract"))
        return fromResult(store->extract(index, proxyHostFor(request)));
    if (path == QLatin1String("/manualChange"))
        return saved(store->replaceAll(config), true);
    if (path == QLatin1String("/getPortStats")) {
        HttpReply reply = EngineServer::envelope(200, 1, QString());
        reply.body.insert(QStringLiteral("data"), portStats ? portStats() : QJsonObject());
        return reply;
    }
    return EngineServer::envelope(404, 0, QStringLiteral("unknown path %1").arg(path));
}
