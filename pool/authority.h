#pragma once

// The authority of a proxy request's target, "host:port", as clients write it in CONNECT, in an absolute URL or
// (rebuilt from its parts) in a SOCKS5 request. Both the engine and the pool gateway read it from clients.

#include <string>

namespace proxyprotocol
{
// "host:port", the host in brackets when it is an IPv6 address.
std::string authority(const std::string &host, unsigned short port);

// Reads "host:port" or "[v6]:port"; the port is required unless a default is given. A host is at most 253
// characters of printable ASCII (or bytes above it) without the characters that end or split an address.
bool splitAuthority(const std::string &text, unsigned short defaultPort, std::string *host, unsigned short *port);
} // namespace proxyprotocol
