/*
 * Answers the local API's paths on two threads: handle carries changes out on the store and runs
 * on the store's thread, while handleAtOnce reads from a snapshot that publish rebuilds at
 * construction and after every stored change. The snapshot holds a copy of the store and the list
 * reply serialised once, and is swapped under snapshotMutex, so readers keep the one they took
 * while a change is under way. A stored change is not answered directly: saved returns a
 * continuation that hands the stored configurations to configurationsSaved and sends the reply,
 * with any notice, once it calls back.
 */
#include "engineapi.h"
#include "enginelog.h"
#include "engineserver.h"

#include <QDebug>
#include <QRegularExpression>

EngineApi::EngineApi(ProxyStore *store, ConfigurationsSaved configurationsSaved, std::function<QJsonObject()> portStats)
    : store(store)
    , configurationsSaved(std::move(configurationsSaved))
    , portStats(std::move(portStats))
{
    // Published here so that current() has a snapshot to return before any change is stored.
    publish();
}

void EngineApi::publish()
{
    auto next = std::make_shared<Snapshot>();
    next->store = std::make_shared<const ProxyStore>(*store);
    // A stored file that had to be kept aside is told with every list, where the user looks.
    HttpReply list = EngineServer::envelope(200, 1, store->notice());
    const QJsonObject contact{{QStringLiteral("proxies"), store->records()}};
    list.body.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("contact"), contact}});
    // Serialised once per change, so every list request hands out the same bytes.
    next->listBody = EngineServer::serialise(list.body);
    // Built outside the lock; only the pointer swap is guarded, and readers keep an old snapshot
    // alive through their shared_ptr.
    std::lock_guard<std::mutex> lock(snapshotMutex);
    snapshot = std::move(next);
}

std::shared_ptr<const EngineApi::Snapshot> EngineApi::current() const
{
    std::lock_guard<std::mutex> lock(snapshotMutex);
    return snapshot;
}

HttpReply EngineApi::saved(const StoreResult &result, bool retryBusy)
{
    const HttpReply reply = fromResult(result);
    // A failed change neither publishes nor reaches configurationsSaved; its reply goes out at
    // once.
    if (!result.ok)
        return reply;
    publish();
    if (!configurationsSaved)
        return reply;
    // The answer waits until the ports listen, so that the client that hears "saved" can use them; the store's
    // thread goes on with the next request meanwhile. The configurations are the ones this change stored.
    HttpReply later;
    // configs is copied now, on the store's thread, so a change stored after this one cannot alter
    // what this continuation applies.
    later.later = [apply = configurationsSaved, configs = store->configurations(), retryBusy, reply](
                      std::function<void(const HttpReply &)> answer) {
        apply(configs, retryBusy, [answer = std::move(answer), reply](const QString &notice) {
            HttpReply told = reply;
            // A notice fills msg only when the store left it empty.
            if (!notice.isEmpty() && told.body.value(QStringLiteral("msg")).toString().isEmpty())
                told.body.insert(QStringLiteral("msg"), notice);
            answer(told);
        });
    };
    return later;
}

HttpReply EngineApi::fromResult(const StoreResult &result)
{
    // Failures travel with status 200 too: the application reads the envelope only from successful replies.
    HttpReply reply = EngineServer::envelope(200, result.ok ? 1 : 0, result.msg, result.reason);
    if (!result.data.isUndefined() && !result.data.isNull())
        reply.body.insert(QStringLiteral("data"), result.data);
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
    // Without a usable Host, the address the connection arrived on is what the client reached; an
    // unspecified IPv4 address or an IPv6 one that is not v4-mapped ends at the loopback default.
    const boost::asio::ip::address local = request.localAddress;
    if (local.is_v4() && !local.is_unspecified())
        return QString::fromStdString(local.to_string());
    if (local.is_v6() && local.to_v6().is_v4_mapped())
        return QString::fromStdString(
            boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, local.to_v6()).to_string());
    return QStringLiteral("127.0.0.1");
}

HttpReply EngineApi::testPort(const HttpRequest &request) const
{
    const auto refuse = [](const QString &msg, const char *reason = Reason::kInvalidPortTest) {
        return EngineServer::envelope(200, 0, msg, reason);
    };
    bool ok = false;
    const QString indexText = request.query.value(QStringLiteral("index")).trimmed();
    const int index = indexText.toInt(&ok);
    if (!ok)
        return refuse(
            QStringLiteral("\"index\" must be the number of a configuration, not \"%1\".").arg(indexText.left(40)));
    const ProxyConfig *config = nullptr;
    const auto snapshot = current();
    // No break: when two configurations share an index the last one wins; config points into the
    // snapshot's store, which the local snapshot keeps alive until this method returns.
    for (const ProxyConfig &candidate : snapshot->store->configurations()) {
        if (candidate.index == index)
            config = &candidate;
    }
    if (!config)
        return refuse(
            QStringLiteral("There is no configuration with index %1.").arg(index), Reason::kNoSuchConfiguration);
    int port = config->port;
    if (request.query.contains(QStringLiteral("port"))) {
        const QString portText = request.query.value(QStringLiteral("port")).trimmed();
        port = portText.toInt(&ok);
        // Only ports from config->port to config->lastPort() are accepted: with port 8000 and a
        // lastPort() of 8004, 8004 passes and 8005 is refused; without a "port" parameter the
        // first port is tested.
        if (!ok || port < config->port || port > config->lastPort()) {
            const QString run = config->multiply > 1
                ? QStringLiteral("ports %1 to %2").arg(config->port).arg(config->lastPort())
                : QStringLiteral("port %1").arg(config->port);
            return refuse(QStringLiteral("Port \"%1\" is not a port of configuration %2 (%3).")
                              .arg(portText.left(40))
                              .arg(index)
                              .arg(run));
        }
    }
    EchoTarget target;
    QString problem;
    if (!request.query.contains(QStringLiteral("url")))
        return refuse(QStringLiteral("\"url\" must name the IP echo to fetch through the port."));
    if (!EchoTarget::parse(request.query.value(QStringLiteral("url")), &target, &problem))
        return refuse(problem);
    if (!portTester)
        return refuse(QStringLiteral("Port tests are not available."));
    HttpReply reply;
    // This method only validates; the test runs when the continuation is called, with copies of
    // port and target.
    reply.later = [tester = portTester, port, target](
                      std::function<void(const HttpReply &)> answer) { tester(port, target, std::move(answer)); };
    return reply;
}

HttpReply EngineApi::handleAtOnce(const HttpRequest &request) const
{
    const QString &path = request.path;
    // Both list paths answer with the same body serialised at the last publish.
    if (path == QLatin1String("/getProxyDetailList") || path == QLatin1String("/getProxyList")) {
        HttpReply reply;
        reply.serialised = current()->listBody;
        return reply;
    }
    if (path == QLatin1String("/extract")) {
        const QString index = request.query.value(QStringLiteral("index"), QString());
        return fromResult(current()->store->extract(index, proxyHostFor(request)));
    }
    if (path == QLatin1String("/getPortStats")) {
        HttpReply reply = EngineServer::envelope(200, 1, QString());
        reply.body.insert(QStringLiteral("data"), portStats ? portStats() : QJsonObject());
        return reply;
    }
    if (path == QLatin1String("/testPort"))
        return testPort(request);
    // Status 0 marks a path that is not read here.
    HttpReply notHere;
    notHere.status = 0;
    return notHere;
}

HttpReply EngineApi::handle(const HttpRequest &request)
{
    const QString path = request.path;
    const QString config = request.query.value(QStringLiteral("config"), QString());
    const QString index = request.query.value(QStringLiteral("index"), QString());
    qCDebug(lcEngineApi) << "engine request:" << path;
    if (path == QLatin1String("/addProxy"))
        return saved(store->add(config), true);
    if (path == QLatin1String("/changeProxy"))
        return saved(store->change(config), true);
    if (path == QLatin1String("/deleteProxy"))
        return saved(store->remove(index), false);
    if (path == QLatin1String("/changeSession"))
        return saved(store->changeSession(index), false);
    if (path == QLatin1String("/manualChange"))
        return saved(store->replaceAll(config), true);
    // A reading path that came with a large form: answered from the ports' event loop, where the figures live.
    HttpReply reading;
    // Any other path is read through handleAtOnce when the continuation runs; a port test's own
    // continuation gets the answer, and a path it does not know gets 404.
    reading.later = [this, request](std::function<void(const HttpReply &)> answer) {
        const HttpReply atOnce = handleAtOnce(request);
        if (atOnce.later)
            return atOnce.later(std::move(answer));
        answer(atOnce.status != 0 ? atOnce
                                  : EngineServer::envelope(404, 0, QStringLiteral("unknown path %1").arg(request.path),
                                      Reason::kUnknownPath));
    };
    return reading;
}
