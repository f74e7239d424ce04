#pragma once

#include "connectionlimiter.h"
#include "peeraccess.h"
#include "portstate.h"
#include "proxyconfig.h"

#include <QJsonArray>
#include <QVector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class DescriptorBudget;
class PipeAllowance;
struct EngineSettings;

// The listeners of every port of every configuration, kept in step with the stored configurations.
class ProxyPorts
{
public:
    ProxyPorts(boost::asio::io_context &io, std::shared_ptr<PeerAccess> access,
        std::shared_ptr<ConnectionLimiter> limiter, std::shared_ptr<PipeAllowance> pipes,
        std::shared_ptr<const EngineSettings> settings, std::shared_ptr<const Credentials> credentials);
    ~ProxyPorts();

    // Listens on every port of every run and stops on ports that no run holds any more. Ports that could not
    // be bound are tried again when retryBusy is set (the configurations were saved again). New listeners are
    // bound in small batches, each its own handler, so that thousands of new ports do not pause the tunnels;
    // bound (if set) runs once all of this call's listeners are bound.
    void apply(const QVector<ProxyConfig> &configs, bool retryBusy, std::function<void()> bound = {});
    // The figures of every port, one object each.
    QJsonArray stats() const;
    // The data of "/getPortStats": the ports' figures and totals, the connections of the ports and of the API
    // (apiLimiter), and what budget leaves for the ports.
    QJsonObject statsReport(const ConnectionLimiter &apiLimiter, const DescriptorBudget &budget) const;
    // Bytes every port has carried since the engine started, deleted ports and their last tunnels included.
    std::uint64_t totalBytesUp() const;
    std::uint64_t totalBytesDown() const;
    // The figures of a port that a configuration holds, or null.
    std::shared_ptr<PortState> portState(int port) const;
    // Ports that could not listen for want of file descriptors and wait for them.
    int waitingForDescriptors() const;
    void closeAll();

private:
    struct Listener {
        std::shared_ptr<PortState> state;
        std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
        bool bindPending = false;
    };
    // False when the port could not listen for want of descriptors (it then waits for them).
    bool bind(Listener &listener);
    void bindBatch(std::vector<int> numbers, std::size_t from, std::function<void()> bound);
    // Binds the ports that wait for descriptors, soon after a connection closed and every so often meanwhile (the
    // host may free descriptors of its own).
    void scheduleRetry(bool soon);
    void retryWaiting();
    void setWaiting(PortState &state, bool waiting);

    boost::asio::io_context &io;
    std::shared_ptr<PeerAccess> access;
    std::shared_ptr<ConnectionLimiter> limiter;
    std::shared_ptr<PipeAllowance> pipes; // the tunnels' share of descriptors for relay pipes
    std::shared_ptr<const EngineSettings> settings;
    std::shared_ptr<const Credentials> credentials;
    std::map<int, Listener> listeners;
    std::unique_ptr<boost::asio::steady_timer> retryTimer;
    bool retryPosted = false;
    bool retryArmed = false;
    int waitingPorts = 0; // of listeners: kept as ports change, since every closed connection asks for it
    // Ports no configuration holds any more, kept while tunnels of theirs still run, and what the rest carried.
    mutable std::vector<std::shared_ptr<PortState>> retired;
    mutable std::uint64_t retiredUp = 0, retiredDown = 0;
    void foldRetired() const;
};
