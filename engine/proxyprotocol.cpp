/*
 * Reads what a proxy client sends before its tunnel stands: a SOCKS5 greeting and request straight
 * from raw bytes, and the parsed head of an HTTP proxy request. The byte parsers answer NeedMore
 * until the whole message is there, Invalid for bytes that are not SOCKS5, and Complete otherwise,
 * putting any refusal in the request rather than failing. splitAuthority is the one gate for
 * target hosts: the HTTP reader calls it on the client's text, and the SOCKS parser rebuilds
 * "host:port" with authority and reads it back, so both protocols refuse the same hosts.
 */
#include "proxyprotocol.h"

#include "hostname.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>
#include <boost/beast/core/string.hpp>

#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace proxyprotocol
{
// Any colon in the host is taken as IPv6 and bracketed: "::1" with 8080 gives "[::1]:8080",
// "example.com" with 443 gives "example.com:443".
std::string authority(const std::string &host, unsigned short port)
{
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ':' + std::to_string(port);
}

// *host is written before the checks, so after a false it may hold partial text; *port is written
// only on success. "[::1]:8080" gives "::1" and 8080; "example.com" with defaultPort 80 gives port
// 80, with defaultPort 0 it is refused.
bool splitAuthority(const std::string &value, unsigned short defaultPort, std::string *host, unsigned short *port)
{
    std::string portText;
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        if (close == std::string::npos)
            return false;
        *host = value.substr(1, close - 1);
        // After ']' only nothing or ':' may follow: "[::1]x" is refused, while "[::1]" leaves the
        // port text empty so the default applies.
        const std::string rest = value.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        if (!rest.empty())
            portText = rest.substr(1);
        // A zone id names an interface of this machine: it means nothing to the pool, and its text is unbounded.
        if (host->find('%') != std::string::npos)
            return false;
        // The error_code overload reports instead of throwing, so "[example.com]" or any non-IPv6
        // text in brackets is refused here.
        boost::system::error_code error;
        asio::ip::make_address_v6(*host, error);
        if (error)
            return false;
    } else {
        // An IPv6 address comes in brackets: a second colon would leave the port in doubt.
        const auto colon = value.rfind(':');
        if (colon != std::string::npos) {
            *host = value.substr(0, colon);
            portText = value.substr(colon + 1);
        } else {
            *host = value;
        }
        if (!isPlainHostName(*host))
            return false;
    }
    // No space or control byte, bracketed or not: the host goes into the request line of the pool's CONNECT, where a
    // CR or LF would start a header of the client's choosing. In brackets a NUL would also pass the IPv6 check, which
    // reads the text only up to it.
    if (hasSpaceOrControl(*host))
        return false;
    // An empty port text also covers a trailing colon: "example.com:" takes the default port like
    // "example.com".
    if (portText.empty()) {
        if (defaultPort == 0)
            return false;
        *port = defaultPort;
        return true;
    }
    // At most five digits keeps std::stoi far from overflow and, with digits only and a non-empty
    // text, from throwing; "00080" reads as 80, while "0" and "65536" are refused below.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::stoi(portText);
    if (number < 1 || number > 65535)
        return false;
    *port = static_cast<unsigned short>(number);
    return true;
}

// ---- SOCKS5 ----

Parsed parseSocksGreeting(const unsigned char *data, std::size_t size, SocksGreeting *greeting)
{
    // The version is checked as soon as one byte is there, so foreign bytes are dropped at once;
    // an empty buffer is NeedMore.
    if (size >= 1 && data[0] != 0x05)
        return Parsed::Invalid;
    if (size < 2)
        return Parsed::NeedMore;
    // The second byte counts the method bytes: 05 02 00 02 is complete at 4 bytes and offers "no
    // authentication".
    const std::size_t methods = data[1];
    if (size < 2 + methods)
        return Parsed::NeedMore;
    greeting->length = 2 + methods;
    greeting->noAuthentication = false;
    for (std::size_t i = 0; i < methods; ++i)
        greeting->noAuthentication = greeting->noAuthentication || data[2 + i] == 0x00;
    return Parsed::Complete;
}

Parsed parseSocksRequest(const unsigned char *data, std::size_t size, SocksRequest *request)
{
    // Five bytes cover version, command, reserved byte, address type and the first address byte,
    // which for a domain is its length.
    if (size < 5)
        return Parsed::NeedMore;
    if (data[0] != 0x05 || data[2] != 0x00)
        return Parsed::Invalid;
    *request = SocksRequest();
    std::size_t length = 0;
    // Lengths in total: IPv4 4+4+2 = 10, IPv6 4+16+2 = 22, a domain of 11 bytes 4+1+11+2 = 18.
    switch (data[3]) {
    case 0x01:
        length = 4 + 4 + 2;
        break;
    case 0x04:
        length = 4 + 16 + 2;
        break;
    case 0x03:
        length = 4 + 1 + data[4] + 2;
        break;
    // An unknown address type leaves the address length unknown, so only the five bytes read so
    // far are counted and the request is refused, not dropped.
    default:
        request->length = 5; // what it took to tell
        request->refusal = socks::AddressTypeNotSupported;
        return Parsed::Complete;
    }
    if (size < length)
        return Parsed::NeedMore;
    request->length = length;
    const unsigned char type = data[3];
    if (type == 0x01) {
        asio::ip::address_v4::bytes_type bytes;
        std::copy(data + 4, data + 8, bytes.begin());
        request->host = asio::ip::address_v4(bytes).to_string();
    } else if (type == 0x04) {
        asio::ip::address_v6::bytes_type bytes;
        std::copy(data + 4, data + 20, bytes.begin());
        request->host = asio::ip::address_v6(bytes).to_string();
    } else {
        request->host.assign(reinterpret_cast<const char *>(data + 5), data[4]);
    }
    // The port is the last two bytes, big-endian: 0x01 0xBB gives 443.
    request->port = static_cast<unsigned short>(data[length - 2] << 8 | data[length - 1]);
    // The command is judged only after the whole address is read, so a refused command still
    // consumes the full request and length is exact.
    if (data[1] != 0x01) {
        request->refusal = socks::CommandNotSupported; // only CONNECT: no BIND, no UDP ASSOCIATE
        return Parsed::Complete;
    }
    std::string host;
    unsigned short port = 0;
    // Port 0 is refused, and every host goes through the same checks as an HTTP target; a domain
    // holding a colon is bracketed by authority and then fails the IPv6 check.
    if (request->port == 0 || !splitAuthority(authority(request->host, request->port), 0, &host, &port))
        request->refusal = socks::HostUnreachable;
    return Parsed::Complete;
}

// ---- HTTP ----

template <class Body>
ProxyRequest readProxyRequest(http::request<Body> &request)
{
    // kind starts as Refused, so each early return below is a refusal carrying its error.
    ProxyRequest result;
    const std::string target(request.target());
    if (request.method() == http::verb::connect) {
        // Default port 0 makes the port compulsory for CONNECT.
        if (!splitAuthority(target, 0, &result.host, &result.port)) {
            result.error = "CONNECT needs a host and a port, e.g. CONNECT example.com:443";
            return result;
        }
        result.kind = ProxyRequest::Kind::Tunnel;
        return result;
    }
    if (target.size() < 7 || !beast::iequals(target.substr(0, 7), "http://")) {
        result.error = "a proxy request needs an absolute http:// address or CONNECT";
        return result;
    }
    const std::string rest = target.substr(7);
    const auto pathStart = rest.find_first_of("/?");
    const std::string hostField = rest.substr(0, pathStart);
    if (!splitAuthority(hostField, 80, &result.host, &result.port)) {
        result.error = "the address names no valid host";
        return result;
    }
    // All refusals return before anything is changed, so a refused head stays as the client sent
    // it.
    if (ambiguousFraming(request)) {
        result.error = "the request's Transfer-Encoding leaves the end of its body in doubt (the last coding must be "
                       "chunked, once, without Content-Length)";
        return result;
    }
    std::string path = pathStart == std::string::npos ? "/" : rest.substr(pathStart);
    if (path.front() == '?')
        path.insert(0, "/");
    result.kind = ProxyRequest::Kind::Forward;
    // HEAD and the client's keep-alive are read before removeHopByHop and keep_alive(true) rewrite
    // the head.
    result.head = request.method() == http::verb::head;
    result.clientKeepAlive = request.keep_alive();
    removeHopByHop(request);
    request.target(path);
    // The target learns its name from the address the client asked for, never from a Host that may say otherwise.
    if (request.count(http::field::host) != 1 || request[http::field::host] != hostField)
        request.set(http::field::host, hostField);
    // Towards the target the connection is always asked to stay open; what the client wanted is
    // kept in clientKeepAlive.
    request.keep_alive(true);
    return result;
}

// The two instantiations that the header declares extern, one per body type the engine reads heads
// with.
template ProxyRequest readProxyRequest(RequestHead &);
template ProxyRequest readProxyRequest(MessageRelay<true>::Message &);
} // namespace proxyprotocol
