// The relay of HTTP message bodies: a valid chunked or length-delimited message (and the start of the next one), cut
// at random read boundaries, goes through the relay; what comes out decodes to the same payload, the relay says the
// message is done exactly at its end, and the next message's bytes are left untouched.
// Hostile input as well: heads and chunk framing pieced from malformed and endless parts. Whatever comes, the bytes
// the relay leaves unused stay within its limits, nothing after the message's end (as a reference parser finds it)
// goes out, a bodiless answer passes no body, and a finished message takes no more input (one answer per request).
#include "messagerelay.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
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
// One piece of hostile framing.
std::string hostilePiece(FuzzedDataProvider &input)
{
    switch (input.ConsumeIntegralInRange(0, 9)) {
    case 0:
        return hex(input.ConsumeIntegralInRange<std::size_t>(0, 600)) + "\r\n";
    case 1:
        return ";" + input.ConsumeRandomLengthString(40);
    case 2:
        return "\r\n";
    case 3:
        return "\n";
    case 4: // an endless line: a long run of one byte
        return std::string(
            input.ConsumeIntegralInRange<std::size_t>(1, 200000), input.PickValueInArray({'a', '0', 'f', ' '}));
    case 5:
        return "0\r\n";
    case 6:
        return "X-Trailer: " + input.ConsumeRandomLengthString(60) + "\r\n";
    case 7:
        return std::string(input.ConsumeIntegralInRange<std::size_t>(0, 700), 'd');
    default:
        return input.ConsumeRandomLengthString(80);
    }
}

template <bool isRequest>
void hostile(FuzzedDataProvider &input)
{
    const std::uint32_t headLimit = input.ConsumeIntegralInRange<std::uint32_t>(64, 4096);
    const bool headRequest = !isRequest && input.ConsumeBool();
    std::string stream = isRequest
        ? "POST /x HTTP/1.1\r\nHost: a\r\n"
        : "HTTP/1.1 " + std::string(input.PickValueInArray({"200", "204", "304", "103", "404"})) + " X\r\n";
    const int fields = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < fields; ++i) {
        stream += input.PickValueInArray(
            {"Transfer-Encoding: chunked", "Transfer-Encoding: gzip", "Transfer-Encoding: gzip, chunked",
                "Transfer-Encoding: chunked, gzip", "Content-Length: 5", "Content-Length: 0", "X-Field: v"});
        stream += input.ConsumeBool() ? "\r\n" : "\n";
    }
    if (input.ConsumeBool())
        stream += input.ConsumeRandomLengthString(64);
    stream += "\r\n";
    const int pieces = input.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < pieces; ++i)
        stream += hostilePiece(input);
    stream += isRequest ? "GET /next HTTP/1.1\r\n\r\n" : "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged";

    MessageRelay<isRequest> relay;
    relay.start(headRequest, headLimit);
    const std::size_t holds = std::max<std::size_t>(headLimit, MessageRelay<isRequest>::kFramingLimit);
    std::string pending, out;
    std::size_t fed = 0, used = 0, headBytes = 0;
    boost::beast::error_code error;
    while (!relay.done() && !error) {
        if (fed == stream.size()) {
            relay.endOfInput(error);
            break;
        }
        // Once the fuzz input is spent, reads are as large as the exchange driver's.
        const std::size_t piece
            = input.remaining_bytes() > 0 ? input.ConsumeIntegralInRange<std::size_t>(1, 20000) : 16384;
        pending += stream.substr(fed, piece);
        fed = std::min(stream.size(), fed + piece);
        for (;;) {
            const bool hadHead = relay.headDone();
            const std::size_t took = relay.read(pending.data(), pending.size(), out, error);
            pending.erase(0, took);
            used += took;
            if (!hadHead && relay.headDone())
                headBytes = used;
            if (error || took == 0 || relay.done())
                break;
        }
        if (!error && pending.size() > holds)
            std::abort(); // the owner would have to hold more than a limit and a read
    }
    if (error || !relay.done())
        return;
    // A finished message takes nothing more.
    const std::size_t before = out.size();
    if (relay.read(pending.data(), pending.size(), out, error) != 0 || out.size() != before)
        std::abort();
    const auto &head = relay.head();
    unsigned status = 200;
    if constexpr (!isRequest)
        status = head.result_int();
    if ((headRequest || status == 204 || status == 304 || status / 100 == 1) && !out.empty())
        std::abort(); // a bodiless answer passes no body
    if (!isRequest && head.count(boost::beast::http::field::content_length) > 0
        && head.count(boost::beast::http::field::transfer_encoding) > 0)
        std::abort(); // framed twice
    // A reference parser over the same bytes finds the same end.
    if (!relay.needEof()) {
        http::parser<isRequest, http::string_body> reference;
        reference.header_limit(headLimit);
        reference.body_limit(std::numeric_limits<std::uint64_t>::max());
        reference.eager(true);
        if (headRequest)
            reference.skip(true);
        boost::beast::error_code referenceError;
        std::size_t at = 0;
        while (!reference.is_done() && at < used) {
            const std::size_t more = reference.put(boost::asio::buffer(stream.data() + at, used - at), referenceError);
            at += more;
            if (referenceError || more == 0)
                break;
        }
        if (reference.is_done() && at != used)
            std::abort(); // the relay went past the message's end, or stopped short of it
    }
    if (out != stream.substr(headBytes, used - headBytes))
        std::abort(); // the body goes out byte for byte, and only the body
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0:
        check<true>(input);
        break;
    case 1:
        check<false>(input);
        break;
    case 2:
        hostile<true>(input);
        break;
    default:
        hostile<false>(input);
    }
    return 0;
}
