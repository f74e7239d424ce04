/*
 * Runs a test double of the pool gateway and two targets on one io_context, driven by a single
 * background thread. start() binds the three listeners and arms an accept loop on each. Each
 * gateway connection goes through serveGateway. It reads one CONNECT head, checks the switches
 * held in Impl, picks an exit address and hands both sockets to a Pipe. The setters and users()
 * share Impl's mutex with that thread, and the destructor stops the loop and joins the thread
 * before Impl is freed.
 */
#include "fakegateway.h"
#include "poolrefusal.h"
#include "targeting.h"

#include <QByteArray>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <optional>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// State shared by the io thread and the test thread; the switches, users, silentClients and exits
// are touched only under mutex.
struct FakeGateway::Impl {
    asio::io_context io;
    // Keeps io.run() from returning while no handler is pending; the destructor resets it so that
    // run can end.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
    tcp::acceptor gateway{io}, httpTarget{io}, echoTarget{io};
    std::mutex mutex;
    std::string password = "secret";
    bool usedUp = false;
    bool busy = false;
    bool silent = false;
    std::vector<std::shared_ptr<tcp::socket>> silentClients;
    std::vector<std::string> users;
    std::map<std::string, std::string> exits; // session → exit address
    int nextExit = 1;

    // Returns the exit for a session, creating it on first use, so one session keeps one exit. An
    // empty session gets the key rotating<nextExit>, which no earlier sessionless call used, so
    // every such connection draws a fresh exit.
    std::string exitFor(const std::string &session)
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto &exit = exits[session.empty() ? "rotating" + std::to_string(nextExit) : session];
        if (exit.empty()) {
            const int n = nextExit++;
            exit = "127.64." + std::to_string(n / 250) + '.' + std::to_string(1 + n % 250);
        }
        return exit;
    }

    // Each accepted socket goes to serve and the acceptor is armed again; any accept error ends
    // the loop for that acceptor.
    void accept(tcp::acceptor &acceptor, std::function<void(tcp::socket)> serve)
    {
        acceptor.async_accept([this, &acceptor, serve](beast::error_code error, tcp::socket socket) {
            if (error)
                return;
            serve(std::move(socket));
            accept(acceptor, serve);
        });
    }
};

namespace
{
// Relays bytes both ways between client socket a and upstream socket b, one buffer per direction;
// every pending handler holds a shared_ptr, so the Pipe lives until both directions stop.
struct Pipe : std::enable_shared_from_this<Pipe> {
    tcp::socket a, b;
    std::array<char, 65536> ab{}, ba{};
    // Directions that have ended with end of file; at 2 both sockets are closed.
    int done = 0;
    Pipe(tcp::socket x, tcp::socket y)
        : a(std::move(x))
        , b(std::move(y))
    {
    }
    // Bytes the header parser read past the CONNECT head are already out of socket a, so they go
    // to b before a→b pumping starts; otherwise data sent right after the CONNECT would be lost.
    void start(beast::flat_buffer &pendingFromA)
    {
        auto self = shared_from_this();
        const std::string pending = beast::buffers_to_string(pendingFromA.data());
        if (pending.empty())
            pump(a, b, ab);
        else
            asio::async_write(b, asio::buffer(pending),
                [self, keep = std::make_shared<std::string>(pending)](
                    beast::error_code, std::size_t) { self->pump(self->a, self->b, self->ab); });
        pump(b, a, ba);
    }
    // Reads from one side, writes all of it to the other, then reads again; the next read waits
    // for the write, so one buffer per direction suffices.
    void pump(tcp::socket &from, tcp::socket &to, std::array<char, 65536> &buffer)
    {
        from.async_read_some(asio::buffer(buffer),
            [self = shared_from_this(), &from, &to, &buffer](beast::error_code error, std::size_t n) {
                if (error) {
                    beast::error_code ignored;
                    // An end or error on one side is passed on as a half-close, so the peer sees
                    // the end of the stream while the other direction keeps running.
                    to.shutdown(tcp::socket::shutdown_send, ignored);
                    // Both sockets close once both directions reached end of file, or at once on
                    // any other error.
                    if (++self->done == 2 || error != asio::error::eof) {
                        self->a.close(ignored);
                        self->b.close(ignored);
                    }
                    return;
                }
                asio::async_write(
                    to, asio::buffer(buffer.data(), n), [self, &from, &to, &buffer](beast::error_code e, std::size_t) {
                        if (!e)
                            self->pump(from, to, buffer);
                    });
            });
    }
};

// A refusal as the real gateway sends it: the cause's status and its name in the header.
void reply(const std::shared_ptr<tcp::socket> &socket, PoolRefusal cause, const std::string &body)
{
    const PoolRefusalEntry &entry = poolRefusal(cause);
    // Content-Length counts the newline appended to the body, hence size + 1; Connection: close
    // matches the shutdown after the write.
    auto text = std::make_shared<std::string>("HTTP/1.1 " + std::to_string(entry.gatewayStatus) + " Refused\r\n"
        + kPoolRefusalHeader + ": " + entry.name + "\r\nContent-Length: " + std::to_string(body.size() + 1)
        + "\r\nConnection: close\r\n\r\n" + body + "\n");
    asio::async_write(*socket, asio::buffer(*text), [socket, text](beast::error_code, std::size_t) {
        beast::error_code ignored;
        socket->shutdown(tcp::socket::shutdown_send, ignored);
    });
}

// The socket, buffer and parser are shared_ptrs because each asynchronous step must keep them
// alive.
void serveGateway(FakeGateway::Impl *impl, tcp::socket client)
{
    auto socket = std::make_shared<tcp::socket>(std::move(client));
    auto buffer = std::make_shared<beast::flat_buffer>();
    auto parser = std::make_shared<http::request_parser<http::empty_body>>();
    http::async_read_header(
        *socket, *buffer, *parser, [impl, socket, buffer, parser](beast::error_code error, std::size_t) {
            if (error)
                return;
            const auto &request = parser->get();
            const std::string auth(request[http::field::proxy_authorization]);
            // Anything but CONNECT with Basic Proxy-Authorization is refused as an account problem
            // before any decoding.
            if (request.method() != http::verb::connect || auth.rfind("Basic ", 0) != 0)
                return reply(socket, PoolRefusal::Account, "credentials required");
            // Skips the 6 characters of "Basic " and decodes base64; the split is at the first
            // colon, so a password may contain colons.
            const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(auth.substr(6)));
            const int colon = decoded.indexOf(':');
            const std::string user = decoded.left(colon).toStdString();
            const std::string password = decoded.mid(colon + 1).toStdString();
            Targeting targeting;
            std::string problem;
            {
                std::lock_guard<std::mutex> lock(impl->mutex);
                // Names are recorded before the checks, so refused attempts appear in users() too.
                impl->users.push_back(user);
                // The checks run in this order: wrong credentials with a used-up balance still get
                // the account refusal.
                if (password != impl->password)
                    return reply(socket, PoolRefusal::Account, "wrong user name or password");
                if (impl->usedUp)
                    return reply(socket, PoolRefusal::Balance, "the balance of the account is used up");
                if (impl->busy)
                    return reply(socket, PoolRefusal::Busy, "too many open connections for the account");
                if (impl->silent) {
                    // Keeping the shared_ptr here stops the socket from closing when this handler
                    // returns.
                    impl->silentClients.push_back(socket); // accepted and held, never answered
                    return;
                }
            }
            // Targeting is parsed outside the lock; an unreadable user name is refused as an
            // account problem with the parser's message.
            if (!parseTargetingUser(user, &targeting, &problem))
                return reply(socket, PoolRefusal::Account, problem);
            if (targeting.city == "atlantis")
                return reply(socket, PoolRefusal::Targeting, "unknown city atlantis");
            const std::string target(request.target());
            const auto split = target.rfind(':');
            const std::string host = target.substr(0, split);
            const std::string port = target.substr(split + 1);
            auto upstream = std::make_shared<tcp::socket>(socket->get_executor());
            upstream->open(tcp::v4());
            // Binding to the exit address before connecting makes the target see that address as
            // the caller, which the HTTP target's body then reports as ip.
            upstream->bind(tcp::endpoint(asio::ip::make_address(impl->exitFor(targeting.session)), 0));
            auto resolver = std::make_shared<tcp::resolver>(socket->get_executor());
            // Only IPv4 is resolved and only the first result is tried; failing to resolve or to
            // connect each maps to its own refusal.
            resolver->async_resolve(tcp::v4(), host, port,
                [socket, buffer, upstream, resolver](beast::error_code e, tcp::resolver::results_type results) {
                    if (e)
                        return reply(socket, PoolRefusal::TargetUnreachable, "cannot resolve the target");
                    upstream->async_connect(*results.begin(), [socket, buffer, upstream](beast::error_code ce) {
                        if (ce)
                            return reply(socket, PoolRefusal::TargetRefused, "the target refused the connection");
                        auto ok = std::make_shared<std::string>("HTTP/1.1 200 Connection established\r\n\r\n");
                        asio::async_write(*socket, asio::buffer(*ok),
                            [socket, buffer, upstream, ok](beast::error_code we, std::size_t) {
                                if (we)
                                    return;
                                // The Pipe takes over both sockets; buffer still holds any bytes
                                // the client sent after its CONNECT head.
                                auto pipe = std::make_shared<Pipe>(std::move(*socket), std::move(*upstream));
                                pipe->start(*buffer);
                            });
                    });
                });
        });
}

// Serves requests on one connection, calling itself again while the client keeps it alive; the
// same buffer carries over, so bytes of a pipelined next request are kept.
void serveHttp(std::shared_ptr<tcp::socket> socket, std::shared_ptr<beast::flat_buffer> buffer)
{
    auto request = std::make_shared<http::request<http::string_body>>();
    http::async_read(*socket, *buffer, *request, [socket, buffer, request](beast::error_code error, std::size_t) {
        if (error)
            return;
        auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request->version());
        const std::string target(request->target());
        if (target.rfind("/big?", 0) == 0) {
            // /big?1000 answers with a body of 1000 'x' bytes.
            response->body().assign(std::stoul(target.substr(5)), 'x');
        } else {
            beast::error_code ignored;
            std::string names;
            // Header names in arrival order, comma-joined: Host then User-Agent give
            // "Host,User-Agent".
            for (const auto &field : *request)
                names += (names.empty() ? "" : ",") + std::string(field.name_string());
            response->body() = "{\"ip\": \"" + socket->remote_endpoint(ignored).address().to_string()
                + "\", \"target\": \"" + target + "\", \"headers\": \"" + names + "\"}";
        }
        // Set before the /hop fields so the Connection value it writes is kept and extended below.
        response->keep_alive(request->keep_alive());
        if (target.rfind("/hop", 0) == 0) {
            // Fields meant for the hop between the target and whoever is next to it, never for the client.
            response->set(http::field::proxy_authenticate, "Basic realm=\"target\"");
            response->set(http::field::keep_alive, "timeout=5");
            response->set("X-Session", "7");
            response->set("X-Kept", "1");
            const std::string connection(response->base()[http::field::connection]);
            // Naming X-Session in Connection makes it hop-by-hop too, while X-Kept stays
            // end-to-end; a request that asked to close gets "close, X-Session".
            response->set(http::field::connection, connection.empty() ? "X-Session" : connection + ", X-Session");
        }
        response->prepare_payload();
        http::async_write(*socket, *response, [socket, buffer, response](beast::error_code e, std::size_t) {
            if (e)
                return;
            // Otherwise only the send side is shut, so the client reads the response and then end
            // of file.
            if (response->keep_alive())
                return serveHttp(socket, buffer);
            beast::error_code ignored;
            socket->shutdown(tcp::socket::shutdown_send, ignored);
        });
    });
}

// Writes back every chunk it reads, waiting for that write before reading again; the handlers'
// shared_ptr keeps it alive.
struct Echo : std::enable_shared_from_this<Echo> {
    tcp::socket socket;
    std::array<char, 65536> buffer{};
    explicit Echo(tcp::socket s)
        : socket(std::move(s))
    {
    }
    void next()
    {
        socket.async_read_some(
            asio::buffer(buffer), [self = shared_from_this()](beast::error_code error, std::size_t n) {
                beast::error_code ignored;
                if (error) {
                    self->socket.shutdown(tcp::socket::shutdown_send, ignored); // the client's half-close, passed back
                    return;
                }
                asio::async_write(
                    self->socket, asio::buffer(self->buffer.data(), n), [self](beast::error_code e, std::size_t) {
                        if (!e)
                            self->next();
                    });
            });
    }
};

// Opens, sets reuse_address, binds and listens, skipping the rest once a step fails; true only if
// all succeeded. reuse_address lets a new gateway take 7777 right after an earlier one closed.
bool listenOn(tcp::acceptor &acceptor, const std::string &host, unsigned short port)
{
    beast::error_code error;
    const tcp::endpoint endpoint(asio::ip::make_address(host), port);
    acceptor.open(endpoint.protocol(), error);
    if (!error)
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error)
        acceptor.bind(endpoint, error);
    if (!error)
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    return !error;
}
} // namespace

FakeGateway::FakeGateway(const std::string &host)
    : gatewayHost(host)
    , impl(std::make_unique<Impl>())
{
}

// Dropping the work guard and stopping io makes run() return; the join comes before impl is
// destroyed, since handlers point into it.
FakeGateway::~FakeGateway()
{
    impl->work.reset();
    impl->io.stop();
    if (thread.joinable())
        thread.join();
}

// Port 0 lets the system pick free ports for both targets, read back below; false if any listener
// fails, before any loop or thread starts.
bool FakeGateway::start()
{
    if (!listenOn(impl->gateway, gatewayHost, 7777) || !listenOn(impl->httpTarget, "127.0.0.1", 0)
        || !listenOn(impl->echoTarget, "127.0.0.1", 0))
        return false;
    httpTargetPort = impl->httpTarget.local_endpoint().port();
    echoTargetPort = impl->echoTarget.local_endpoint().port();
    Impl *self = impl.get();
    impl->accept(impl->gateway, [self](tcp::socket socket) { serveGateway(self, std::move(socket)); });
    impl->accept(impl->httpTarget, [](tcp::socket socket) {
        serveHttp(std::make_shared<tcp::socket>(std::move(socket)), std::make_shared<beast::flat_buffer>());
    });
    impl->accept(impl->echoTarget, [](tcp::socket socket) { std::make_shared<Echo>(std::move(socket))->next(); });
    // Accept loops are armed before the thread starts; from then on every handler runs on this one
    // thread.
    thread = std::thread([self] { self->io.run(); });
    return true;
}

// Like the other setters, this affects only CONNECT heads read afterwards; tunnels already open
// are not touched.
void FakeGateway::setPassword(const std::string &password)
{
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->password = password;
}

void FakeGateway::setBalanceUsedUp(bool usedUp)
{
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->usedUp = usedUp;
}

void FakeGateway::setBusy(bool busy)
{
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->busy = busy;
}

void FakeGateway::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(impl->mutex);
    impl->silent = silent;
}

std::vector<std::string> FakeGateway::users() const
{
    std::lock_guard<std::mutex> lock(impl->mutex);
    return impl->users;
}
