// A SOCKS5 opening, read as a server reads it (greeting, user name and password when only they are offered, then
// request, each parsed again as more bytes arrive): any bytes are handled safely, a result does not depend on the
// bytes after it, and a request that is let through names a host and port that go on unchanged.
#include "proxytargetcheck.h"
#include "socks5.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
using proxyprotocol::Parsed;

using fuzzcheck::check;

// The parse of every prefix agrees with the parse of the whole: more, then the same result.
template <typename Result, typename Parse, typename Same>
Parsed parseGrowing(const uint8_t *data, size_t size, Result *result, Parse parse, Same same)
{
    const Parsed whole = parse(data, size, result);
    check(whole != Parsed::Complete || (result->length > 0 && result->length <= size));
    for (size_t prefix = 0; prefix < size && prefix < 600; ++prefix) {
        Result part;
        const Parsed parsed = parse(data, prefix, &part);
        if (whole == Parsed::Complete && prefix >= result->length)
            check(parsed == Parsed::Complete && same(part, *result));
        else if (whole == Parsed::Complete)
            check(parsed == Parsed::NeedMore);
        else
            check(parsed == Parsed::NeedMore || parsed == whole);
    }
    return whole;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    proxyprotocol::SocksGreeting greeting;
    const Parsed parsed = parseGrowing(
        data, size, &greeting, proxyprotocol::parseSocksGreeting, [](const auto &a, const auto &b) {
            return a.length == b.length && a.noAuthentication == b.noAuthentication && a.userPassword == b.userPassword;
        });
    if (parsed != Parsed::Complete || (!greeting.noAuthentication && !greeting.userPassword))
        return 0;
    data += greeting.length;
    size -= greeting.length;
    // A server that needs the account (the pool gateway) reads user name and password before the request.
    if (!greeting.noAuthentication) {
        proxyprotocol::SocksAuthentication authentication;
        if (parseGrowing(data, size, &authentication, proxyprotocol::parseSocksAuthentication,
                [](const auto &a, const auto &b) {
                    return a.length == b.length && a.user == b.user && a.password == b.password;
                })
            != Parsed::Complete)
            return 0;
        check(authentication.length == 3 + authentication.user.size() + authentication.password.size());
        data += authentication.length;
        size -= authentication.length;
    }
    proxyprotocol::SocksRequest request;
    if (parseGrowing(data, size, &request, proxyprotocol::parseSocksRequest,
            [](const auto &a, const auto &b) {
                return a.length == b.length && a.refusal == b.refusal && a.host == b.host && a.port == b.port;
            })
        != Parsed::Complete)
        return 0;
    if (request.refusal != proxyprotocol::socks::Succeeded)
        return 0;
    fuzzcheck::checkTarget(request.host, request.port);
    return 0;
}
