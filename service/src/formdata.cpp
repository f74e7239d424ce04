/*
 * Parses multipart/form-data bodies by plain string searching over a body held whole in memory.
 * boundaryOf checks the content type and pulls out its boundary parameter. parse then walks the
 * body part by part: parameter reads each part's Content-Disposition name, and nextDelimiter finds
 * where the part's value ends. trim and lower normalise header names and parameter keys, so
 * padding and ASCII case do not affect matching.
 */
#include "formdata.h"

#include <algorithm>
#include <cctype>

namespace FormData
{

namespace
{

std::string lower(std::string text)
{
    // Goes through unsigned char so that bytes above 127 never reach tolower as negative values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trim(const std::string &text)
{
    // Only spaces and tabs count as padding: "  a b \t" becomes "a b", and text that is all
    // padding becomes empty.
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Value of a parameter such as name="x" or boundary=y in a header value.
std::optional<std::string> parameter(const std::string &headerValue, const std::string &name)
{
    std::size_t pos = 0;
    // Looks only after each ';', so a leading type such as form-data is never taken for a
    // parameter. Each key is trimmed and lowercased, so callers must pass the name in lower case.
    while ((pos = headerValue.find(';', pos)) != std::string::npos) {
        ++pos;
        const auto equals = headerValue.find('=', pos);
        if (equals == std::string::npos)
            return std::nullopt;
        if (lower(trim(headerValue.substr(pos, equals - pos))) != name)
            continue;
        std::string value = headerValue.substr(equals + 1);
        value = trim(value);
        // A quoted value ends at the next quote, so name="a;b" gives a;b, and an unclosed quote
        // gives nothing. An unquoted value ends at the next ';', so boundary=xyz; charset=utf-8
        // gives xyz.
        if (!value.empty() && value.front() == '"') {
            const auto close = value.find('"', 1);
            if (close == std::string::npos)
                return std::nullopt;
            return value.substr(1, close - 1);
        }
        return trim(value.substr(0, value.find(';')));
    }
    return std::nullopt;
}

// Position of the line break before the next delimiter line at or after from. Only a delimiter followed by
// "--", or by padding and a line break, ends a value: "--b" that merely starts a longer line is content.
std::size_t nextDelimiter(const std::string &body, const std::string &delimiter, std::size_t from)
{
    const std::string needle = "\r\n" + delimiter;
    for (auto at = body.find(needle, from); at != std::string::npos; at = body.find(needle, at + 1)) {
        std::size_t after = at + needle.size();
        // With delimiter --b, "\r\n--b--" is the closing line and "\r\n--b  \r\n" starts the next
        // part. "\r\n--bx" is passed over, and the search resumes one byte further on.
        if (body.compare(after, 2, "--") == 0)
            return at;
        after = body.find_first_not_of(" \t", after);
        if (after != std::string::npos && body.compare(after, 2, "\r\n") == 0)
            return at;
    }
    return std::string::npos;
}

} // namespace

std::optional<std::string> boundaryOf(const std::string &contentType)
{
    // The media type before the first ';' must match regardless of case and padding, and only a
    // boundary of 1 to 70 characters is accepted.
    if (lower(trim(contentType.substr(0, contentType.find(';')))) != "multipart/form-data")
        return std::nullopt;
    auto boundary = parameter(contentType, "boundary");
    if (!boundary || boundary->empty() || boundary->size() > 70)
        return std::nullopt;
    return boundary;
}

std::optional<std::map<std::string, std::string>> parse(
    const std::string &body, const std::string &boundary, bool *tooMany)
{
    const std::string delimiter = "--" + boundary;
    std::map<std::string, std::string> fields;
    std::size_t parts = 0;

    // Anything before the first delimiter is a preamble and is ignored.
    std::size_t pos = body.find(delimiter);
    if (pos == std::string::npos)
        return std::nullopt;
    pos += delimiter.size();
    // Each pass starts just after a delimiter. "--" ends the form; otherwise only padding and then
    // CRLF may come before the part's headers. With boundary b, a body of just "--b--" returns an
    // empty map.
    for (;;) {
        if (body.compare(pos, 2, "--") == 0)
            return fields; // closing delimiter
        pos = body.find_first_not_of(" \t", pos); // transport padding
        if (pos == std::string::npos || body.compare(pos, 2, "\r\n") != 0)
            return std::nullopt;
        pos += 2;
        // The part is counted before it is read, so with maxFields 64 the 65th part refuses the
        // whole body. tooMany is only ever set to true here and never cleared.
        if (++parts > maxFields) {
            if (tooMany)
                *tooMany = true;
            return std::nullopt;
        }

        const auto headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos)
            return std::nullopt;
        std::optional<std::string> name;
        std::size_t line = pos;
        // Header lines are split on CRLF up to the blank line. A Content-Disposition other than
        // form-data rejects the body, and a later Content-Disposition replaces the name from an
        // earlier one.
        while (line < headersEnd) {
            auto lineEnd = body.find("\r\n", line);
            if (lineEnd == std::string::npos || lineEnd > headersEnd)
                lineEnd = headersEnd;
            const std::string header = body.substr(line, lineEnd - line);
            const auto colon = header.find(':');
            if (colon != std::string::npos && lower(trim(header.substr(0, colon))) == "content-disposition") {
                const std::string value = header.substr(colon + 1);
                if (lower(trim(value.substr(0, value.find(';')))) != "form-data")
                    return std::nullopt;
                name = parameter(value, "name");
            }
            line = lineEnd + 2;
        }
        // A part without a name rejects the whole body rather than being skipped.
        if (!name)
            return std::nullopt;

        const std::size_t contentStart = headersEnd + 4;
        const auto next = nextDelimiter(body, delimiter, contentStart);
        if (next == std::string::npos)
            return std::nullopt;
        // emplace leaves an existing key untouched, which keeps the first value of a repeated
        // name. The value stops before the CRLF that precedes the next delimiter.
        fields.emplace(*name, body.substr(contentStart, next - contentStart));
        // Skips that CRLF and the delimiter, landing on either "--" or the padding and CRLF
        // checked at the top of the loop.
        pos = next + 2 + delimiter.size();
    }
}

} // namespace FormData
