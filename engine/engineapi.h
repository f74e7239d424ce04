#pragma once

#include "httpmessage.h"
#include "porttest.h"
#include "proxystore.h"

#include <functional>
#include <memory>
#include <mutex>

// Routes the paths of the local engine API to the account's store and wraps the results in the envelope.
// Changes run on the store's thread (handle); the read-only paths are answered at once from the latest saved
// state (handleAtOnce), so they never wait for a change under way nor rebuild a large list per request.
class EngineApi
{
public:
    // After every change that was stored, on the ports' event loop: the proxy ports follow the new configurations
    // and call listening once they listen, which sends the change's answer; a notice given there goes with the
    // answer's "msg" (ports that wait for descriptors).
    using ConfigurationsSaved = std::function<void(
        const QVector<ProxyConfig> &configs, bool retryBusy, std::function<void(const QString &notice)> listening)>;

    // portStats gives the figures of "/getPortStats"; it runs on the ports' event loop.
    EngineApi(ProxyStore *store, ConfigurationsSaved configurationsSaved, std::function<QJsonObject()> portStats);

    // On the store's thread. What needs the ports' event loop comes back as the reply's continuation (later).
    HttpReply handle(const HttpRequest &request);
    // On the ports' event loop; a reply with status 0 when the path needs the store's thread.
    HttpReply handleAtOnce(const HttpRequest &request) const;

    // Runs a test of one port on the ports' event loop and passes the answer's "data" on, or an envelope with a
    // refusal (code 0) when the port is not served. Without it "/testPort" is refused.
    using PortTester = std::function<void(int port, EchoTarget target, std::function<void(const HttpReply &)> answer)>;
    void setPortTester(PortTester tester) { portTester = std::move(tester); }

    // The host that extracted proxy lines name: the address the client used to reach the engine.
    static QString proxyHostFor(const HttpRequest &request);

private:
    HttpReply testPort(const HttpRequest &request) const;
    // What the read-only paths answer from: a copy of the store (its lists are shared, not copied) and the list
    // reply, serialised once per change.
    struct Snapshot {
        std::shared_ptr<const ProxyStore> store;
        QByteArray listBody;
    };
    void publish();
    std::shared_ptr<const Snapshot> current() const;
    HttpReply saved(const StoreResult &result, bool retryBusy);
    static HttpReply fromResult(const StoreResult &result);

    ProxyStore *store;
    ConfigurationsSaved configurationsSaved;
    std::function<QJsonObject()> portStats;
    PortTester portTester;
    mutable std::mutex snapshotMutex;
    std::shared_ptr<const Snapshot> snapshot;
};
