/*
 * Serves one client connection of the gateway from its first byte until it is refused, closed, or
 * handed to a Tunnel. A first byte of 5 starts the SOCKS5 handshake (greeting, user/password,
 * request); any other byte goes to the HTTP exchange, whose request heads come back to
 * requestHead. Both ways meet in authorize, which checks credentials, the sign-in limiter, the
 * per-account slot, the targeted area and the balance, and then in connectTarget and tryEndpoint,
 * which resolve the host and try its addresses under the exit lease. The shared buffer, deadline,
 * lease, slot and the closed flag tie the steps together: each handler returns at once once closed
 * is set.
 */
#include "proxysession.h"

#include "authority.h"
#include "lingerclose.h"
#include "proxycredentials.h"
#include "proxyrequest.h"
#include "socketconnect.h"
#include "targeting.h"
#include "tunnel.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using proxyprotocol::Parsed;
namespace socks = proxyprotocol::socks;

namespace
{

} // namespace

// The client buffer is capped at kHeadLimit plus 4096 bytes, and readMore closes the connection
// once it is full; the target socket and the deadline use the client's executor.
ProxySession::ProxySession(GatewayContext &context, tcp::socket client, ConnectionLimits::Slot slot)
    : context(context)
    , client(std::move(client))
    , target(this->client.get_executor())
    , deadline(this->client.get_executor())
    , buffer(kHeadLimit + 4096)
    , exchange(
          this->client, target, *this, HttpExchange::Options{context.limits.options().idleTime, nullptr, kHeadLimit})
    , slot(std::move(slot))
{
}

// The lease is still held here only when no Tunnel took it over, since the handover resets it.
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
    // A successful read_some with room for 512 bytes brings at least one byte, so the first byte
    // can be looked at; the bytes stay in the buffer for whichever side parses them.
    readMore([this] {
        const auto first = static_cast<const unsigned char *>(buffer.data().data())[0];
        if (first == 5) {
            protocol = Protocol::Socks;
            socksGreeting();
        } else {
            exchange.start(weak_from_this(), buffer);
        }
    });
}

// Reads at most 512 bytes per call and runs next only after a successful read on an open session;
// a full buffer ends the connection rather than waiting on a head that cannot fit.
void ProxySession::readMore(std::function<void()> next)
{
    if (closed)
        return;
    if (buffer.size() >= buffer.max_size())
        return close();
    const std::size_t room = std::min<std::size_t>(512, buffer.max_size() - buffer.size());
    client.async_read_some(buffer.prepare(room),
        [self = shared_from_this(), next = std::move(next)](
            const boost::system::error_code &error, std::size_t received) {
            if (self->closed)
                return;
            if (error)
                return self->close();
            self->buffer.commit(received);
            next();
        });
}

// --- SOCKS5 -------------------------------------------------------------------------------------------------

template <class Message>
bool ProxySession::takeSocks(
    Parsed (*parse)(const unsigned char *, std::size_t, Message *), Message *message, void (ProxySession::*again)())
{
    // The parser sees everything buffered so far: NeedMore reads more and calls the same step
    // again through again, Invalid closes, and Complete drops just the message's own length so
    // later bytes stay for the next step; callers must return on false, since a read may be under
    // way.
    const Parsed parsed = parse(static_cast<const unsigned char *>(buffer.data().data()), buffer.size(), message);
    if (parsed == Parsed::NeedMore)
        readMore([this, again] { (this->*again)(); });
    else if (parsed == Parsed::Invalid)
        close();
    else
        buffer.consume(message->length);
    return parsed == Parsed::Complete;
}

void ProxySession::socksGreeting()
{
    proxyprotocol::SocksGreeting greeting;
    if (!takeSocks(proxyprotocol::parseSocksGreeting, &greeting, &ProxySession::socksGreeting))
        return;
    // Only the user/password method is accepted; any other offer gets the refusal reply and the
    // connection ends.
    if (!greeting.userPassword) {
        // The pool needs the account: without user name and password there is nothing to offer.
        return sendAndClose(std::make_shared<std::string>("\x05\xff", 2));
    }
    // The reply is captured by the handler so its bytes live until the write completes.
    auto reply = std::make_shared<std::string>("\x05\x02", 2);
    asio::async_write(client, asio::buffer(*reply),
        [self = shared_from_this(), reply](const boost::system::error_code &error, std::size_t) {
            if (error)
                return self->close();
            self->socksAuthentication();
        });
}

void ProxySession::socksAuthentication()
{
    proxyprotocol::SocksAuthentication authentication;
    if (!takeSocks(proxyprotocol::parseSocksAuthentication, &authentication, &ProxySession::socksAuthentication))
        return;
    Refusal refusal;
    if (!authorize(authentication.user, authentication.password, &refusal)) {
        // Only wrong credentials and a sign-in limit fail the sub-negotiation itself.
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
}

void ProxySession::socksRequest()
{
    proxyprotocol::SocksRequest request;
    if (!takeSocks(proxyprotocol::parseSocksRequest, &request, &ProxySession::socksRequest))
        return;
    // An unsupported command or address type is answered with its own code before any pending
    // refusal is sent.
    if (request.refusal == socks::CommandNotSupported || request.refusal == socks::AddressTypeNotSupported)
        return socksReply(request.refusal, nullptr);
    if (pendingRefusal)
        return refuse(*pendingRefusal);
    // Any other parse failure is reported as an unreachable target.
    if (request.refusal != socks::Succeeded)
        return refuse(refusal(PoolRefusal::TargetUnreachable, "Invalid target address"));
    host = request.host;
    port = request.port;
    connectTarget();
}

void ProxySession::socksReply(unsigned char code, std::function<void()> next)
{
    // The bound address is the exit's: what the target sees.
    boost::system::error_code error;
    tcp::endpoint bound;
    // The bound address is asked for only on success; if that call fails an empty endpoint is sent
    // instead.
    if (code == socks::Succeeded)
        bound = target.local_endpoint(error);
    auto reply = std::make_shared<std::string>(proxyprotocol::socksReply(code, error ? tcp::endpoint() : bound));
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

void ProxySession::requestHead()
{
    auto &request = exchange.request();
    // Read before the head is rewritten for the target, which never sees them.
    const auto credentials = request.find(http::field::proxy_authorization);
    const std::string credentialsText
        = credentials == request.end() ? std::string() : std::string(credentials->value());
    const bool hasCredentials = credentials != request.end();
    const proxyprotocol::ProxyRequest read = proxyprotocol::readProxyRequest(request);
    // The first letter of the reason is raised to upper case.
    if (read.kind == proxyprotocol::ProxyRequest::Kind::Refused) {
        // The gateway's reasons are sentences of their own.
        std::string message = read.error;
        message.front() = char(std::toupper(static_cast<unsigned char>(message.front())));
        return refuse(refusal(PoolRefusal::Malformed, message));
    }
    host = read.host;
    port = read.port;
    // CONNECT becomes a tunnel; any other request is relayed, and only then does the client's
    // keep-alive wish count.
    if (read.kind == proxyprotocol::ProxyRequest::Kind::Tunnel) {
        protocol = Protocol::HttpConnect;
    } else {
        protocol = Protocol::Http;
        clientKeepAlive = read.clientKeepAlive;
    }
    if (!accountName.empty()) {
        // A later request on a kept-alive connection: the account has signed in and its exit is drawn.
        if (credentialsText != signedInWith)
            return refuse(refusal(PoolRefusal::Malformed,
                "A connection keeps the credentials of its first request: use another connection for other ones"));
        // The open target is kept only for a plain request to the same host and port that the
        // exchange still finds reusable; otherwise a new connection is made under the lease
        // already held.
        if (protocol == Protocol::Http && host == openHost && port == openPort && exchange.targetReusable())
            return connected();
        boost::system::error_code ignored;
        target.close(ignored);
        return connectTarget();
    }

    if (!hasCredentials)
        return refuse(
            refusal(PoolRefusal::Account, "Proxy authentication required: give the account's user name and password"));
    std::string user, password;
    if (!parseBasicCredentials(credentialsText, &user, &password))
        return refuse(refusal(PoolRefusal::Account, "Proxy credentials must be Basic user:password"));
    Refusal refusal;
    if (!authorize(user, password, &refusal))
        return refuse(refusal);
    signedInWith = credentialsText;
    connectTarget();
}

// --- Checks and the way out -----------------------------------------------------------------------------------

bool ProxySession::authorize(const std::string &user, const std::string &password, Refusal *refusal)
{
    Targeting targeting;
    std::string error;
    // A name that does not parse is refused only when it holds "-zone-"; otherwise the whole name
    // is taken as the account with default targeting.
    if (!parseTargetingUser(user, &targeting, &error)) {
        // A bare account name is served without targeting; anything else that does not parse is refused.
        if (user.find("-zone-") != std::string::npos) {
            *refusal = ProxySession::refusal(PoolRefusal::Account, "The proxy user name is malformed: " + error);
            return false;
        }
        targeting = Targeting();
        targeting.account = user;
    }
    // Guessing is slowed down and then refused; a try refused here is not checked at all.
    boost::system::error_code ignored;
    const std::string peer = client.remote_endpoint(ignored).address().to_string();
    // The limiter is asked before the password is checked, so a limited peer's try never reaches
    // the account store; a failure or success is then reported back to it under the peer address
    // and account.
    if (std::string limited = context.signIns.refusal(peer, targeting.account, password); !limited.empty()) {
        *refusal = ProxySession::refusal(PoolRefusal::SignInsLimited, limited);
        return false;
    }
    const auto account = context.accounts.authenticateProxyUser(targeting.account, password);
    if (!account) {
        context.signIns.failed(peer, targeting.account);
        *refusal = ProxySession::refusal(PoolRefusal::Account, "Wrong proxy user name or password");
        return false;
    }
    context.signIns.succeeded(peer, targeting.account, password);
    accountName = account->userName;
    // The connection's slot moves under the account, which caps its open connections; an invalid
    // slot is refused the same way.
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
    // The area and session take effect only once every check has passed.
    area.country = found.country;
    area.state = found.state;
    area.city = found.city;
    area.session = targeting.session;
    sessionMinutes = targeting.sessionMinutes;
    return true;
}

void ProxySession::connectTarget()
{
    // Every attempt starts with no endpoints and no recorded errors, so an earlier target's
    // failures do not shape this one's message.
    endpoints.clear();
    lastConnectError = {};
    localTargetRefused = false;
    buffer.shrink_to_fit();
    boost::system::error_code error;
    const auto literal = asio::ip::make_address(host, error);
    // A literal address skips the resolver; the resolver is kept alive by its own handler.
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
    // The gateway's own listening endpoints are skipped and recorded as access_denied.
    if (std::find(context.ownEndpoints.begin(), context.ownEndpoints.end(), endpoint) != context.ownEndpoints.end()) {
        lastConnectError = asio::error::access_denied;
        return tryEndpoint(index + 1);
    }
    // Local addresses are skipped unless allowed, the echo endpoint excepted.
    if (!context.allowLocalTargets && isLocalAddress(endpoint.address()) && endpoint != context.echoEndpoint) {
        localTargetRefused = true;
        return tryEndpoint(index + 1);
    }
    // The exit is leased once per session and kept across reconnects of later requests.
    if (!lease)
        lease = context.exits.acquire(accountName, area, sessionMinutes);
    // A loopback target sees the exit; elsewhere a loopback source cannot reach it, so the machine's own
    // address is used and the exit lives only in the table.
    std::optional<asio::ip::address> source;
    if (endpoint.address().is_v4() && endpoint.address().is_loopback())
        source = asio::ip::address_v4(lease->address);
    // Each attempt starts on a fresh socket.
    target = tcp::socket(client.get_executor());
    connectSocket(target, endpoint, source, [self = shared_from_this(), index](const boost::system::error_code &error) {
        if (self->closed)
            return;
        if (error) {
            self->lastConnectError = error;
            return self->tryEndpoint(index + 1);
        }
        self->exchange.newTarget();
        self->connected();
    });
}

void ProxySession::connected()
{
    // The opening deadline ends here; the exchange or the tunnel bounds idle time from now on.
    deadline.cancel();
    if (protocol == Protocol::Http) {
        openHost = host;
        openPort = port;
        // Remembered for reuse by a later request; exchanged also gives lingerThenClose a wait of
        // its own.
        exchanged = true;
        return exchange.forward(clientKeepAlive, proxyprotocol::authority(host, port));
    }
    // Whatever the client sent after its request goes on to the target.
    const auto pending = buffer.data();
    // Bytes read past the CONNECT or SOCKS request, and those the exchange still holds for
    // CONNECT, become the tunnel's first upload.
    std::string initial(static_cast<const char *>(pending.data()), pending.size());
    buffer.consume(buffer.size());
    if (protocol == Protocol::HttpConnect)
        initial += exchange.takeClientBytes();

    auto handOver = [self = shared_from_this(), initial = std::move(initial)]() mutable {
        if (self->closed)
            return;
        // The sockets, lease and slot move into the Tunnel; the lease is reset so the destructor
        // does not release it, and closed is set so close() and any pending handler of this
        // session leave the moved sockets alone.
        auto tunnel = std::make_shared<Tunnel>(self->context, std::move(self->client), std::move(self->target),
            self->accountName, *self->lease, std::move(self->slot));
        self->lease.reset();
        self->closed = true;
        tunnel->start(std::move(initial));
    };
    if (protocol == Protocol::Socks)
        return socksReply(socks::Succeeded, std::move(handOver));
    auto reply = std::make_shared<std::string>("HTTP/1.1 200 Connection established\r\n\r\n");
    asio::async_write(client, asio::buffer(*reply),
        [self = shared_from_this(), reply, handOver = std::move(handOver)](
            const boost::system::error_code &error, std::size_t) mutable {
            if (error)
                return self->close();
            handOver();
        });
}

bool ProxySession::cover(std::size_t bytes)
{
    // The charge is made on first use and kept for the whole connection.
    if (!charge)
        charge.emplace(context.accounts, accountName);
    if (charge->cover(bytes))
        return true;
    refuse(refusal(PoolRefusal::Balance, "The traffic balance of " + accountName + " is used up: recharge to go on"));
    return false;
}

std::size_t ProxySession::allowance()
{
    // Before any charge exists the base class's allowance applies.
    return charge ? charge->allowance() : ExchangeOwner::allowance();
}

void ProxySession::read(std::size_t bytes)
{
    if (charge)
        charge->read(bytes);
}

void ProxySession::delivered(Way, std::size_t bytes)
{
    if (charge)
        charge->delivered(bytes);
}

void ProxySession::refuse(int status, const std::string &text)
{
    // A status of 0 closes without an answer; 400 and 431 are tagged as malformed requests.
    if (status == 0)
        return close();
    // The gateway's reasons are sentences of their own.
    std::string message = text;
    if (!message.empty())
        message.front() = char(std::toupper(static_cast<unsigned char>(message.front())));
    refuse({status, socks::GeneralFailure, message,
        status == 400 || status == 431 ? PoolRefusal::Malformed : PoolRefusal::None});
}

void ProxySession::finish(bool linger)
{
    if (linger)
        return lingerThenClose();
    close();
}

ProxySession::Refusal ProxySession::refusal(PoolRefusal cause, std::string message)
{
    // The HTTP status and SOCKS reply code come from the pool's refusal table for the cause.
    const PoolRefusalEntry &entry = poolRefusal(cause);
    return {entry.gatewayStatus, entry.socksReply, std::move(message), cause};
}

void ProxySession::refuse(const Refusal &refusal)
{
    if (closed)
        return;
    // A SOCKS client gets only the reply code; the message text is not sent.
    if (protocol == Protocol::Socks)
        return socksReply(refusal.socksReply, nullptr);
    // An HTTP/1.1 text answer that closes the connection; 407 adds the Basic challenge and a known
    // cause adds the pool refusal header.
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
    // The bytes are held by the handler until written; the connection then lingers instead of
    // closing at once.
    asio::async_write(client, asio::buffer(*bytes),
        [self = shared_from_this(), bytes](const boost::system::error_code &error, std::size_t) {
            if (error)
                return self->close();
            self->lingerThenClose();
        });
}

void ProxySession::lingerThenClose()
{
    // Before the tunnel stands the opening's deadline bounds the wait; after an exchange the wait gets one of its
    // own. A read of the exchange may still be under way: the lingering reads into a buffer of its own.
    const auto until = exchanged ? Deadline::Clock::now() + context.limits.options().openingTime : deadline.expiry();
    lingerClose(client, deadline, until, shared_from_this(), [self = shared_from_this()] { self->close(); });
}

void ProxySession::close()
{
    if (closed)
        return;
    // Setting closed first makes every later call and pending handler return, so close runs its
    // steps once.
    closed = true;
    exchange.stop();
    // The place goes back before the sockets close, so that whoever sees them closed finds it free.
    slot.release();
    boost::system::error_code ignored;
    deadline.cancel();
    client.close(ignored);
    target.close(ignored);
}
