#pragma once

// What a SOCKS5 server reads from its clients before a tunnel stands (RFC 1928, and RFC 1929 for user name and
// password), and the replies it writes. Pure functions of the bytes, without sockets, so that they can be fed any
// input outside a server.

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <string>

namespace proxyprotocol
{
enum class Parsed {
    NeedMore, // the bytes so far are a valid start: read more
    Complete,
    Invalid // not this protocol: closed without a reply
};

namespace socks
{
constexpr unsigned char Succeeded = 0x00;
constexpr unsigned char GeneralFailure = 0x01;
constexpr unsigned char NotAllowed = 0x02;
constexpr unsigned char NetworkUnreachable = 0x03;
constexpr unsigned char HostUnreachable = 0x04;
constexpr unsigned char ConnectionRefused = 0x05;
constexpr unsigned char CommandNotSupported = 0x07;
constexpr unsigned char AddressTypeNotSupported = 0x08;
} // namespace socks

struct SocksGreeting {
    std::size_t length = 0; // bytes the greeting took
    bool noAuthentication = false; // the client offers "no authentication"
    bool userPassword = false; // the client offers user name and password
};
Parsed parseSocksGreeting(const unsigned char *data, std::size_t size, SocksGreeting *greeting);

struct SocksAuthentication {
    std::size_t length = 0; // bytes the sub-negotiation took
    std::string user;
    std::string password;
};
Parsed parseSocksAuthentication(const unsigned char *data, std::size_t size, SocksAuthentication *authentication);

struct SocksRequest {
    std::size_t length = 0; // bytes the request took
    unsigned char refusal = socks::Succeeded; // anything else: the reply that refuses the request
    std::string host; // an IP address in text or a domain name
    unsigned short port = 0;
};
// Only CONNECT is served, and only to a host that splitAuthority takes: a domain with a space, a control byte or
// a NUL is refused (host unreachable) rather than cut short by a resolver.
Parsed parseSocksRequest(const unsigned char *data, std::size_t size, SocksRequest *request);

// The reply to a request: the code and the address the server connected from (all zeros when it has none).
std::string socksReply(unsigned char code, const boost::asio::ip::tcp::endpoint &bound = {});
} // namespace proxyprotocol
