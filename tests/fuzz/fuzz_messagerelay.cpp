// The relay of HTTP message bodies: a valid chunked or length-delimited message (and the start of the next one), cut
// at random read boundaries, goes through the relay; what comes out decodes to the same payload, the relay says the
// message is done exactly at its end, and the next message's bytes are left untouched.
#include "messagerelay.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace http = boost::beast::http;

namespace
{
std::string hex(std::size_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%zx", value);
    return text;
}

template <bool isRequest>
void check(FuzzedDataProvider &input)
{
    const bool chunked = input.ConsumeBool();
    const std::string payload = input.ConsumeRandomLengthString(4096);
    std::string message = isRequest ? "POST /x HTTP/1.1\r\nHost: a\r\n" : "HTTP/1.1 200 OK\r\n";
    if (chunked) {
        message += "Transfer-Encoding: chunked\r\n\r\n";
        std::size_t at = 0;
        while (at < payload.size()) {
            const std::size_t size = std::min(payload.size() - at, input.ConsumeIntegralInRange<std::size_t>(1, 700));
            message += hex(size);
            if (input.ConsumeBool())
                message += ";ext=" + std::to_string(size) + (input.ConsumeBool() ? ";q=\"a b\"" : "");
            message += "\r\n" + payload.substr(at, size) + "\r\n";
            at += size;
        }
        message += "0\r\n";
        if (input.ConsumeBool())
            message += "X-Trailer: " + std::to_string(payload.size()) + "\r\n";
        message += "\r\n";
    } else {
        message += "Content-Length: " + std::to_string(payload.size()) + "\r\n\r\n" + payload;
    }
    const std::string next = isRequest ? "GET /next HTTP/1.1\r\nHost: a\r\n\r\n" : "HTTP/1.1 204 No Content\r\n\r\n";
    const std::string stream = message + next;

    MessageRelay<isRequest> relay;
    relay.start();
    std::string pending, out;
    std::size_t fed = 0;
    bool headWritten = false;
    while (!relay.done()) {
        if (fed < stream.size()) {
            const std::size_t piece = input.ConsumeIntegralInRange<std::size_t>(1, 300);
            pending += stream.substr(fed, piece);
            fed = std::min(stream.size(), fed + piece);
        }
        bool progress = false;
        for (;;) {
            boost::beast::error_code error;
            const std::size_t used = relay.read(pending.data(), pending.size(), out, error);
            if (error)
                std::abort(); // a valid message is never refused
            pending.erase(0, used);
            progress = progress || used > 0;
            if (relay.headDone() && !headWritten) {
                std::string head;
                relay.writeHead(head);
                out.insert(0, head);
                headWritten = true;
                continue;
            }
            if (used == 0 || relay.done())
                break;
        }
        if (fed >= stream.size() && !relay.done() && !progress)
            std::abort(); // all of the message is in and the relay still waits
    }
    // The relay stopped at the message's end: the rest is the next message, as it was.
    if (pending + stream.substr(fed) != next)
        std::abort();
    http::parser<isRequest, http::string_body> decoder;
    decoder.eager(true);
    boost::beast::error_code error;
    const std::size_t used = decoder.put(boost::asio::buffer(out), error);
    if (error || !decoder.is_done() || used != out.size() || decoder.get().body() != payload)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    if (input.ConsumeBool())
        check<true>(input);
    else
        check<false>(input);
    return 0;
}
