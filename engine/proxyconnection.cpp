/*
 * Serves one client of a proxy port from its first bytes to its close. The first read runs under
 * the head timeout and picks the protocol: SOCKS5 goes through the greeting, request and reply
 * here, and anything else goes to the HTTP exchange driver, which calls back into requestHead,
 * refuse and finish. Both paths reach the target through dial, which connects to the port's pool
 * gateway, sends a CONNECT whose user name carries the port's targeting, and reports through a
 * Done callback. A granted tunnel is handed to a TunnelRelay that owns both sockets from then on.
 * The PortState shared with the other connections of the port takes the counts, bytes, sticky
 * session and last failure.
 */
#include "proxyconnection.h"
#include "authority.h"
#include "enginesettings.h"
#include "lingerclose.h"
#include "outofdescriptors.h"
#include "proxyrequest.h"
#include "socketconnect.h"
#include "socks5.h"
#include "targeting.h"

#include <QByteArray>

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <limits>
#include <random>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using proxyprotocol::authority;
using proxyprotocol::removeHopByHop;
namespace socks = proxyprotocol::socks;

namespace
{
// Once more than this many bytes are buffered without a complete greeting or request, readMore
// aborts instead of reading on.
constexpr std::size_t kMaxSocksBytes = 600; // the longest greeting or request
// How long lingerClose gives the client to take what was already written before the connection is
// aborted.
constexpr auto kLingerTime = std::chrono::seconds(2);

// Twelve hex digits from the low 48 bits of one 64-bit draw, lowest nibble first: a draw ending in
// 0xa3 gives an id starting "3a". The generator is seeded once per thread.
std::string newSessionId()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string id;
    std::uint64_t value = random();
    for (int i = 0; i < 12; ++i, value >>= 4)
        id += digits[value & 15];
    return id;
}

// The refusal's fixed summary, then the detail of this attempt.
std::string describe(PoolRefusal failure, const std::string &detail)
{
    return std::string(poolRefusal(failure).summary) + ": " + detail;
}

// The cause as "/getPortStats" names it, for programs: the pool's own name where it has one.
const char *failureKind(PoolRefusal failure)
{
    if (failure == PoolRefusal::Unreachable)
        return "pool-unreachable";
    if (failure == PoolRefusal::LocalResources)
        return "local-resources";
    // A refusal whose name is empty is reported as "other", so the kind is never empty.
    const char *name = poolRefusal(failure).name;
    return *name ? name : "other";
}
} // namespace

// The upstream socket, resolver and deadline take the client's executor, so every handler of this
// connection runs there. The exchange reads settings in its initializer, which works only because
// it is declared after settings.
ProxyConnection::ProxyConnection(tcp::socket socket, std::shared_ptr<PortState> portState,
    std::shared_ptr<PipeAllowance> pipeAllowance, std::shared_ptr<const EngineSettings> engineSettings,
    std::shared_ptr<const Credentials> account)
    : client(std::move(socket))
    , upstream(client.get_executor())
    , resolver(client.get_executor())
    , deadline(client.get_executor())
    , port(std::move(portState))
    , pipes(std::move(pipeAllowance))
    , settings(std::move(engineSettings))
    , credentials(std::move(account))
    , exchange(client, upstream, *this,
          HttpExchange::Options{std::chrono::seconds(settings->idleTunnelSeconds), settings->clock})
{
    // open drops again in the destructor. ProxyPorts keeps a retired port's state until this count
    // reaches zero, while total only grows.
    ++port->open;
    ++port->total;
}

ProxyConnection::~ProxyConnection()
{
    --port->open;
}

void ProxyConnection::start(ConnectionLimiter::SlotPtr acquired)
{
    // The slot is held for the connection's lifetime and marked active once a target is requested.
    slot = std::move(acquired);
    // (No delay comes from the listener.)
    arm(std::chrono::milliseconds(settings->headTimeoutMs));
    // An error or a zero-byte read aborts before any protocol is chosen, so onFirstBytes can rely
    // on at least one byte.
    client.async_read_some(
        clientBuffer.prepare(4096), [self = shared_from_this()](beast::error_code error, std::size_t n) {
            if (error || n == 0)
                return self->abort();
            self->clientBuffer.commit(n);
            self->onFirstBytes();
        });
}

void ProxyConnection::abort()
{
    // Every path ends here, so a second call, and a call after the relay reported closing, does
    // nothing.
    if (closed)
        return;
    closed = true;
    exchange.stop();
    beast::error_code ignored;
    client.close(ignored);
    upstream.close(ignored);
    resolver.cancel();
    deadline.cancel();
    // Once the tunnel stands, the sockets have been moved into the relay, so closing the relay is
    // what ends the traffic.
    if (auto relay = tunnel.lock())
        relay->close();
}

void ProxyConnection::arm(std::chrono::milliseconds after)
{
    // The timer holds only a weak pointer, so a pending deadline does not keep a finished
    // connection alive.
    deadline.expiresAfter(after, [weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->abort();
    });
}

void ProxyConnection::lingerClose()
{
    // Runs once, and not after abort.
    if (lingering || closed)
        return;
    lingering = true;
    exchange.stop();
    beast::error_code ignored;
    // Client reads stop and the pool side is dropped, but the client socket stays open so a reply
    // already written can still reach it. ::lingerClose gets a deadline two seconds ahead, with
    // abort as its final step.
    client.cancel(ignored);
    upstream.close(ignored);
    ::lingerClose(
        client, deadline, std::chrono::steady_clock::now() + kLingerTime, shared_from_this(), [this] { abort(); });
}

void ProxyConnection::onFirstBytes()
{
    const auto *first = static_cast<const unsigned char *>(clientBuffer.data().data());
    // 0x05 is the SOCKS version byte. Otherwise the exchange starts with the buffer as read, so no
    // byte of the request is lost.
    if (first[0] == 0x05)
        return socksGreeting();
    exchange.start(weak_from_this(), clientBuffer);
}

// ---- SOCKS5 ----

void ProxyConnection::readMore(std::function<void()> then)
{
    if (clientBuffer.size() > kMaxSocksBytes)
        return abort();
    // The continuation captures only this; the handler's self keeps the object alive until it
    // runs. The parser then reads the whole buffer again from its start.
    client.async_read_some(clientBuffer.prepare(512),
        [self = shared_from_this(), then = std::move(then)](beast::error_code error, std::size_t n) {
            if (error)
                return self->abort();
            self->clientBuffer.commit(n);
            then();
        });
}

void ProxyConnection::socksGreeting()
{
    proxyprotocol::SocksGreeting greeting;
    const auto parsed = proxyprotocol::parseSocksGreeting(
        static_cast<const unsigned char *>(clientBuffer.data().data()), clientBuffer.size(), &greeting);
    if (parsed == proxyprotocol::Parsed::NeedMore)
        return readMore([this] { socksGreeting(); });
    if (parsed == proxyprotocol::Parsed::Invalid)
        return abort();
    // Only the greeting is consumed, so request bytes sent in the same packet stay for
    // socksRequest.
    clientBuffer.consume(greeting.length);
    // 0x00 accepts "no authentication"; 0xff says no offered method is acceptable, after which the
    // connection lingers closed without reading a request.
    reply = greeting.noAuthentication ? std::string("\x05\x00", 2) : std::string("\x05\xff", 2);
    asio::async_write(client, asio::buffer(reply),
        [self = shared_from_this(), accepted = greeting.noAuthentication](beast::error_code error, std::size_t) {
            if (error)
                return self->abort();
            if (!accepted)
                return self->lingerClose();
            self->socksRequest();
        });
}

void ProxyConnection::socksRequest()
{
    proxyprotocol::SocksRequest request;
    const auto parsed = proxyprotocol::parseSocksRequest(
        static_cast<const unsigned char *>(clientBuffer.data().data()), clientBuffer.size(), &request);
    if (parsed == proxyprotocol::Parsed::NeedMore)
        return readMore([this] { socksRequest(); });
    if (parsed == proxyprotocol::Parsed::Invalid)
        return abort();
    clientBuffer.consume(request.length);
    // A request the parser itself refuses gets its code as the reply and is never dialed.
    if (request.refusal != socks::Succeeded)
        return socksReply(request.refusal, false);
    targetHost = request.host;
    targetPort = request.port;
    slot->markActive();
    dial(targetHost, targetPort, [this](PoolRefusal failure, const std::string &) {
        // Each pool refusal maps to a SOCKS reply code, and only success goes on to the relay.
        socksReply(poolRefusal(failure).socksReply, failure == PoolRefusal::None);
    });
}

void ProxyConnection::socksReply(unsigned char code, bool thenRelay)
{
    // reply is a member because async_write needs its bytes to live until the write completes.
    reply = proxyprotocol::socksReply(code);
    asio::async_write(
        client, asio::buffer(reply), [self = shared_from_this(), thenRelay](beast::error_code error, std::size_t) {
            if (error)
                return self->abort();
            if (thenRelay)
                return self->startRelay();
            self->lingerClose();
        });
}

// ---- HTTP ----

void ProxyConnection::requestHead()
{
    // Called by the exchange for each request head of the connection, not only the first.
    slot->markActive();
    const proxyprotocol::ProxyRequest request = proxyprotocol::readProxyRequest(exchange.request());
    if (request.kind == proxyprotocol::ProxyRequest::Kind::Refused)
        return httpError(400, request.error);
    beast::error_code ignored;
    // A CONNECT ends any tunnel kept from an earlier absolute-form request; after the 200, the
    // rest of the connection is raw bytes.
    if (request.kind == proxyprotocol::ProxyRequest::Kind::Tunnel) {
        upstream.close(ignored);
        tunnelHost.clear();
        return dial(request.host, request.port, [this](PoolRefusal failure, const std::string &text) {
            if (failure != PoolRefusal::None)
                return httpError(poolRefusal(failure).clientStatus, text);
            reply = "HTTP/1.1 200 Connection established\r\n\r\n";
            asio::async_write(
                client, asio::buffer(reply), [self = shared_from_this()](beast::error_code e, std::size_t) {
                    if (e)
                        return self->abort();
                    self->startRelay();
                });
        });
    }
    const bool keepAlive = request.clientKeepAlive;
    const std::string where = authority(request.host, request.port);
    // Two absolute-form requests to a:80 on one client connection: the first dials and records
    // a:80, and the second goes straight to forward over the same pool tunnel while the exchange
    // says the target connection can be reused.
    if (tunnelHost == request.host && tunnelPort == request.port && exchange.targetReusable())
        return exchange.forward(keepAlive, where);
    upstream.close(ignored);
    tunnelHost.clear();
    dial(request.host, request.port,
        [this, keepAlive, where, host = request.host, targetPortNumber = request.port](
            PoolRefusal failure, const std::string &text) {
            if (failure != PoolRefusal::None)
                return httpError(poolRefusal(failure).clientStatus, text);
            tunnelHost = host;
            tunnelPort = targetPortNumber;
            // What came after the pool's answer is the target's, before any request of this connection.
            const auto bytes = upstreamBuffer.data();
            exchange.newTarget(std::string(static_cast<const char *>(bytes.data()), bytes.size()));
            // Emptied so the bytes handed to newTarget are not read from this buffer again.
            upstreamBuffer.consume(upstreamBuffer.size());
            exchange.forward(keepAlive, where);
        });
}

void ProxyConnection::refuse(int status, const std::string &text)
{
    // A refused or finished exchange leaves no reusable tunnel, so a later request dials again.
    tunnelHost.clear();
    // Status 0 means closing without any answer.
    if (status == 0)
        return abort();
    httpError(status, text);
}

void ProxyConnection::finish(bool linger)
{
    tunnelHost.clear();
    if (linger)
        return lingerClose();
    abort();
}

void ProxyConnection::httpError(int status, const std::string &text)
{
    exchange.stop();
    const std::string body = text + "\n";
    // Example: status 502 with text "cannot reach h:p" gives a body of 17 bytes with its newline,
    // a reason phrase from Beast's table and "Connection: close".
    reply = "HTTP/1.1 " + std::to_string(status) + ' '
        + std::string(http::obsolete_reason(static_cast<http::status>(status)))
        + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    beast::error_code ignored;
    // Pending client reads and the pool side stop before the answer is written, so nothing else
    // reaches the client after it.
    client.cancel(ignored);
    upstream.close(ignored);
    asio::async_write(client, asio::buffer(reply), [self = shared_from_this()](beast::error_code error, std::size_t) {
        if (error)
            return self->abort();
        self->lingerClose();
    });
}

// ---- The pool ----

std::string ProxyConnection::upstreamUser()
{
    std::string session;
    // A sticky port's connections share one session held in PortState. A new id is made when none
    // exists, when it has expired, or when the configuration's session number has changed. With 10
    // session minutes and a 60-second sessionMinute, the id lasts 600 s from the connection that
    // made it. ProxyPorts::apply also clears it when the targeting changes.
    if (port->sticky) {
        const auto now = settings->clock();
        if (port->session.empty() || now >= port->sessionExpiry
            || port->sessionOfGeneration != port->sessionGeneration) {
            port->session = newSessionId();
            port->sessionExpiry = now + port->sessionMinutes * settings->sessionMinute;
            port->sessionOfGeneration = port->sessionGeneration;
        }
        session = port->session;
    }
    // Rotating: no session at all, and the pool gives every connection a new exit. A made-up session per
    // connection would do the same, but the pool would then keep each one for its default minutes.
    port->lastSession = session;
    Targeting targeting;
    targeting.account = credentials->user;
    targeting.zone = port->zone;
    targeting.country = port->country;
    targeting.state = port->state;
    targeting.city = port->city;
    targeting.session = session;
    targeting.sessionMinutes = port->sticky ? port->sessionMinutes : 0;
    return buildTargetingUser(targeting);
}

void ProxyConnection::fail(const Done &done, PoolRefusal failure, const std::string &text)
{
    // Results that arrive after abort are dropped without touching the port's figures or the
    // callback.
    if (closed)
        return;
    std::string message = describe(failure, text);
    // The deadline fired and closed the socket, so the error that brought us here is only its
    // echo. The cause becomes Unreachable with the timeout in the text: 1500 gives "1500 ms", 5000
    // gives "5 s".
    if (poolSilent) {
        poolSilent = false;
        message = describe(PoolRefusal::Unreachable,
            "no answer from " + authority(port->poolHost, port->poolPort) + " within "
                + (settings->upstreamTimeoutMs % 1000 ? std::to_string(settings->upstreamTimeoutMs) + " ms"
                                                      : std::to_string(settings->upstreamTimeoutMs / 1000) + " s"));
        failure = PoolRefusal::Unreachable;
    }
    port->noteFailure(message, failureKind(failure));
    beast::error_code ignored;
    upstream.close(ignored);
    // done gets the final message, which is also what the port records.
    done(failure, message);
}

void ProxyConnection::dial(const std::string &host, unsigned short targetPortNumber, Done done)
{
    const std::string user = upstreamUser();
    // Basic authentication: "user:password" in Base64, where the user name carries the targeting.
    const std::string credentialsText = user + ':' + credentials->password;
    const QByteArray token = QByteArray::fromStdString(credentialsText).toBase64();
    const std::string where = authority(host, targetPortNumber);
    connectRequest = "CONNECT " + where + " HTTP/1.1\r\nHost: " + where + "\r\nProxy-Authorization: Basic "
        + token.toStdString() + "\r\n\r\n";
    upstreamBuffer.clear();
    // A pool that accepts but never answers is a failure like any other: the operation under way ends, and its
    // handler tells the client.
    poolSilent = false;
    // One deadline covers resolving, connecting, writing the CONNECT and reading its header. When
    // it fires, it cancels and closes, so the pending operation fails with an error and its
    // handler reaches fail, which sees poolSilent.
    deadline.expiresAfter(std::chrono::milliseconds(settings->upstreamTimeoutMs), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || self->closed)
            return;
        self->poolSilent = true;
        beast::error_code ignored;
        self->resolver.cancel();
        self->upstream.close(ignored);
    });
    const std::string pool = authority(port->poolHost, port->poolPort);
    auto connected = [self = shared_from_this(), done, pool](beast::error_code error) {
        // Out of descriptors is this machine's fault, not the pool's.
        if (outOfDescriptors(error))
            return self->fail(done, PoolRefusal::LocalResources,
                "no descriptor left to reach " + pool + " (" + error.message() + ")");
        if (error)
            return self->fail(done, PoolRefusal::Unreachable, "cannot reach " + pool + " (" + error.message() + ")");
        self->onDialed(done);
    };
    beast::error_code error;
    // A pool host given as an IP address is connected directly, and a name is resolved first.
    const auto address = asio::ip::make_address(port->poolHost, error);
    if (!error) {
        return connectSocket(upstream, tcp::endpoint(address, port->poolPort), std::nullopt,
            [self = shared_from_this(), connected](const beast::error_code &e) {
                // A failure known at once is told from the event loop, as one found later is.
                if (!e)
                    return connected(e);
                // Posting the immediate failure keeps done from running inside dial, before dial
                // has returned to its caller.
                asio::post(self->client.get_executor(), [connected, e] { connected(e); });
            });
    }
    resolver.async_resolve(port->poolHost, std::to_string(port->poolPort),
        [self = shared_from_this(), done, pool, connected](
            beast::error_code e, const tcp::resolver::results_type &results) {
            if (e)
                return self->fail(done, PoolRefusal::Unreachable, "cannot find " + pool + " (" + e.message() + ")");
            asio::async_connect(
                self->upstream, results, [self, connected](beast::error_code ce, const tcp::endpoint &) {
                    if (!ce)
                        self->upstream.set_option(tcp::no_delay(true), ce);
                    connected(ce);
                });
        });
}

void ProxyConnection::onDialed(const Done &done)
{
    asio::async_write(upstream, asio::buffer(connectRequest),
        [self = shared_from_this(), done](beast::error_code error, std::size_t) {
            if (error)
                return self->fail(done, PoolRefusal::Unreachable, "the pool closed the connection");
            self->connectReply.emplace();
            // The header and error body are bounded: 16 KiB for the header, 4 KiB for the body.
            self->connectReply->header_limit(16 * 1024);
            self->connectReply->body_limit(4096);
            http::async_read_header(self->upstream, self->upstreamBuffer, *self->connectReply,
                [self, done](beast::error_code e, std::size_t) {
                    if (e)
                        return self->fail(done, PoolRefusal::Unreachable, "the pool did not answer");
                    const unsigned status = self->connectReply->get().result_int();
                    // Any 2xx grants the tunnel. Bytes read past the header stay in upstreamBuffer
                    // and are the target's first bytes, which startRelay or newTarget pass on. A
                    // success also clears the port's failing flag.
                    if (status / 100 == 2) {
                        self->deadline.cancel();
                        self->port->failing = false;
                        return done(PoolRefusal::None, std::string());
                    }
                    // The pool says why in its body; keep its first line.
                    http::async_read(self->upstream, self->upstreamBuffer, *self->connectReply,
                        [self, done, status](beast::error_code, std::size_t) {
                            // The cause is read from the status and the header; the text is only shown.
                            const auto &answer = self->connectReply->get();
                            std::string text = answer.body();
                            // Only the first line of the body is kept: "quota\r\nmore" gives
                            // "quota". An empty body gives e.g. "407 Proxy Authentication
                            // Required".
                            text = text.substr(0, text.find_first_of("\r\n"));
                            if (text.empty())
                                text = std::to_string(status) + ' ' + std::string(answer.reason());
                            // The status is known, so a deadline that fires while the body is read
                            // must not turn the cause into a timeout.
                            self->poolSilent = false;
                            const auto cause = answer[kPoolRefusalHeader];
                            // The kind of refusal comes from the status and the pool's refusal
                            // header, not from the text.
                            self->fail(done, poolRefusalOf(int(status), {cause.data(), cause.size()}), text);
                        });
                });
        });
}

// ---- Tunnel ----

void ProxyConnection::startRelay()
{
    // The handshake's deadline ends here; the tunnel keeps its own idle time.
    deadline.cancel();
    // Bytes that arrived together with the request or the pool's answer go first.
    const auto take = [](beast::flat_buffer &buffer) {
        const auto bytes = buffer.data();
        std::string text(static_cast<const char *>(bytes.data()), bytes.size());
        buffer.consume(buffer.size());
        // The handshake buffers are not needed while the tunnel stands.
        buffer.shrink_to_fit(); // the handshake's buffer is not needed while the tunnel stands
        return text;
    };
    // Client bytes already read, including any the exchange read past the CONNECT, go to the
    // target before anything the relay reads.
    std::string toTarget = take(clientBuffer) + exchange.takeClientBytes();
    std::string toClient = take(upstreamBuffer);
    TunnelRelay::Options options;
    options.idle = std::chrono::seconds(settings->idleTunnelSeconds);
    options.clock = settings->clock;
    options.pipes = pipes;
    // The relay takes both sockets and holds this connection as its owner. tunnel stays weak, so
    // the two do not keep each other alive.
    auto relay = std::make_shared<TunnelRelay>(std::move(client), std::move(upstream), shared_from_this(), options);
    tunnel = relay;
    relay->start(std::move(toTarget), std::move(toClient));
}

void ProxyConnection::delivered(Way way, std::size_t bytes)
{
    (way == Way::Up ? port->bytesUp : port->bytesDown) += bytes;
}

void ProxyConnection::closing()
{
    // Set so a later abort does nothing, since the relay already owns and closes the sockets.
    closed = true;
}
