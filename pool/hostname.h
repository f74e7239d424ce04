#pragma once

#include <string_view>

// Whether a target's host name may be used as it is: 1 to 253 bytes, no space or control byte (a CR or LF in a
// request line starts a header of the sender's choosing; a NUL cuts the name a resolver sees), and none of the
// bytes that end a host within an authority or URL. Both the engine and the pool gateway read names from clients.
bool isPlainHostName(std::string_view name);

// Whether text holds a space, a control byte or DEL.
bool hasSpaceOrControl(std::string_view text);
