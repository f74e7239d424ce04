#include "messagerelay.h"

#include <boost/asio/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/write.hpp>

#include <limits>

#include <sstream>
#include <vector>

namespace beast = boost::beast;
namespace http = beast::http;

template <bool isRequest>
void MessageRelay<isRequest>::start(bool bodiless, std::uint32_t headLimit)
{
    parser.emplace();
    parser->header_limit(headLimit);
    parser->body_limit(std::numeric_limits<std::uint64_t>::max()); // not none: Beast 1.74 compares with none wrongly
    parser->eager(false);
    if (bodiless)
        parser->skip(true);
}

template <bool isRequest>
std::size_t MessageRelay<isRequest>::read(
    const char *data, std::size_t size, std::string &out, beast::error_code &error)
{
    error = {};
    if (parser->is_done() || size == 0)
        return 0;
    const bool inBody = parser->is_header_done();
    // The head is read alone; body bytes as far as they go.
    parser->eager(inBody);
    std::size_t used = parser->put(boost::asio::buffer(data, size), error);
    if (error == http::error::need_more)
        error = {};
    if (error)
        return used;
    if (inBody) {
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
    }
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
    if (error == boost::asio::error::eof && headDone())
        endOfInput(error);
}

template <bool isRequest>
bool MessageRelay<isRequest>::startOverAfterInterim(bool bodiless)
{
    if constexpr (isRequest) {
        return false;
    } else {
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
    text << parser->get().base();
    out += text.str();
}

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
    if (head.count(http::field::content_length) > 0 || codings.empty())
        return true;
    for (std::size_t i = 0; i < codings.size(); ++i) {
        const bool isChunked = beast::iequals(codings[i], "chunked");
        if (isChunked != (i + 1 == codings.size()))
            return true;
    }
    return false;
}

template bool ambiguousFraming<true>(const http::header<true> &);
template bool ambiguousFraming<false>(const http::header<false> &);
