#pragma once

#include <cstddef>
#include <string_view>

// Why the pool gateway does not carry a connection. The gateway answers a refused request with the cause's status
// and names the cause in the Oru-Refusal header; the engine decides by these two alone (the text after them is only
// shown to people) and tells its client in the client's own protocol.
enum class PoolRefusal {
    None,
    Unreachable, // the pool could not be reached, or did not answer within the opening deadline
    Account, // wrong user name or password, or a user name the pool cannot read
    Balance, // the traffic balance is used up
    Targeting, // an area the pool does not know
    Busy, // the account holds its share of the pool's connections
    SignInsLimited, // too many failed sign-ins from this address or to this account: tries must wait
    TargetNotAllowed, // a target the pool does not connect to
    TargetRefused, // the target refused the connection
    TargetUnreachable, // the target cannot be resolved or reached
    Malformed, // the pool could not read the request
    LocalResources, // this machine had no descriptor left for the connection to the pool
    Other // an answer that names no known cause
};

struct PoolRefusalEntry {
    PoolRefusal cause;
    const char *name; // the value of the header; empty for causes the engine finds itself
    int gatewayStatus; // what the gateway answers with
    int clientStatus; // what an HTTP client of the engine gets
    unsigned char socksReply; // what a SOCKS5 client gets (RFC 1928)
    const char *summary; // the one-line cause the client reads first
};

constexpr const char *kPoolRefusalHeader = "Oru-Refusal";

// Connections one account may hold at the gateway at once; the engine's default cap on its own connections is the
// same, so that a full engine is refused by itself, in its clients' terms, before the pool turns it away.
constexpr std::size_t kAccountConnectionShare = 2048;

const PoolRefusalEntry &poolRefusal(PoolRefusal cause);

// The cause of a refused answer: the header when it names one, else the status.
PoolRefusal poolRefusalOf(int status, std::string_view header);
