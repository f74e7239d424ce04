/*
 * Sorts a client's proxy request head into a tunnel, a forward or a refusal, and for a forward
 * rewrites that same head in place so it can go to the target as it stands. The checks run in a
 * fixed order: CONNECT, then the scheme, the authority and the body framing. The head is changed
 * only after every check passes, so a refused request keeps its head untouched. The template is
 * compiled here for the two head types the header declares.
 */
#include "proxyrequest.h"

#include "authority.h"

#include <boost/beast/core/string.hpp>

#include <algorithm>

namespace beast = boost::beast;
namespace http = beast::http;

namespace proxyprotocol
{
template <class Body>
ProxyRequest readProxyRequest(http::request<Body> &request)
{
    ProxyRequest result;
    // A copy, because request.target(path) below replaces the text that target() returns.
    const std::string target(request.target());
    if (request.method() == http::verb::connect) {
        if (!splitAuthority(target, 0, &result.host, &result.port)) {
            result.error = "CONNECT needs a host and a port, e.g. CONNECT example.com:443";
            return result;
        }
        result.kind = ProxyRequest::Kind::Tunnel;
        return result;
    }
    if (target.size() >= 8 && beast::iequals(target.substr(0, 8), "https://")) {
        result.error = "an https:// address goes through a tunnel: CONNECT host:443";
        return result;
    }
    if (target.size() < 7 || !beast::iequals(target.substr(0, 7), "http://")) {
        result.error = "a proxy request needs an absolute http:// address or CONNECT";
        return result;
    }
    const std::string rest = target.substr(7);
    const auto pathStart = rest.find_first_of("/?#");
    const std::string hostField = rest.substr(0, pathStart);
    if (!splitAuthority(hostField, 80, &result.host, &result.port)) {
        result.error = "the address names no valid host";
        return result;
    }
    if (ambiguousFraming(request)) {
        result.error = "the request's Transfer-Encoding leaves the end of its body in doubt (the last coding must be "
                       "chunked, once, without Content-Length)";
        return result;
    }
    std::string path = pathStart == std::string::npos ? std::string() : rest.substr(pathStart);
    // A fragment belongs to the client's document: it is never part of a request.
    path.erase(std::min(path.find('#'), path.size()));
    if (path.empty() || path.front() == '?')
        path.insert(0, "/");
    result.kind = ProxyRequest::Kind::Forward;
    result.head = request.method() == http::verb::head;
    // Read before the rewrite, because keep_alive(true) below overwrites what the client asked
    // for.
    result.clientKeepAlive = request.keep_alive();
    removeHopByHop(request);
    request.target(path);
    // The target learns its name from the address the client asked for, never from a Host that may say otherwise.
    if (request.count(http::field::host) != 1 || request[http::field::host] != hostField)
        request.set(http::field::host, hostField);
    request.keep_alive(true);
    return result;
}

template ProxyRequest readProxyRequest(RequestHead &);
template ProxyRequest readProxyRequest(MessageRelay<true>::Message &);
} // namespace proxyprotocol
