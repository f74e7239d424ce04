/*
 * Parses HTTP/1.1 framing with Beast while passing body bytes on unchanged. One parser serves each
 * message: start() sets it up, and read() sends the head alone through readHead. It then copies to
 * the output exactly the body bytes the parser consumed, and checkPending bounds the chunk framing
 * the parser leaves behind. Answers whose Transfer-Encoding does not end in chunked are rewritten
 * by closeDelimitedHead before parsing, so their body runs to the close.
 */
#include "messagerelay.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>

#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;

namespace
{
class FramingCategory : public boost::system::error_category
{
public:
    const char *name() const noexcept override { return "http framing"; }
    // Values outside FramingError fall through to a generic text.
    std::string message(int value) const override
    {
        switch (static_cast<FramingError>(value)) {
        case FramingError::ChunkLineTooLong:
            return "a chunk line is longer than 64 KiB";
        case FramingError::TrailerTooLarge:
            return "the trailer section is larger than 64 KiB";
        case FramingError::BareLineFeed:
            return "a chunk line ends in a bare line feed";
        }
        return "bad framing";
    }
};

std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Calls visit(name, value, line) for every field line of a head (after its start line).
template <class Visit>
void forEachField(std::string_view head, Visit visit)
{
    // Starts at the end of the start line and stops at the blank line closing the head. For
    // "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" it visits name "A" with value " b"; a line without a colon
    // gets an empty name.
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        at += 2;
        auto end = head.find("\r\n", at);
        if (end == std::string_view::npos)
            end = head.size();
        const std::string_view line = head.substr(at, end - at);
        if (line.empty())
            return;
        const auto colon = line.find(':');
        const std::string_view name = colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
        visit(beast::string_view(name.data(), name.size()),
            colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1), line);
        at = end;
    }
}

// An answer's head whose Transfer-Encoding does not end in chunked: its body runs to the close, whatever a
// Content-Length says (the two together would frame the body twice). Writes the head as the parser is to read it,
// without Content-Length and with the codings in one field; false for any other head.
bool closeDelimitedHead(std::string_view head, std::string *out)
{
    bool any = false;
    std::vector<std::string> codings;
    forEachField(head, [&](beast::string_view name, std::string_view value, std::string_view) {
        if (!beast::iequals(name, "transfer-encoding"))
            return;
        any = true;
        std::size_t start = 0;
        // The <= lets a value ending in a comma, or an empty value, yield a final empty token,
        // which is dropped like any empty one.
        while (start <= value.size()) {
            auto comma = value.find(',', start);
            if (comma == std::string_view::npos)
                comma = value.size();
            std::string token = trimmed(value.substr(start, comma - start));
            if (!token.empty())
                codings.push_back(token);
            start = comma + 1;
        }
    });
    if (!any)
        return false;
    if (!codings.empty()) {
        std::string last = codings.back();
        // Parameters are cut from the last coding before comparing, so "gzip, chunked;x" counts as
        // chunked and is left to the parser.
        last.erase(std::min(last.find(';'), last.size()));
        if (beast::iequals(trimmed(last), "chunked"))
            return false;
    }
    *out = std::string(head.substr(0, head.find("\r\n") + 2));
    forEachField(head, [&](beast::string_view name, std::string_view, std::string_view line) {
        if (!beast::iequals(name, "transfer-encoding") && !beast::iequals(name, "content-length"))
            out->append(line.data(), line.size()).append("\r\n");
    });
    // All codings, from however many fields, go out in one field. An empty Transfer-Encoding
    // leaves none, so the rewritten head has neither length nor coding, and its body runs to the
    // close.
    if (!codings.empty()) {
        *out += "Transfer-Encoding: ";
        for (std::size_t i = 0; i < codings.size(); ++i)
            *out += (i ? ", " : "") + codings[i];
        *out += "\r\n";
    }
    *out += "\r\n";
    return true;
}
} // namespace

const boost::system::error_category &framingCategory()
{
    static const FramingCategory category;
    return category;
}

template <bool isRequest>
void MessageRelay<isRequest>::start(bool bodiless, std::uint32_t limit)
{
    headLimit = limit;
    // A fresh parser drops all state of the previous message.
    parser.emplace();
    parser->header_limit(limit);
    parser->body_limit(std::numeric_limits<std::uint64_t>::max()); // not none: Beast 1.74 compares with none wrongly
    // Not eager, so the first put stops at the end of the head; read() turns eagerness on once the
    // body begins.
    parser->eager(false);
    if (bodiless)
        parser->skip(true);
}

template <bool isRequest>
std::size_t MessageRelay<isRequest>::readHead(const char *data, std::size_t size, beast::error_code &error)
{
    // The head goes to the parser whole: it would take the start line and the fields of a partial one as they
    // come, and an answer's head may have to be read otherwise once all of it is known.
    const std::string_view text(data, std::min<std::size_t>(size, headLimit));
    const auto end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) {
        // Only the first headLimit bytes are searched, so a head with no terminator within them is
        // too long even if one comes later.
        if (size >= headLimit) {
            error = http::error::header_limit;
            return 0;
        }
        // What has come may be no HTTP at all: a parser of its own finds out at once, without holding it.
        http::parser<isRequest, Discard> probe;
        probe.header_limit(headLimit);
        probe.eager(false);
        probe.put(boost::asio::buffer(data, size), error);
        // need_more only means the head is still coming. Returning 0 leaves every byte for the
        // next call, which parses them again with more.
        if (error == http::error::need_more)
            error = {};
        return 0;
    }
    std::string rewritten;
    if constexpr (!isRequest) {
        // The rewritten head may differ in length from the original, so the count returned is that
        // of the original head, end + 4.
        if (closeDelimitedHead(text.substr(0, end + 4), &rewritten)) {
            parser->put(boost::asio::buffer(rewritten), error);
            if (!error && !parser->is_header_done())
                error = http::error::bad_transfer_encoding;
            return error ? 0 : end + 4;
        }
    }
    const std::size_t used = parser->put(boost::asio::buffer(data, end + 4), error);
    if (!error && !parser->is_header_done())
        error = http::error::partial_message;
    return used;
}

template <bool isRequest>
void MessageRelay<isRequest>::checkPending(const char *data, std::size_t size, beast::error_code &error) const
{
    // In a chunked body the parser takes the data as it comes: what it leaves is framing it cannot use yet.
    if (!parser->is_header_done() || parser->is_done() || !parser->chunked() || size == 0)
        return;
    const std::string_view pending(data, size);
    for (auto at = pending.find('\n'); at != std::string_view::npos; at = pending.find('\n', at + 1)) {
        // Every LF in the leftover must follow a CR: a pending "5\n" fails as a bare line feed.
        if (at == 0 || pending[at - 1] != '\r') {
            error = FramingError::BareLineFeed;
            return;
        }
    }
    // Up to the limit, leftover is framing that waits for more input.
    if (pending.size() <= kFramingLimit)
        return;
    // A leading CRLF ends the previous chunk's data and is skipped. A complete line of only zeros,
    // spaces and tabs before any ';' is the last chunk, so what overflows is its trailer: "0\r\nX:
    // ..." past 64 KiB gives TrailerTooLarge, and a 70 KiB size line without CRLF gives
    // ChunkLineTooLong.
    std::string_view line = pending.substr(pending.rfind("\r\n", 0) == 0 ? 2 : 0);
    const auto eol = line.find("\r\n");
    const std::string_view digits = line.substr(0, std::min({eol, line.find(';'), line.size()}));
    const bool last = eol != std::string_view::npos && !digits.empty()
        && digits.find_first_not_of("0 \t") == std::string_view::npos;
    error = last ? FramingError::TrailerTooLarge : FramingError::ChunkLineTooLong;
}

template <bool isRequest>
std::size_t MessageRelay<isRequest>::read(
    const char *data, std::size_t size, std::string &out, beast::error_code &error)
{
    error = {};
    // A finished message takes nothing, so bytes of a following message stay in the input.
    if (parser->is_done() || size == 0)
        return 0;
    const bool inBody = parser->is_header_done();
    // The head is read alone; body bytes as far as they go.
    parser->eager(inBody);
    if (!inBody)
        return readHead(data, size, error);
    std::size_t used = parser->put(boost::asio::buffer(data, size), error);
    // need_more after a partial put is no fault; the bytes it used are still body.
    if (error == http::error::need_more)
        error = {};
    if (error)
        return used;
    out.append(data, used);
    // The parser stops at the end of every chunk's framing even when eager: go on with the rest.
    while (!error && !parser->is_done() && used < size) {
        const std::size_t more = parser->put(boost::asio::buffer(data + used, size - used), error);
        if (error == http::error::need_more) {
            error = {};
            out.append(data + used, more);
            used += more;
            break;
        }
        out.append(data + used, more);
        used += more;
        if (more == 0)
            break;
    }
    // What is left is framing the parser has not consumed; it stays in the input for the next read
    // and is bounded here.
    if (!error)
        checkPending(data + used, size - used, error);
    return used;
}

template <bool isRequest>
void MessageRelay<isRequest>::endOfInput(beast::error_code &error)
{
    error = {};
    if (parser->is_done())
        return;
    parser->put_eof(error);
}

template <bool isRequest>
void MessageRelay<isRequest>::readFailed(beast::error_code &error)
{
    // An end of input before the head is complete stays an eof error.
    if (error == boost::asio::error::eof && headDone())
        endOfInput(error);
}

template <bool isRequest>
bool MessageRelay<isRequest>::startOverAfterInterim(bool bodiless)
{
    if constexpr (isRequest) {
        return false;
    } else {
        // 100 Continue starts over for the next answer, while 101 or any final status leaves the
        // message done. The new parser gets kHeadLimit, not any limit given to the earlier
        // start().
        const unsigned status = parser->get().result_int();
        if (status / 100 != 1 || status == 101)
            return false;
        start(bodiless);
        return true;
    }
}

template <bool isRequest>
void MessageRelay<isRequest>::writeHead(std::string &out) const
{
    std::ostringstream text;
    // Beast's stream output of the header writes the start line and fields as the owner left them.
    text << parser->get().base();
    out += text.str();
}

// One definition each for requests and answers, matching the extern declarations.
template class MessageRelay<true>;
template class MessageRelay<false>;

template <bool isRequest>
bool ambiguousFraming(const http::header<isRequest> &head)
{
    std::vector<std::string> codings;
    bool any = false;
    for (const auto &field : head) {
        if (field.name() != http::field::transfer_encoding)
            continue;
        any = true;
        const std::string value(field.value());
        std::size_t start = 0;
        while (start <= value.size()) {
            std::size_t end = value.find(',', start);
            if (end == std::string::npos)
                end = value.size();
            std::string token = value.substr(start, end - start);
            // Each coding is trimmed and cut at ';', so parameters cannot hide a chunked.
            token.erase(0, token.find_first_not_of(" \t"));
            token.erase(token.find_last_not_of(" \t") + 1);
            if (const auto semicolon = token.find(';'); semicolon != std::string::npos) {
                token.erase(semicolon);
                token.erase(token.find_last_not_of(" \t") + 1);
            }
            if (!token.empty())
                codings.push_back(token);
            start = end + 1;
        }
    }
    if (!any)
        return false;
    // A Content-Length beside any Transfer-Encoding, or a Transfer-Encoding with no codings, is
    // ambiguous at once.
    if (head.count(http::field::content_length) > 0 || codings.empty())
        return true;
    // chunked must be last and nowhere else: "gzip, chunked" passes, while "chunked, gzip" and
    // "chunked, chunked" fail at index 0.
    for (std::size_t i = 0; i < codings.size(); ++i) {
        const bool isChunked = beast::iequals(codings[i], "chunked");
        if (isChunked != (i + 1 == codings.size()))
            return true;
    }
    return false;
}

template bool ambiguousFraming<true>(const http::header<true> &);
template bool ambiguousFraming<false>(const http::header<false> &);
