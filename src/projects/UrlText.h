#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// Every byte outside the unreserved set (RFC 3986: letters, digits, "-._~")
// written as %XX, so outside text can't add path segments or query parameters.
std::string percentEncoded(std::string_view text);
// Every %XX written back as its byte; a "%" without two hex digits stays as it is.
std::string percentDecoded(std::string_view text);

// The link when it is one we may hand to the desktop: an https URL with a host and
// no blanks or control characters; with allowLocalHttp also http to localhost,
// 127.0.0.1 or [::1]. Anything else (file:, javascript:, custom schemes) is absent.
std::optional<std::string> safeLink(std::string_view text, bool allowLocalHttp);

} // namespace tarnel
