#pragma once

// The head of an HTTP proxy request, read for where it goes and rewritten for the target. A pure function of the
// parsed head, without sockets, so that it can be fed any input outside a server.

#include "hopbyhop.h"
#include "messagerelay.h"

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>

#include <cstdint>
#include <string>

namespace proxyprotocol
{
constexpr std::uint32_t kMaxHeadBytes = 64 * 1024; // the longest head of a request or of an answer

using RequestHead = boost::beast::http::request<boost::beast::http::buffer_body>;

struct ProxyRequest {
    enum class Kind { Tunnel, Forward, Refused } kind = Kind::Refused;
    std::string host; // the target
    unsigned short port = 0;
    std::string error; // Refused: the reason, answered with 400
    bool clientKeepAlive = true; // Forward: the client wants the connection kept after the answer
    bool head = false; // Forward: a HEAD request, whose answer has no body
};

// Reads a client's request head: CONNECT host:port opens a tunnel; an absolute-form http:// request is forwarded
// and its head is rewritten for the target in place (origin-form path without a fragment, no hop-by-hop fields, a
// Host field, kept alive towards the target). Host is the absolute address's authority, whatever the client wrote; a
// framing that leaves the body's end in doubt is refused.
template <class Body>
ProxyRequest readProxyRequest(boost::beast::http::request<Body> &request);

extern template ProxyRequest readProxyRequest(RequestHead &);
extern template ProxyRequest readProxyRequest(MessageRelay<true>::Message &);

using ::removeHopByHop;
} // namespace proxyprotocol
