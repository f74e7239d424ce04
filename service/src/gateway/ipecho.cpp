/*
 * Serves the IP echo. Each accepted connection becomes an EchoSession, which reads HTTP requests
 * one at a time and answers GET or HEAD /ip with the caller's address as JSON. It adds the
 * country, state, city and session when the ExitTable knows that address as an exit. Sessions stay
 * alive through the shared pointers their handlers capture. They end when the socket is closed on
 * an error, on an idle timeout, or after a response that does not keep the connection alive.
 */
#include "ipecho.h"

#include "listener.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <nlohmann/json.hpp>

#include <memory>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

std::string ipEchoReply(const ExitTable &exits, const std::string &address)
{
    nlohmann::ordered_json reply = {{"ip", address}};
    if (const auto exit = exits.lookup(address)) {
        reply["country"] = exit->country;
        reply["state"] = exit->state;
        reply["city"] = exit->city;
        reply["session"] = exit->session;
    }
    return reply.dump();
}

namespace
{

class EchoSession : public std::enable_shared_from_this<EchoSession>
{
public:
    EchoSession(tcp::socket socket, const ExitTable &exits)
        : socket(std::move(socket))
        , exits(exits)
        , idle(this->socket.get_executor())
    {
    }

    void read()
    {
        // Each request gets 30 seconds; on expiry the socket is closed, the pending read fails and
        // the session ends. Cancelling the timer completes the wait with an error, so a cancelled
        // wait closes nothing.
        idle.expires_after(std::chrono::seconds(30));
        idle.async_wait([self = shared_from_this()](const boost::system::error_code &error) {
            if (!error) {
                boost::system::error_code ignored;
                self->socket.close(ignored);
            }
        });
        request = {};
        // A fresh parser is made for every request, since one parser reads one message. The buffer
        // is kept, so bytes of a following request that have already arrived are not lost.
        parser.emplace();
        parser->header_limit(16 * 1024);
        parser->body_limit(64 * 1024);
        http::async_read(
            socket, buffer, *parser, [self = shared_from_this()](const boost::system::error_code &error, std::size_t) {
                self->idle.cancel();
                boost::system::error_code ignored;
                if (error)
                    self->socket.close(ignored);
                else
                    self->answer();
            });
    }

private:
    void answer()
    {
        // Only the exact target "/ip" matches, so "/ip?x=1" gets the 404, as does any request
        // whose peer address cannot be read.
        request = parser->release();
        auto response = std::make_shared<http::response<http::string_body>>();
        response->version(request.version());
        response->keep_alive(request.keep_alive());
        boost::system::error_code error;
        const auto peer = socket.remote_endpoint(error);
        if (request.target() == "/ip" && (request.method() == http::verb::get || request.method() == http::verb::head)
            && !error) {
            response->result(http::status::ok);
            response->set(http::field::content_type, "application/json");
            response->body() = ipEchoReply(exits, peer.address().to_string()) + "\n";
        } else {
            response->result(http::status::not_found);
            response->set(http::field::content_type, "text/plain; charset=utf-8");
            response->body() = "Only GET /ip is served here\n";
        }
        response->prepare_payload();
        http::async_write(socket, *response,
            [self = shared_from_this(), response](const boost::system::error_code &error, std::size_t) {
                boost::system::error_code ignored;
                if (error || !response->keep_alive())
                    self->socket.close(ignored);
                else
                    self->read();
            });
    }

    tcp::socket socket;
    const ExitTable &exits;
    asio::steady_timer idle;
    boost::beast::flat_buffer buffer{32 * 1024};
    std::optional<http::request_parser<http::string_body>> parser;
    http::request<http::string_body> request;
};

} // namespace

IpEchoServer::IpEchoServer(asio::io_context &context, const ExitTable &exits)
    : acceptor(std::make_shared<tcp::acceptor>(context))
    , exits(exits)
{
}

IpEchoServer::~IpEchoServer()
{
    close();
}

std::string IpEchoServer::listen(const tcp::endpoint &endpoint)
{
    if (const boost::system::error_code error = listenOn(*acceptor, endpoint, {}))
        return "cannot listen on " + endpoint.address().to_string() + ":" + std::to_string(endpoint.port()) + " ("
            + error.message() + ")";
    // The handler captures the table by reference, so the ExitTable must outlive the acceptor and
    // every session.
    const ExitTable &table = exits;
    acceptConnections(acceptor, std::chrono::milliseconds(50), [&table](tcp::socket socket, const tcp::endpoint &) {
        std::make_shared<EchoSession>(std::move(socket), table)->read();
    });
    return {};
}

unsigned short IpEchoServer::port() const
{
    boost::system::error_code error;
    return acceptor->local_endpoint(error).port();
}

void IpEchoServer::close()
{
    boost::system::error_code ignored;
    acceptor->close(ignored);
}
