// A proxy port's HTTP request head, parsed by Beast as the connection parses it and then read by the engine: any
// head is handled safely; a tunnel or a forwarded request names a host and port that go into the pool's CONNECT
// line unchanged; the head rewritten for the target keeps no hop-by-hop field and parses again as it was written.
#include "proxyrequest.h"
#include "proxytargetcheck.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

namespace
{
namespace beast = boost::beast;
namespace http = beast::http;

using fuzzcheck::check;

using Parser = http::request_parser<http::buffer_body>;

// What async_read_header does with the bytes, without a socket: the head or an error.
bool readHead(Parser &parser, const char *data, size_t size)
{
    parser.header_limit(proxyprotocol::kMaxHeadBytes);
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    beast::error_code error;
    while (size > 0 && !parser.is_header_done()) {
        const size_t used = parser.put(boost::asio::buffer(data, size), error);
        if (error && error != http::error::need_more)
            return false;
        if (used == 0)
            return false; // needs bytes the input does not have
        data += used;
        size -= used;
    }
    return parser.is_header_done();
}

void checkTarget(const proxyprotocol::ProxyRequest &request)
{
    fuzzcheck::checkTarget(request.host, request.port);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Parser parser;
    if (!readHead(parser, reinterpret_cast<const char *>(data), size))
        return 0;
    auto &head = parser.get();
    const std::string method(head.method_string());
    const proxyprotocol::ProxyRequest request = proxyprotocol::readProxyRequest(head);
    using Kind = proxyprotocol::ProxyRequest::Kind;
    if (request.kind == Kind::Refused) {
        check(!request.error.empty());
        return 0;
    }
    checkTarget(request);
    if (request.kind == Kind::Tunnel)
        return 0;
    // The head that goes to the target.
    const std::string target(head.target());
    check(!target.empty() && target.front() == '/' && target.find('#') == std::string::npos);
    check(head.find(http::field::host) != head.end());
    for (const char *name :
        {"Keep-Alive", "Proxy-Connection", "Proxy-Authorization", "Proxy-Authenticate", "TE", "Upgrade"})
        check(head.find(name) == head.end());
    std::ostringstream written;
    written << head.base();
    const std::string text = written.str();
    Parser again;
    check(readHead(again, text.data(), text.size()));
    check(std::string(again.get().method_string()) == method);
    check(std::string(again.get().target()) == target);
    check(again.get()[http::field::host] == head[http::field::host]);
    return 0;
}
