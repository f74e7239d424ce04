#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>

// Reads multipart/form-data bodies, including the empty form (a closing delimiter and nothing else)
// that clients send for requests without fields.
namespace FormData
{

// The boundary parameter of a multipart/form-data content type; nothing for other types.
std::optional<std::string> boundaryOf(const std::string &contentType);

// Fields of one form (or query): the service reads two or three, and every further one costs work and memory.
constexpr std::size_t maxFields = 64;

// Field name -> value; the first occurrence of a name wins. Nothing when the body is malformed, or when it holds
// more than maxFields parts (then tooMany is set, so that the refusal can say so).
std::optional<std::map<std::string, std::string>> parse(
    const std::string &body, const std::string &boundary, bool *tooMany = nullptr);

} // namespace FormData
