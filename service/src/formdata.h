#pragma once

#include <map>
#include <optional>
#include <string>

// Reads multipart/form-data bodies, including the empty form (a closing delimiter and nothing else)
// that clients send for requests without fields.
namespace FormData
{

// The boundary parameter of a multipart/form-data content type; nothing for other types.
std::optional<std::string> boundaryOf(const std::string &contentType);

// Field name -> value; the first occurrence of a name wins. Nothing when the body is malformed.
std::optional<std::map<std::string, std::string>> parse(const std::string &body, const std::string &boundary);

} // namespace FormData
