#pragma once

#include "connectionlimiter.h"
#include "peeraccess.h"
#include "portstate.h"
#include "proxyconfig.h"

#include <QJsonArray>
#include <QVector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <map>
#include <memory>

struct EngineSettings;

// The listeners of every port of every configuration, kept in step with the stored configurations.
class ProxyPorts
{
public:
    ProxyPorts(boost::asio::io_context &io, std::shared_ptr<PeerAccess> access,
        std::shared_ptr<ConnectionLimiter> limiter, std::shared_ptr<const EngineSettings> settings,
        std::shared_ptr<const Credentials> credentials);
    ~ProxyPorts();

    // Listens on every port of every run and stops on ports that no run holds any more. Ports that could not
    // be bound are tried again when retryBusy is set (the configurations were saved again).
    void apply(const QVector<ProxyConfig> &configs, bool retryBusy);
    QJsonArray stats() const;
    void closeAll();

private:
    struct Listener {
        std::shared_ptr<PortState> state;
        std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor;
    };
    void bind(Listener &listener);
    void acceptNext(
        const std::shared_ptr<boost::asio::ip::tcp::acceptor> &acceptor, const std::shared_ptr<PortState> &state);

    boost::asio::io_context &io;
    std::shared_ptr<PeerAccess> access;
    std::shared_ptr<ConnectionLimiter> limiter;
    std::shared_ptr<const EngineSettings> settings;
    std::shared_ptr<const Credentials> credentials;
    std::map<int, Listener> listeners;
};
