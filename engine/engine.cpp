#include "engine.h"
#include "connectionlimiter.h"
#include "descriptorbudget.h"
#include "engineapi.h"
#include "enginelog.h"
#include "engineserver.h"
#include "peeraccess.h"
#include "proxyports.h"
#include "proxystore.h"
#include "tunnelrelay.h"

#include <QDebug>
#include <QJsonObject>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace asio = boost::asio;

namespace
{
// The last line of defence: an exception that escapes a handler ends that handler's work (its connection goes
// with it), is logged, and the loop goes on; it never unwinds into the host program.
template <typename Run>
void runGuarded(asio::io_context &io, Run run)
{
    for (;;) {
        try {
            run();
            return;
        } catch (const std::exception &e) {
            qCWarning(lcEngine) << "engine: a handler failed:" << e.what();
        } catch (...) {
            qCWarning(lcEngine) << "engine: a handler failed";
        }
        if (io.stopped())
            return;
    }
}

// What the engine may spend: the descriptors, and the connections of the proxy ports and of the API. The proxy
// ports and the API admit through doors of their own: clients of the ports, however many, never take the slots
// (nor the descriptors) that keep the API answering.
struct Capacity {
    DescriptorBudget budget;
    std::shared_ptr<const EngineSettings> settings;
    std::shared_ptr<ConnectionLimiter> limiter; // the proxy ports'
    std::shared_ptr<ConnectionLimiter> apiLimiter;
    std::shared_ptr<PipeAllowance> pipes; // the proxy ports' tunnels'

    // Descriptors are counted before the engine opens any: what the host holds already is not ours to spend.
    explicit Capacity(std::shared_ptr<const EngineSettings> engineSettings)
        : budget(DescriptorBudget::forThisProcess())
        , settings(std::move(engineSettings))
        , limiter(std::make_shared<ConnectionLimiter>(settings->maxConnections, settings->perPeerLimit()))
        , apiLimiter(std::make_shared<ConnectionLimiter>(budget.apiConnections(), budget.apiConnections()))
        , pipes(std::make_shared<PipeAllowance>())
    {
    }

    int connectionsFor(std::int64_t ports) const
    {
        return std::min(settings->maxConnections, budget.connectionsBeside(ports));
    }

    // Proxy connections are admitted only while descriptors remain for them beside the ports; the tunnels' pipes
    // get what is left beside both.
    void fitConnections(std::int64_t ports) const
    {
        const int fit = connectionsFor(ports);
        limiter->setLimits(fit, std::min(settings->perPeerLimit(), fit));
        pipes->setLimit(budget.pipesBeside(ports, fit));
    }

    // The store's check of a change: its ports must find descriptors beside the open connections and their pipes.
    Refusal checkChange(const QVector<ProxyConfig> &configs) const
    {
        const qint64 ports = ProxyStore::portCount(configs);
        // From now on no more connections, and no more pipes, come in than fit beside the new ports as well as
        // the old, so that the ports can listen when the change is carried out. Lowered before the open ones are
        // counted, so none slips in between; a change that is not stored after all gets the fit of the
        // configurations in force back (changeAbandoned).
        const int fit = connectionsFor(ports);
        if (fit < limiter->limit())
            limiter->setLimits(fit, std::min(settings->perPeerLimit(), fit));
        pipes->setLimit(std::min(pipes->limit(), budget.pipesBeside(ports, fit)));
        const std::string refusal = budget.refusalFor(ports, limiter->open(), pipes->held());
        if (!refusal.empty()) {
            // Ports that would fit once the open connections have closed are refused for those connections.
            const char *reason
                = budget.refusalFor(ports).empty() ? Reason::kDescriptorsHeldByConnections : Reason::kTooFewDescriptors;
            return Refusal{reason, QString::fromStdString(refusal)};
        }
        return Refusal{};
    }

    // A checked change was refused or could not be saved: the engine goes on exactly as before it.
    void changeAbandoned(const QVector<ProxyConfig> &inForce) const { fitConnections(ProxyStore::portCount(inForce)); }

    // The stored configurations as the engine starts: a warning when their ports do not fit.
    void startWith(const QVector<ProxyConfig> &stored) const
    {
        const qint64 storedPorts = ProxyStore::portCount(stored);
        if (!budget.refusalFor(storedPorts).empty())
            qCWarning(lcEngine) << "engine:" << QString::fromStdString(budget.refusalFor(storedPorts));
        fitConnections(storedPorts);
        qCDebug(lcEngine) << "engine: descriptor limit" << budget.limit() << "of which" << budget.inUseAtStart()
                          << "in use at start";
    }
};

// After a stored change the ports follow it; the answer goes out once they listen.
EngineApi::ConfigurationsSaved followConfigurations(ProxyPorts *ports, std::shared_ptr<const Capacity> capacity)
{
    return [ports, capacity](
               const QVector<ProxyConfig> &configs, bool retry, std::function<void(const QString &)> listening) {
        capacity->fitConnections(ProxyStore::portCount(configs));
        ports->apply(configs, retry, [ports, listening = std::move(listening)] {
            // Stored, but some ports have no descriptor to listen with yet: the client hears so.
            const int waiting = ports->waitingForDescriptors();
            listening(waiting == 0 ? QString()
                                   : QStringLiteral("Saved; %1 ports wait for file descriptors and will listen "
                                                    "by themselves as soon as connections close.")
                                         .arg(waiting));
        });
    };
}

// A port test waits for a round trip through the pool; it runs on the proxy thread, where the port lives, and
// never holds up the store's thread.
EngineApi::PortTester portTester(
    asio::io_context &proxyIo, ProxyPorts *ports, std::shared_ptr<const EngineSettings> settings)
{
    return [&proxyIo, ports, settings](int port, EchoTarget target, std::function<void(const HttpReply &)> answer) {
        auto state = ports->portState(port);
        if (!state)
            return answer(EngineServer::envelope(200, 0,
                QStringLiteral("Port %1 is not served (its configuration changed).").arg(port),
                Reason::kPortNotServed));
        // Time for the pool's answer (the port's own limit) and the echo's.
        const std::chrono::milliseconds deadline(settings->upstreamTimeoutMs + 10000);
        porttest::run(proxyIo, state, std::move(target), deadline, [answer](QJsonObject data) {
            HttpReply reply = EngineServer::envelope(200, 1, QString());
            reply.body.insert(QStringLiteral("data"), data);
            answer(reply);
        });
    };
}

// The stored ports all listen before the engine says it serves.
void listenOnStoredPorts(asio::io_context &io, ProxyPorts &ports, const ProxyStore &store)
{
    bool storedBound = false;
    ports.apply(store.configurations(), true, [&storedBound] { storedBound = true; });
    runGuarded(io, [&] {
        while (!storedBound && io.run_one() > 0) { }
    });
}

// Runs the proxy loop on this thread and the store's loop beside it until the proxy loop stops. A store change
// under way then finishes (nothing half-written); answers it posts are not sent any more.
void serve(asio::io_context &proxyIo, asio::io_context &storeIo)
{
    auto storeWork = asio::make_work_guard(storeIo);
    std::thread storeThread([&storeIo] { runGuarded(storeIo, [&storeIo] { storeIo.run(); }); });
    runGuarded(proxyIo, [&proxyIo] { proxyIo.run(); });
    storeWork.reset();
    storeIo.stop();
    storeThread.join();
}
} // namespace

struct Engine::Runtime {
    boost::asio::io_context io{1};
    std::mutex mutex; // guards the io_context's life against a concurrent stop()
};

Engine::Engine(const QString &user, const std::string &password, EngineSettings settings)
    : user(user)
    , password(password)
    , settings(std::move(settings))
{
}

Engine::~Engine() = default;

void Engine::stop()
{
    stopRequested = true;
    if (auto runtime = this->runtime) {
        std::lock_guard<std::mutex> lock(runtime->mutex);
        runtime->io.stop();
    }
}

int Engine::run(int apiPort, std::function<void()> ready)
{
    auto shared = std::make_shared<Runtime>();
    runtime = shared;
    if (stopRequested)
        return Stopped;
    auto sharedSettings = std::make_shared<const EngineSettings>(settings);
    auto credentials = std::make_shared<const Credentials>(Credentials{user.toStdString(), password});
    auto access = std::make_shared<PeerAccess>(settings.allow, shared->io.get_executor(), settings.ownerLookup);
    auto capacity = std::make_shared<const Capacity>(sharedSettings);

    ProxyStore store(user);
    QString error;
    if (!store.load(&error)) {
        qCWarning(lcEngine) << "engine:" << error;
        return CannotReadAccount;
    }
    store.setCommitCheck([capacity](const QVector<ProxyConfig> &configs) { return capacity->checkChange(configs); },
        [capacity](const QVector<ProxyConfig> &inForce) { capacity->changeAbandoned(inForce); });
    capacity->startWith(store.configurations());
    auto ports = std::make_unique<ProxyPorts>(
        shared->io, access, capacity->limiter, capacity->pipes, sharedSettings, credentials);
    ProxyPorts *portsPointer = ports.get();
    // The store and the API's handlers run on a thread of their own: a long "/manualChange" (parsing, checking,
    // writing the file) must not hold up the tunnels. Listeners and figures stay on the proxy thread: the store
    // thread hands them work as the continuation of its reply, and the reply goes out once that work is done.
    asio::io_context storeIo{1};
    EngineApi api(&store, followConfigurations(portsPointer, capacity),
        [portsPointer, capacity] { return portsPointer->statsReport(*capacity->apiLimiter, capacity->budget); });
    api.setPortTester(portTester(shared->io, portsPointer, sharedSettings));
    auto server = std::make_unique<EngineServer>(
        shared->io, storeIo.get_executor(), [&api](const HttpRequest &request) { return api.handle(request); },
        [&api](const HttpRequest &request) { return api.handleAtOnce(request); }, access, capacity->apiLimiter,
        sharedSettings);
    std::string listenError;
    if (!server->listen(static_cast<unsigned short>(apiPort), &listenError)) {
        qCWarning(lcEngine) << "engine cannot listen on port" << apiPort << QString::fromStdString(listenError);
        return CannotListen;
    }
    listenOnStoredPorts(shared->io, *ports, store);
    qCDebug(lcEngine) << "engine serving on port" << apiPort;
    if (ready)
        boost::asio::post(shared->io, ready);
    serve(shared->io, storeIo);

    // Listeners first, then every connection with the handlers that hold it, while the objects they use live.
    server.reset();
    ports.reset();
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        runtime.reset();
    }
    qCDebug(lcEngine) << "engine stopped";
    return Stopped;
}
