#pragma once

// What a proxy port reads from its clients before a tunnel stands: a SOCKS5 greeting and request, or the head of
// an HTTP proxy request. Pure functions of the bytes (or of the parsed head), without sockets, so that they can be
// fed any input outside the engine.

#include "hopbyhop.h"
#include "messagerelay.h"

#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

namespace proxyprotocol
{
constexpr std::uint32_t kMaxHeadBytes = 64 * 1024; // the longest head of a request or of an answer

enum class Parsed {
    NeedMore, // the bytes so far are a valid start: read more
    Complete,
    Invalid // not this protocol: closed without a reply
};

// "host:port", the host in brackets when it is an IPv6 address.
std::string authority(const std::string &host, unsigned short port);

// Reads "host:port" or "[v6]:port"; the port is required unless a default is given. A host is at most 253
// characters of printable ASCII (or bytes above it) without the characters that end or split an address.
bool splitAuthority(const std::string &text, unsigned short defaultPort, std::string *host, unsigned short *port);

// ---- SOCKS5 ----

namespace socks
{
constexpr unsigned char Succeeded = 0x00;
constexpr unsigned char GeneralFailure = 0x01;
constexpr unsigned char NotAllowed = 0x02;
constexpr unsigned char HostUnreachable = 0x04;
constexpr unsigned char ConnectionRefused = 0x05;
constexpr unsigned char CommandNotSupported = 0x07;
constexpr unsigned char AddressTypeNotSupported = 0x08;
} // namespace socks

struct SocksGreeting {
    std::size_t length = 0; // bytes the greeting took
    bool noAuthentication = false; // the client offers "no authentication", the one method we accept
};
Parsed parseSocksGreeting(const unsigned char *data, std::size_t size, SocksGreeting *greeting);

struct SocksRequest {
    std::size_t length = 0; // bytes the request took
    unsigned char refusal = socks::Succeeded; // anything else: the reply that refuses the request
    std::string host; // an IP address in text or a domain name
    unsigned short port = 0;
};
Parsed parseSocksRequest(const unsigned char *data, std::size_t size, SocksRequest *request);

// ---- HTTP ----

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
// and its head is rewritten for the target in place (origin-form path, no hop-by-hop fields, a Host field, kept
// alive towards the target). Host is the absolute address's authority, whatever the client wrote; a framing that
// leaves the body's end in doubt is refused.
template <class Body>
ProxyRequest readProxyRequest(boost::beast::http::request<Body> &request);

extern template ProxyRequest readProxyRequest(RequestHead &);
extern template ProxyRequest readProxyRequest(MessageRelay<true>::Message &);

using ::removeHopByHop;
} // namespace proxyprotocol
