#pragma once

#include "httpmessage.h"
#include "porttest.h"
#include "proxystore.h"

#include <functional>

// Routes the paths of the local engine API to the account's store and wraps the results in the envelope.
class EngineApi
{
public:
    // configurationsSaved runs after every change that was stored, with the new configurations, so that the
    // proxy ports follow; portStats gives the figures of "/getPortStats".
    EngineApi(ProxyStore *store, std::function<void(bool retryBusy)> configurationsSaved,
        std::function<QJsonObject()> portStats);

    HttpReply handle(const HttpRequest &request);

    // Runs a test of one port on the ports' event loop and passes the answer's "data" on, or an envelope with a
    // refusal (code 0) when the port is not served. Without it "/testPort" is refused.
    using PortTester = std::function<void(int port, EchoTarget target, std::function<void(const HttpReply &)> answer)>;
    void setPortTester(PortTester tester) { portTester = std::move(tester); }

    // The host that extracted proxy lines name: the address the client used to reach the engine.
    static QString proxyHostFor(const HttpRequest &request);

private:
    HttpReply listReply() const;
    HttpReply testPort(const HttpRequest &request) const;
    HttpReply saved(const StoreResult &result, bool retryBusy);
    static HttpReply fromResult(const StoreResult &result);

    ProxyStore *store;
    std::function<void(bool)> configurationsSaved;
    std::function<QJsonObject()> portStats;
    PortTester portTester;
};
