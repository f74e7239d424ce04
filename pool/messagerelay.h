#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

// Faults of a peer's framing that the parser itself does not bound or does not see.
enum class FramingError {
    ChunkLineTooLong = 1, // one chunk-size line with its extensions is longer than the relay holds
    TrailerTooLarge, // the last chunk with its trailer section
    BareLineFeed, // a chunk line or trailer that ends in LF without CR
};
const boost::system::error_category &framingCategory();
inline boost::system::error_code make_error_code(FramingError error)
{
    return {static_cast<int>(error), framingCategory()};
}
namespace boost::system
{
template <>
struct is_error_code_enum<FramingError> : std::true_type {
};
} // namespace boost::system

// Carries HTTP/1.1 messages from the bytes one side sends to the bytes the other side gets, one message at a
// time, without sockets: the head is parsed (Beast) so that its owner can rewrite it, and the body goes on
// byte for byte as it came (chunk sizes, extensions and trailers included) while the parser follows its framing
// to find where the message ends. Chunks split across reads, several messages in one read, and a body that ends
// with the connection are all told apart here, so that a proxy never guesses. What the parser cannot use yet is
// bounded: the head by its limit, a chunk line and the trailer section by kFramingLimit; more is an error, so that
// the owner never has to hold more than a limit and one read.
template <bool isRequest>
class MessageRelay
{
public:
    // A body that keeps nothing: the relay passes the bytes on itself.
    struct Discard {
        struct value_type {
        };
        struct reader {
            template <bool r, class Fields>
            reader(boost::beast::http::header<r, Fields> &, value_type &)
            {
            }
            void init(const boost::optional<std::uint64_t> &, boost::beast::error_code &error) { error = {}; }
            template <class Buffers>
            std::size_t put(const Buffers &buffers, boost::beast::error_code &error)
            {
                error = {};
                return boost::asio::buffer_size(buffers);
            }
            void finish(boost::beast::error_code &error) { error = {}; }
        };
    };
    using Message = boost::beast::http::message<isRequest, Discard>;

    // Begins the next message. bodiless: the answer to a HEAD request, which has no body whatever it says.
    // headLimit: the longest head accepted.
    void start(bool bodiless = false, std::uint32_t headLimit = kHeadLimit);

    // Reads from the input. Until the head is complete nothing goes out; once it is (headDone()), the owner may
    // change head() and must call writeHead before reading on. Body bytes are appended to out unchanged.
    // Returns the bytes of the input used; the rest belongs to the next read (or the next message, once done()).
    // An answer whose Transfer-Encoding does not end in chunked runs to the close whatever else it says: its
    // Content-Length is dropped from head() (needEof() tells).
    std::size_t read(const char *data, std::size_t size, std::string &out, boost::beast::error_code &error);

    // The same from a Beast dynamic buffer (a socket's read buffer), which gives up the bytes used.
    template <class DynamicBuffer>
    void readFrom(DynamicBuffer &input, std::string &out, boost::beast::error_code &error)
    {
        const auto bytes = input.data();
        input.consume(read(static_cast<const char *>(bytes.data()), bytes.size(), out, error));
    }

    // A read from the sending side failed with error. An end of input after the head completes a body that runs
    // to the close (error cleared: the message is done) or fails any other unfinished one; other errors stay.
    void readFailed(boost::beast::error_code &error);

    // After a complete answer: an interim one (1xx but 101 Switching Protocols) is followed by the final answer on
    // the same connection, so the relay starts over for it and says so. bodiless as for start().
    bool startOverAfterInterim(bool bodiless);

    // The input has ended: completes a body that runs to the end of the connection, fails any other unfinished one.
    void endOfInput(boost::beast::error_code &error);

    bool headDone() const { return parser && parser->is_header_done(); }
    bool done() const { return parser && parser->is_done(); }
    bool needEof() const { return parser->need_eof(); }
    bool chunked() const { return parser->chunked(); }
    Message &head() { return parser->get(); }

    // The head as it goes out (after the owner's changes).
    void writeHead(std::string &out) const;

    // The longest head accepted unless the owner says otherwise.
    static constexpr std::uint32_t kHeadLimit = 64 * 1024;
    // The longest chunk-size line (with its extensions), and the longest last chunk with its trailer section.
    static constexpr std::size_t kFramingLimit = 64 * 1024;

private:
    std::size_t readHead(const char *data, std::size_t size, boost::beast::error_code &error);
    // Checks the framing bytes the parser left unused in a chunked body.
    void checkPending(const char *data, std::size_t size, boost::beast::error_code &error) const;

    std::optional<boost::beast::http::parser<isRequest, Discard>> parser;
    std::uint32_t headLimit = kHeadLimit;
};

extern template class MessageRelay<true>;
extern template class MessageRelay<false>;

// Whether a message's Transfer-Encoding leaves its framing in doubt: codings whose last is not "chunked", "chunked"
// twice, or a Content-Length beside it. A request so framed is refused; an answer so framed runs to the close.
template <bool isRequest>
bool ambiguousFraming(const boost::beast::http::header<isRequest> &head);
