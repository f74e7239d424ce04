#pragma once

#include "httpmessage.h"
#include "proxystore.h"

// Routes the paths of the local engine API to the account's store and wraps the results in the envelope.
class EngineApi
{
public:
    explicit EngineApi(ProxyStore *store);

    HttpReply handle(const HttpRequest &request);

    // The host that extracted proxy lines name: the address the client used to reach the engine.
    static QString proxyHostFor(const HttpRequest &request);

private:
    HttpReply listReply() const;
    static HttpReply fromResult(const StoreResult &result);

    ProxyStore *store;
};
