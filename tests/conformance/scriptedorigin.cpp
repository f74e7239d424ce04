#include "scriptedorigin.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <sys/socket.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

ScriptedOrigin::ScriptedOrigin()
{
    acceptor.open(tcp::v4());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    // Port 0 lets the system choose a free port, which is read back for port().
    acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    acceptor.listen();
    listenPort = acceptor.local_endpoint().port();
    acceptThread = std::thread([this] { acceptLoop(); });
}

ScriptedOrigin::~ScriptedOrigin()
{
    // Set before the shutdown, so that when accept fails the loop sees stopping and returns.
    stopping = true;
    ::shutdown(acceptor.native_handle(), SHUT_RDWR);
    acceptThread.join();
    {
        // Connections that a failed test left open end now.
        std::lock_guard<std::mutex> lock(mutex);
        // Shutting these sockets down makes the blocked reads in serve fail, so every connection
        // thread can be joined.
        for (const int fd : openSockets)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &connection : connections)
        connection.join();
}

void ScriptedOrigin::script(const std::vector<Answer> &script)
{
    std::lock_guard<std::mutex> lock(mutex);
    answers = script;
}

std::vector<std::string> ScriptedOrigin::takeReceived()
{
    std::lock_guard<std::mutex> lock(mutex);
    return std::move(received);
}

void ScriptedOrigin::acceptLoop()
{
    while (!stopping) {
        beast::error_code error;
        tcp::socket socket(io);
        acceptor.accept(socket, error);
        if (error || stopping)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        connections.emplace_back(
            [this, s = std::make_shared<tcp::socket>(std::move(socket))]() mutable { serve(std::move(*s)); });
    }
}

void ScriptedOrigin::serve(tcp::socket socket)
{
    std::vector<Answer> script;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Copied once per connection, so a script() call while this connection is served does not
        // change it.
        script = answers;
        openSockets.push_back(socket.native_handle());
    }
    beast::flat_buffer buffer;
    beast::error_code error;
    for (const Answer &answer : script) {
        http::request_parser<http::string_body> parser;
        // 64 << 20 is 67,108,864 bytes, above the 32 MiB uploads the tests send.
        parser.body_limit(64 << 20);
        http::read_header(socket, buffer, parser, error);
        if (error)
            return;
        if (answer.continueFirst)
            asio::write(socket, asio::buffer(std::string("HTTP/1.1 100 Continue\r\n\r\n")), error);
        if (answer.readBody)
            http::read(socket, buffer, parser, error);
        const auto &request = parser.get();
        std::string line = std::string(request.method_string()) + ' ' + std::string(request.target());
        for (const auto &field : request) {
            const auto name = field.name();
            if (name == http::field::connection || name == http::field::keep_alive
                || name == http::field::proxy_connection)
                continue;
            line += " | " + std::string(field.name_string()) + ": " + std::string(field.value());
        }
        line += answer.readBody ? " | body " + std::to_string(request.body().size()) + " bytes, sha "
                + std::to_string(std::hash<std::string>()(request.body()))
                                : " | body not read";
        {
            std::lock_guard<std::mutex> lock(mutex);
            received.push_back(line);
        }
        // The request is recorded even when reading its body failed, and only then does the
        // connection end.
        if (error)
            return;
        for (std::size_t i = 0; i < answer.pieces.size(); ++i) {
            if (i > 0 && answer.gapMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(answer.gapMs)); // the stream's own pace
            asio::write(socket, asio::buffer(answer.pieces[i]), error);
            if (error)
                return;
        }
        if (answer.holdMs > 0) {
            // Neither reads nor closes for a while, as a busy server that has said all it will.
            std::this_thread::sleep_for(std::chrono::milliseconds(answer.holdMs));
            return;
        }
        // After the answer, the origin half-closes and drains until the client closes; this
        // applies to closeAfter and also to any answer given without reading the body.
        if (answer.closeAfter || !answer.readBody) {
            // Read what the client still sends until it closes, so that the answer is not lost to a reset.
            socket.shutdown(tcp::socket::shutdown_send, error);
            char sink[4096];
            while (!error)
                socket.read_some(asio::buffer(sink), error);
            return;
        }
    }
    // Served: wait for the client to close.
    char sink[512];
    // After the last scripted answer, it reads until the client closes or an error arrives.
    while (!error)
        socket.read_some(asio::buffer(sink), error);
}
