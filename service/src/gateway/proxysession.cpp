#include "proxysession.h"

#include "hopbyhop.h"
#include "hostname.h"
#include "lingerclose.h"
#include "proxycredentials.h"
#include "socketconnect.h"
#include "targeting.h"
#include "tunnel.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace
{

constexpr std::size_t headLimit = 16 * 1024;

bool startsWithNoCase(const std::string &text, const char *prefix)
{
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

// "host:port", "[v6]:port"; the port is required when defaultPort is 0.
bool splitAuthority(const std::string &authority, unsigned short defaultPort, std::string *host, unsigned short *port)
{
    std::string name, portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return false;
        name = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            portText = rest.substr(1);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        if (colon != std::string::npos && authority.find(':') != colon)
            return false;
        name = authority.substr(0, colon);
        if (colon != std::string::npos)
            portText = authority.substr(colon + 1);
    }
    if (name.empty() || name.size() > 255 || name.find_first_of(" \t/@?#") != std::string::npos)
        return false;
    unsigned long value = defaultPort;
    if (!portText.empty() || defaultPort == 0) {
        if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::stoul(portText);
    }
    if (value == 0 || value > 65535)
        return false;
    *host = name;
    *port = static_cast<unsigned short>(value);
    return true;
}

} // namespace

ProxySession::ProxySession(GatewayContext &context, tcp::socket client, ConnectionLimits::Slot slot)
    : context(context)
    , client(std::move(client))
    , target(this->client.get_executor())
    , deadline(this->client.get_executor())
    , buffer(headLimit + 4096)
    , slot(std::move(slot))
{
}

ProxySession::~ProxySession()
{
    if (lease)
        context.exits.release(*lease);
}

void ProxySession::start()
{
    // (The client's socket has no delay from its listener: the handshakes are short messages each way, and
    // none of them may wait for an acknowledgement.)
    // A slow or silent client may not hold a connection for longer than this before its tunnel stands.
    deadline.expiresAfter(context.limits.options().openingTime, [self = shared_from_this()] { self->close(); });
    need(1, [this] {
        const auto first = static_cast<const unsigned char *>(buffer.data().data())[0];
        if (first == 5) {
            protocol = Protocol::Socks;
            socksGreeting();
        } else {
            httpHead();
        }
    });
}

void ProxySession::need(std::size_t bytes, std::function<void()> next)
{
    if (closed)
        return;
    if (buffer.size() >= bytes)
        return next();
    if (buffer.size() >= buffer.max_size())
        return close();
    const std::size_t room = std::min<std::size_t>(512, buffer.max_size() - buffer.size());
    client.async_read_some(buffer.prepare(room),
        [self = shared_from_this(), bytes, next = std::move(next)](
            const boost::system::error_code &error, std::size_t received) mutable {
            if (error)
                return self->close();
            self->buffer.commit(received);
            self->need(bytes, std::move(next));
        });
}

// --- SOCKS5 -------------------------------------------------------------------------------------------------

void ProxySession::socksGreeting()
{
    need(2, [this] {
        const auto *data = static_cast<const unsigned char *>(buffer.data().data());
        const std::size_t methods = data[1];
        need(2 + methods, [this, methods] {
            const auto *data = static_cast<const unsigned char *>(buffer.data().data());
            const bool userPassword = std::find(data + 2, data + 2 + methods, 0x02) != data + 2 + methods;
            buffer.consume(2 + methods);
            if (!userPassword) {
                // The pool needs the account: without user name and password there is nothing to offer.
                return sendAndClose(std::make_shared<std::string>("\x05\xff", 2));
            }
            auto reply = std::make_shared<std::string>("\x05\x02", 2);
            asio::async_write(client, asio::buffer(*reply),
                [self = shared_from_this(), reply](const boost::system::error_code &error, std::size_t) {
                    if (error)
                        return self->close();
                    self->socksAuthentication();
                });
        });
    });
}

void ProxySession::socksAuthentication()
{
    need(2, [this] {
        const auto *data = static_cast<const unsigned char *>(buffer.data().data());
        if (data[0] != 1)
            return close();
        const std::size_t userLength = data[1];
        need(3 + userLength, [this, userLength] {
            const auto *data = static_cast<const unsigned char *>(buffer.data().data());
            const std::size_t passwordLength = data[2 + userLength];
            need(3 + userLength + passwordLength, [this, userLength, passwordLength] {
                const auto *data = static_cast<const char *>(buffer.data().data());
                const std::string user(data + 2, userLength);
                const std::string password(data + 3 + userLength, passwordLength);
                buffer.consume(3 + userLength + passwordLength);
                Refusal refusal;
                if (!authorize(user, password, &refusal)) {
                    if (refusal.cause == PoolRefusal::Account || refusal.cause == PoolRefusal::SignInsLimited)
                        return sendAndClose(std::make_shared<std::string>("\x01\x01", 2));
                    // The account is right: the reason goes into the reply to the request.
                    pendingRefusal = refusal;
                }
                auto reply = std::make_shared<std::string>("\x01\x00", 2);
                asio::async_write(client, asio::buffer(*reply),
                    [self = shared_from_this(), reply](const boost::system::error_code &error, std::size_t) {
                        if (error)
                            return self->close();
                        self->socksRequest();
                    });
            });
        });
    });
}

void ProxySession::socksRequest()
{
    need(5, [this] {
        const auto *data = static_cast<const unsigned char *>(buffer.data().data());
        if (data[0] != 5)
            return close();
        const unsigned char command = data[1];
        const unsigned char type = data[3];
        std::size_t addressLength = 0;
        if (type == 1)
            addressLength = 4;
        else if (type == 4)
            addressLength = 16;
        else if (type == 3)
            addressLength = 1 + data[4];
        else
            return socksReply(SocksAddressUnsupported, nullptr);
        need(4 + addressLength + 2, [this, command, type, addressLength] {
            const auto *data = static_cast<const unsigned char *>(buffer.data().data());
            const unsigned char *address = data + 4;
            port = static_cast<unsigned short>(data[4 + addressLength] << 8 | data[5 + addressLength]);
            if (type == 1) {
                asio::ip::address_v4::bytes_type bytes;
                std::copy(address, address + 4, bytes.begin());
                host = asio::ip::address_v4(bytes).to_string();
            } else if (type == 4) {
                asio::ip::address_v6::bytes_type bytes;
                std::copy(address, address + 16, bytes.begin());
                host = asio::ip::address_v6(bytes).to_string();
            } else {
                host.assign(reinterpret_cast<const char *>(address + 1), addressLength - 1);
            }
            buffer.consume(4 + addressLength + 2);
            if (command != 1)
                return socksReply(SocksCommandUnsupported, nullptr);
            if (pendingRefusal)
                return refuse(*pendingRefusal);
            if (host.empty() || port == 0 || (type == 3 && hasSpaceOrControl(host)))
                return refuse(refusal(PoolRefusal::TargetUnreachable, "Invalid target address"));
            connectTarget();
        });
    });
}

void ProxySession::socksReply(SocksReply code, std::function<void()> next)
{
    // The bound address is the exit's: what the target sees.
    auto reply = std::make_shared<std::string>(std::string("\x05", 1) + char(code) + std::string("\x00", 1));
    boost::system::error_code error;
    const tcp::endpoint local = code == SocksOk ? target.local_endpoint(error) : tcp::endpoint();
    if (!error && local.address().is_v6()) {
        *reply += '\x04';
        const auto bytes = local.address().to_v6().to_bytes();
        reply->append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    } else {
        *reply += '\x01';
        const auto bytes = error ? asio::ip::address_v4::bytes_type{} : local.address().to_v4().to_bytes();
        reply->append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    const unsigned short boundPort = error ? 0 : local.port();
    *reply += char(boundPort >> 8);
    *reply += char(boundPort & 0xff);
    if (!next)
        return sendAndClose(reply);
    asio::async_write(client, asio::buffer(*reply),
        [self = shared_from_this(), reply, next = std::move(next)](
            const boost::system::error_code &error, std::size_t) {
            if (error)
                return self->close();
            next();
        });
}

// --- HTTP ---------------------------------------------------------------------------------------------------

void ProxySession::httpHead()
{
    parser.emplace();
    parser->header_limit(headLimit);
    http::async_read_header(
        client, buffer, *parser, [self = shared_from_this()](const boost::system::error_code &error, std::size_t) {
            if (self->closed)
                return;
            if (error == http::error::header_limit || error == http::error::buffer_overflow)
                return self->refuse({431, SocksFailure, "The request head is too large", PoolRefusal::Malformed});
            if (error == http::error::end_of_stream || error == asio::error::eof
                || error == asio::error::operation_aborted || error == asio::error::connection_reset)
                return self->close();
            if (error)
                return self->refuse(refusal(PoolRefusal::Malformed, "Malformed proxy request"));
            self->onHttpHead();
        });
}

void ProxySession::onHttpHead()
{
    auto &request = parser->get();
    const std::string requestTarget(request.target());
    if (request.method() == http::verb::connect) {
        protocol = Protocol::HttpConnect;
        if (!splitAuthority(requestTarget, 0, &host, &port))
            return refuse(refusal(PoolRefusal::Malformed, "Malformed CONNECT target: expected host:port"));
    } else if (startsWithNoCase(requestTarget, "http://")) {
        protocol = Protocol::Http;
        const std::size_t from = 7;
        const std::size_t end = requestTarget.find_first_of("/?#", from);
        const std::string authority = requestTarget.substr(from, end == std::string::npos ? end : end - from);
        if (!splitAuthority(authority, 80, &host, &port))
            return refuse(refusal(PoolRefusal::Malformed, "Malformed URL: " + requestTarget));
        std::string path = end == std::string::npos ? "/" : requestTarget.substr(end);
        if (path.front() == '?')
            path.insert(0, "/");
        if (const std::size_t fragment = path.find('#'); fragment != std::string::npos)
            path.erase(fragment);
        // The target gets an origin-form request without what was meant for the proxy, and closes after it:
        // the next request on this connection may be for another host.
        forwardHead = std::string(request.method_string()) + ' ' + path + " HTTP/1.1\r\n";
        bool hasHost = false;
        // A copy: the credentials are read from the request below.
        http::request_header<> forwarded = request;
        removeHopByHop(forwarded);
        for (const auto &field : forwarded) {
            hasHost = hasHost || boost::beast::iequals(field.name_string(), "host");
            forwardHead += std::string(field.name_string()) + ": " + std::string(field.value()) + "\r\n";
        }
        if (!hasHost)
            forwardHead += "Host: " + authority + "\r\n";
        forwardHead += "Connection: close\r\n\r\n";
    } else if (startsWithNoCase(requestTarget, "https://")) {
        return refuse(refusal(PoolRefusal::Malformed, "Use CONNECT for https:// targets"));
    } else {
        return refuse(
            refusal(PoolRefusal::Malformed, "This is a proxy: send CONNECT host:port or an absolute http:// URL"));
    }

    const auto credentials = request.find(http::field::proxy_authorization);
    if (credentials == request.end())
        return refuse(
            refusal(PoolRefusal::Account, "Proxy authentication required: give the account's user name and password"));
    std::string user, password;
    if (!parseBasicCredentials(std::string(credentials->value()), &user, &password))
        return refuse(refusal(PoolRefusal::Account, "Proxy credentials must be Basic user:password"));
    Refusal refusal;
    if (!authorize(user, password, &refusal))
        return refuse(refusal);
    connectTarget();
}

// --- Checks and the way out -----------------------------------------------------------------------------------

bool ProxySession::authorize(const std::string &user, const std::string &password, Refusal *refusal)
{
    Targeting targeting;
    std::string error;
    if (!parseTargetingUser(user, &targeting, &error)) {
        // A bare account name is served without targeting; anything else that does not parse is refused.
        if (user.find("-zone-") != std::string::npos) {
            *refusal = ProxySession::refusal(PoolRefusal::Account, "The proxy user name is malformed: " + error);
            return false;
        }
        targeting = Targeting();
        targeting.account = user;
    }
    // Guessing is slowed down per address and per account; a try refused here is not checked at all.
    boost::system::error_code ignored;
    const std::string peer = client.remote_endpoint(ignored).address().to_string();
    if (std::string limited = context.signIns.refusal(peer, targeting.account); !limited.empty()) {
        *refusal = ProxySession::refusal(PoolRefusal::SignInsLimited, limited);
        return false;
    }
    const auto account = context.accounts.authenticateProxyUser(targeting.account, password);
    if (!account) {
        context.signIns.failed(peer, targeting.account);
        *refusal = ProxySession::refusal(PoolRefusal::Account, "Wrong proxy user name or password");
        return false;
    }
    accountName = account->userName;
    if (!slot.isValid() || !context.limits.moveToAccount(slot, accountName)) {
        *refusal = ProxySession::refusal(PoolRefusal::Busy,
            "Too many open connections for the account " + accountName + " (at most "
                + std::to_string(context.limits.perClient()) + ")");
        return false;
    }
    Catalogue::Area found;
    if (!context.catalogue.findArea(targeting.country, targeting.state, targeting.city, &found, &error)) {
        *refusal = ProxySession::refusal(PoolRefusal::Targeting, error);
        return false;
    }
    if (context.accounts.bytesLeft(accountName) <= 0) {
        *refusal = ProxySession::refusal(
            PoolRefusal::Balance, "The traffic balance of " + accountName + " is used up: recharge to go on");
        return false;
    }
    area.country = found.country;
    area.state = found.state;
    area.city = found.city;
    area.session = targeting.session;
    sessionMinutes = targeting.sessionMinutes;
    return true;
}

void ProxySession::connectTarget()
{
    buffer.shrink_to_fit();
    boost::system::error_code error;
    const auto literal = asio::ip::make_address(host, error);
    if (!error) {
        endpoints = {tcp::endpoint(literal, port)};
        return tryEndpoint(0);
    }
    auto resolver = std::make_shared<tcp::resolver>(client.get_executor());
    resolver->async_resolve(host, std::to_string(port), tcp::resolver::numeric_service,
        [self = shared_from_this(), resolver](
            const boost::system::error_code &error, tcp::resolver::results_type results) {
            if (self->closed)
                return;
            if (error || results.empty())
                return self->refuse(
                    refusal(PoolRefusal::TargetUnreachable, "Cannot resolve the target host " + self->host));
            for (const auto &entry : results)
                self->endpoints.push_back(entry.endpoint());
            // IPv4 first: only there can the exit address be the source.
            std::stable_partition(self->endpoints.begin(), self->endpoints.end(),
                [](const tcp::endpoint &endpoint) { return endpoint.address().is_v4(); });
            self->tryEndpoint(0);
        });
}

void ProxySession::tryEndpoint(std::size_t index)
{
    if (closed)
        return;
    if (index >= endpoints.size()) {
        const std::string where = host + ":" + std::to_string(port);
        // Told only when no other address of the name was tried.
        if (localTargetRefused && !lastConnectError)
            return refuse(refusal(PoolRefusal::TargetNotAllowed,
                "The pool does not connect to loopback, private or link-local addresses (" + where + ")"));
        if (lastConnectError == asio::error::connection_refused)
            return refuse(refusal(PoolRefusal::TargetRefused, "The target " + where + " refused the connection"));
        if (lastConnectError == asio::error::network_unreachable)
            return refuse(refusal(PoolRefusal::TargetUnreachable, "The target " + where + " is unreachable"));
        if (lastConnectError == asio::error::access_denied)
            return refuse(
                refusal(PoolRefusal::TargetNotAllowed, "The gateway does not connect to itself (" + where + ")"));
        return refuse(refusal(PoolRefusal::TargetUnreachable,
            "The target " + where + " cannot be reached: " + lastConnectError.message()));
    }
    const tcp::endpoint endpoint = endpoints[index];
    if (std::find(context.ownEndpoints.begin(), context.ownEndpoints.end(), endpoint) != context.ownEndpoints.end()) {
        lastConnectError = asio::error::access_denied;
        return tryEndpoint(index + 1);
    }
    if (!context.allowLocalTargets && isLocalAddress(endpoint.address()) && endpoint != context.echoEndpoint) {
        localTargetRefused = true;
        return tryEndpoint(index + 1);
    }
    if (!lease)
        lease = context.exits.acquire(accountName, area, sessionMinutes);
    // A loopback target sees the exit; elsewhere a loopback source cannot reach it, so the machine's own
    // address is used and the exit lives only in the table.
    std::optional<asio::ip::address> source;
    if (endpoint.address().is_v4() && endpoint.address().is_loopback())
        source = asio::ip::address_v4(lease->address);
    target = tcp::socket(client.get_executor());
    connectSocket(target, endpoint, source, [self = shared_from_this(), index](const boost::system::error_code &error) {
        if (self->closed)
            return;
        if (error) {
            self->lastConnectError = error;
            return self->tryEndpoint(index + 1);
        }
        self->connected();
    });
}

void ProxySession::connected()
{
    deadline.cancel();
    std::string initial;
    if (protocol == Protocol::Http)
        initial = std::move(forwardHead);
    // Whatever the client sent after its request goes on to the target.
    const auto pending = buffer.data();
    initial.append(static_cast<const char *>(pending.data()), pending.size());
    buffer.consume(buffer.size());

    auto handOver = [self = shared_from_this(), initial = std::move(initial)]() mutable {
        if (self->closed)
            return;
        auto tunnel = std::make_shared<Tunnel>(self->context, std::move(self->client), std::move(self->target),
            self->accountName, *self->lease, std::move(self->slot));
        self->lease.reset();
        self->closed = true;
        tunnel->start(std::move(initial));
    };
    if (protocol == Protocol::Socks)
        return socksReply(SocksOk, std::move(handOver));
    if (protocol == Protocol::HttpConnect) {
        auto reply = std::make_shared<std::string>("HTTP/1.1 200 Connection established\r\n\r\n");
        asio::async_write(client, asio::buffer(*reply),
            [self = shared_from_this(), reply, handOver = std::move(handOver)](
                const boost::system::error_code &error, std::size_t) mutable {
                if (error)
                    return self->close();
                handOver();
            });
        return;
    }
    handOver();
}

ProxySession::Refusal ProxySession::refusal(PoolRefusal cause, std::string message)
{
    const PoolRefusalEntry &entry = poolRefusal(cause);
    return {entry.gatewayStatus, static_cast<SocksReply>(entry.socksReply), std::move(message), cause};
}

void ProxySession::refuse(const Refusal &refusal)
{
    if (closed)
        return;
    if (protocol == Protocol::Socks)
        return socksReply(refusal.socksReply, nullptr);
    http::response<http::string_body> response{static_cast<http::status>(refusal.httpStatus), 11};
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::connection, "close");
    if (refusal.httpStatus == 407)
        response.set(http::field::proxy_authenticate, "Basic realm=\"oru-proxy\"");
    if (refusal.cause != PoolRefusal::None)
        response.set(kPoolRefusalHeader, poolRefusal(refusal.cause).name);
    response.body() = refusal.message + "\n";
    response.prepare_payload();
    std::ostringstream text;
    text << response;
    sendAndClose(std::make_shared<std::string>(text.str()));
}

void ProxySession::sendAndClose(std::shared_ptr<std::string> bytes)
{
    asio::async_write(client, asio::buffer(*bytes),
        [self = shared_from_this(), bytes](const boost::system::error_code &error, std::size_t) {
            if (error)
                return self->close();
            // The handshake's deadline bounds the wait.
            lingerClose(self->client, self->deadline, self->deadline.expiry(), self, [self] { self->close(); });
        });
}

void ProxySession::close()
{
    if (closed)
        return;
    closed = true;
    // The place goes back before the sockets close, so that whoever sees them closed finds it free.
    slot.release();
    boost::system::error_code ignored;
    deadline.cancel();
    client.close(ignored);
    target.close(ignored);
}
