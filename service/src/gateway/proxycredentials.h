#pragma once

#include <string>
#include <string_view>

// Reads a "Proxy-Authorization: Basic base64(user:password)" value. False when it is not Basic or the
// base64 is malformed, or when the decoded text holds no ":".
bool parseBasicCredentials(std::string_view header, std::string *user, std::string *password);

std::string encodeBase64(std::string_view data);
bool decodeBase64(std::string_view text, std::string *data);
