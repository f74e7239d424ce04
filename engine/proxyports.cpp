/*
 * Keeps one listener per proxy port number and the PortState that all connections of that number
 * share. apply rebuilds the map from the configurations: numbers that stay keep their listener and
 * state, their sticky session is dropped when the targeting changes, and numbers that go are
 * retired. New binds are spread over posted batches. A listen that fails for lack of file
 * descriptors counts the port as waiting until a connection frees one or the retry timer fires.
 * Byte totals include retired ports, folded in once their last connection ends, and stats and
 * statsReport render the figures as JSON.
 */
#include "proxyports.h"
#include "admission.h"
#include "descriptorbudget.h"
#include "enginelog.h"
#include "enginesettings.h"
#include "listener.h"
#include "outofdescriptors.h"
#include "proxyconnection.h"

#include <QDebug>
#include <QJsonObject>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

ProxyPorts::ProxyPorts(asio::io_context &io, std::shared_ptr<PeerAccess> access,
    std::shared_ptr<ConnectionLimiter> limiter, std::shared_ptr<PipeAllowance> pipes,
    std::shared_ptr<const EngineSettings> settings, std::shared_ptr<const Credentials> credentials)
    : io(io)
    , access(std::move(access))
    , limiter(std::move(limiter))
    , pipes(std::move(pipes))
    , settings(std::move(settings))
    , credentials(std::move(credentials))
    , retryTimer(std::make_unique<asio::steady_timer>(io))
{
    // A closed connection gives its descriptors back: a port that waits for them may listen now.
    this->limiter->setOnRelease([this] { scheduleRetry(true); });
}

ProxyPorts::~ProxyPorts()
{
    limiter->setOnRelease({});
    closeAll();
}

void ProxyPorts::closeAll()
{
    // Retired states stay, so their bytes still count in the totals.
    retryTimer->cancel();
    for (auto &entry : listeners) {
        if (entry.second.acceptor) {
            boost::system::error_code ignored;
            entry.second.acceptor->close(ignored);
        }
    }
    listeners.clear();
}

void ProxyPorts::apply(const QVector<ProxyConfig> &configs, bool retryBusy, std::function<void()> bound)
{
    std::map<int, Listener> next;
    std::vector<int> toBind;
    for (const ProxyConfig &cfg : configs) {
        // A configuration covers port through lastPort: port 10000 with multiply 3 takes 10000 to
        // 10002. Numbers outside 1 to 65535, or already taken earlier in this call, are skipped,
        // so the first configuration wins.
        for (int number = cfg.port; number <= cfg.lastPort(); ++number) {
            if (number < 1 || number > 65535 || next.count(number))
                continue;
            Listener listener;
            auto found = listeners.find(number);
            if (found != listeners.end()) {
                listener = found->second;
                // Moved out, so after the loop listeners holds exactly the ports no configuration
                // keeps.
                listeners.erase(found);
            } else {
                listener.state = std::make_shared<PortState>();
                listener.state->port = number;
            }
            PortState &state = *listener.state;
            const std::string zone = cfg.zone.toStdString(), country = cfg.country.toStdString(),
                              region = cfg.state.toStdString(), city = cfg.city.toStdString(),
                              pool = cfg.poolHost.toStdString();
            const bool sticky = cfg.ipType == 2;
            // A new targeting cannot reuse the exit of the old one.
            if (state.index != cfg.index || state.zone != zone || state.country != country || state.state != region
                || state.city != city || state.poolHost != pool || state.sticky != sticky
                || state.sessionMinutes != cfg.sessionTime || state.sessionGeneration != cfg.session)
                state.session.clear();
            state.index = cfg.index;
            state.zone = zone;
            state.country = country;
            state.state = region;
            state.city = city;
            state.poolHost = pool;
            // Every port reaches the pool on the gateway port from the settings.
            state.poolPort = static_cast<unsigned short>(settings->gatewayPort);
            state.sticky = sticky;
            state.sessionMinutes = cfg.sessionTime;
            state.sessionGeneration = cfg.session;
            // New ports always bind. With retryBusy, ports whose earlier listen failed also bind
            // again, whatever the cause.
            if (!listener.acceptor || (retryBusy && !state.listening)) {
                listener.bindPending = true;
                toBind.push_back(number);
            }
            next.emplace(number, listener);
        }
    }
    // Ports that no run holds any more stop listening; their open tunnels run on.
    for (auto &entry : listeners) {
        if (entry.second.acceptor) {
            boost::system::error_code ignored;
            entry.second.acceptor->close(ignored);
        }
        // Their states keep counting bytes for their running tunnels until foldRetired drops them.
        retired.push_back(entry.second.state);
    }
    foldRetired();
    listeners.swap(next);
    // Counted afresh, because retired ports may have been among the waiting ones.
    waitingPorts = 0;
    for (const auto &entry : listeners)
        waitingPorts += entry.second.state->waitingForDescriptors ? 1 : 0;
    bindBatch(std::move(toBind), 0, std::move(bound));
}

void ProxyPorts::bindBatch(std::vector<int> numbers, std::size_t from, std::function<void()> bound)
{
    // bound runs only after the last batch has been tried.
    constexpr std::size_t kBatch = 64; // small enough that the proxy thread serves its connections between batches
    const std::size_t end = std::min(numbers.size(), from + kBatch);
    for (std::size_t i = from; i < end; ++i) {
        // A later apply may have dropped the port or bound it already.
        auto found = listeners.find(numbers[i]);
        if (found == listeners.end() || !found->second.bindPending)
            continue;
        // Cleared before binding, so retryWaiting, which skips pending ports, may now retry it.
        found->second.bindPending = false;
        bind(found->second);
    }
    if (end < numbers.size()) {
        return asio::post(io, [this, numbers = std::move(numbers), end, bound = std::move(bound)]() mutable {
            bindBatch(std::move(numbers), end, std::move(bound));
        });
    }
    if (bound)
        bound();
}

bool ProxyPorts::bind(Listener &listener)
{
    PortState &state = *listener.state;
    if (listener.acceptor) {
        boost::system::error_code ignored;
        listener.acceptor->close(ignored);
    }
    // Binds every IPv4 address on the port.
    auto acceptor = std::make_shared<tcp::acceptor>(io);
    ListenOptions options;
    options.noDelay = true; // answers go out in several writes
    const boost::system::error_code error = listenOn(
        *acceptor, tcp::endpoint(asio::ip::address_v4::any(), static_cast<unsigned short>(state.port)), options);
    // Stored even on failure, so a later apply binds this port again only with retryBusy.
    listener.acceptor = acceptor;
    if (error) {
        state.listening = false;
        if (outOfDescriptors(error)) {
            // Not another program's port: it listens by itself once descriptors are free again.
            const bool already = state.waitingForDescriptors;
            setWaiting(state, true);
            // Only the first failure of a waiting stretch is recorded and logged, not every retry.
            if (!already) {
                state.noteFailure("port " + std::to_string(state.port) + " waits for file descriptors to listen ("
                        + error.message() + ")",
                    "descriptors");
                qCWarning(lcEnginePorts) << "engine:" << QString::fromStdString(state.lastError);
            }
            scheduleRetry(false);
            // false only for lack of descriptors, which tells retryWaiting to stop. Any other
            // failure leaves the port "busy" and returns true.
            return false;
        }
        setWaiting(state, false);
        state.noteFailure("cannot listen on port " + std::to_string(state.port) + ": " + error.message(), "listen");
        qCWarning(lcEnginePorts) << "engine:" << QString::fromStdString(state.lastError);
        return true;
    }
    state.listening = true;
    setWaiting(state, false);
    // A good listen clears only listen and descriptor errors, and connection errors stay visible.
    if (state.lastErrorKind == "listen" || state.lastErrorKind == "descriptors") {
        state.lastError.clear();
        state.lastErrorKind.clear();
        state.failing = false;
    }
    const std::shared_ptr<PortState> port = listener.state;
    acceptConnections(
        acceptor, std::chrono::milliseconds(100),
        [this, port](tcp::socket socket, const tcp::endpoint &peer) {
            admitConnection(std::move(socket), peer, *access, *limiter,
                [port, pipes = pipes, settings = settings, credentials = credentials](tcp::socket admitted) {
                    // Each admitted socket becomes a ProxyConnection that shares this port's state
                    // and the engine's pipes, settings and credentials.
                    return std::make_shared<ProxyConnection>(std::move(admitted), port, pipes, settings, credentials);
                });
        },
        [port](const boost::system::error_code &error) {
            // Out of descriptors or similar: the listener stays, and the error shows in the figures.
            port->noteFailure("accept failed: " + error.message(), "accept");
        });
    return true;
}

void ProxyPorts::scheduleRetry(bool soon)
{
    // A release posts at most one retry, and only while some port waits. Otherwise, one timer is
    // armed at a time for the descriptorRetry delay.
    if (soon) {
        if (retryPosted || waitingForDescriptors() == 0)
            return;
        retryPosted = true;
        asio::post(io, [this] {
            retryPosted = false;
            retryWaiting();
        });
        return;
    }
    if (retryArmed)
        return;
    retryArmed = true;
    retryTimer->expires_after(settings->descriptorRetry);
    retryTimer->async_wait([this](const boost::system::error_code &error) {
        if (error)
            return; // closed: the ports go with it
        retryArmed = false;
        retryWaiting();
    });
}

void ProxyPorts::retryWaiting()
{
    for (auto &entry : listeners) {
        Listener &listener = entry.second;
        // Ports still queued in bindBatch get their turn there.
        if (!listener.state->waitingForDescriptors || listener.bindPending)
            continue;
        // The rest would fail alike: they wait for the next chance.
        if (!bind(listener))
            return;
    }
}

int ProxyPorts::waitingForDescriptors() const
{
    return waitingPorts;
}

void ProxyPorts::setWaiting(PortState &state, bool waiting)
{
    // The counter moves only when the flag flips, so it stays equal to the number of waiting
    // listeners between recounts in apply.
    if (state.waitingForDescriptors != waiting)
        waitingPorts += waiting ? 1 : -1;
    state.waitingForDescriptors = waiting;
}

void ProxyPorts::foldRetired() const
{
    std::vector<std::shared_ptr<PortState>> running;
    // A retired port with no open connection adds its bytes to the folded totals and is dropped:
    // one with bytesUp 500 adds 500 to retiredUp. Ports with connections stay, because their
    // counters still grow.
    for (auto &state : retired) {
        if (state->open > 0) {
            running.push_back(std::move(state));
            continue;
        }
        retiredUp += state->bytesUp;
        retiredDown += state->bytesDown;
    }
    retired.swap(running);
}

std::uint64_t ProxyPorts::totalBytesUp() const
{
    foldRetired();
    // The folded totals, retired ports still running and current ports together give the engine's
    // bytes.
    std::uint64_t sum = retiredUp;
    for (const auto &state : retired)
        sum += state->bytesUp;
    for (const auto &entry : listeners)
        sum += entry.second.state->bytesUp;
    return sum;
}

std::uint64_t ProxyPorts::totalBytesDown() const
{
    foldRetired();
    std::uint64_t sum = retiredDown;
    for (const auto &state : retired)
        sum += state->bytesDown;
    for (const auto &entry : listeners)
        sum += entry.second.state->bytesDown;
    return sum;
}

std::shared_ptr<PortState> ProxyPorts::portState(int port) const
{
    const auto found = listeners.find(port);
    // nullptr for a number no configuration holds.
    return found == listeners.end() ? nullptr : found->second.state;
}

QJsonArray ProxyPorts::stats() const
{
    QJsonArray list;
    for (const auto &entry : listeners) {
        const PortState &state = *entry.second.state;
        list.append(QJsonObject{
            {QStringLiteral("port"), state.port},
            {QStringLiteral("index"), state.index},
            {QStringLiteral("state"),
                state.listening ? QStringLiteral("listening")
                                : (state.waitingForDescriptors ? QStringLiteral("waiting") : QStringLiteral("busy"))},
            {QStringLiteral("open"), static_cast<double>(state.open)},
            {QStringLiteral("total"), static_cast<double>(state.total)},
            {QStringLiteral("bytes_up"), static_cast<double>(state.bytesUp)},
            {QStringLiteral("bytes_down"), static_cast<double>(state.bytesDown)},
            {QStringLiteral("session"), QString::fromStdString(state.lastSession)},
            {QStringLiteral("last_error"), QString::fromStdString(state.lastError)},
            {QStringLiteral("last_error_kind"), QString::fromStdString(state.lastErrorKind)},
            {QStringLiteral("last_error_time"), static_cast<double>(state.lastErrorTime)},
            {QStringLiteral("failing"), state.failing},
            {QStringLiteral("failures"), static_cast<double>(state.failures)},
            {QStringLiteral("sticky"), state.sticky},
        });
    }
    return list;
}

QJsonObject ProxyPorts::statsReport(const ConnectionLimiter &apiLimiter, const DescriptorBudget &budget) const
{
    const QJsonArray ports = stats();
    const QJsonObject descriptors{{QStringLiteral("limit"), static_cast<double>(budget.limit())},
        {QStringLiteral("in_use_at_start"), budget.inUseAtStart()},
        {QStringLiteral("reserve"), DescriptorBudget::kReserve},
        {QStringLiteral("max_ports"), static_cast<double>(budget.maxPorts())}, {QStringLiteral("ports"), ports.size()},
        {QStringLiteral("ports_waiting"), waitingForDescriptors()}};
    // Combines the port list and byte totals with the proxy and API connection limiters and the
    // descriptor budget.
    return QJsonObject{{QStringLiteral("ports"), ports},
        {QStringLiteral("bytes_up"), static_cast<double>(totalBytesUp())},
        {QStringLiteral("bytes_down"), static_cast<double>(totalBytesDown())},
        {QStringLiteral("open_connections"), limiter->open()}, {QStringLiteral("max_connections"), limiter->limit()},
        {QStringLiteral("refused_connections"), static_cast<double>(limiter->refused())},
        {QStringLiteral("api_connections"), apiLimiter.open()},
        {QStringLiteral("max_api_connections"), apiLimiter.limit()}, {QStringLiteral("descriptors"), descriptors}};
}
