#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Bytes from outside (a tool's output, a process's arguments) as valid UTF-8:
// every invalid or truncated sequence becomes U+FFFD, everything else is kept.
std::string toValidUtf8(std::string_view bytes);

} // namespace tarnel
