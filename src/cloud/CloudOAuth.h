#pragma once

#include "cloud/CloudRecords.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnel {

using FormItems = std::vector<std::pair<std::string, std::string>>;

// n bytes from OpenSSL's generator as unpadded base64url (32 bytes: 43
// characters). A generator that fails throws: a weak verifier or state is
// never handed out.
std::string randomURLSafeToken(std::size_t bytes);

// The S256 code challenge of RFC 7636 for a verifier.
std::string pkceChallenge(std::string_view verifier);

// An application/x-www-form-urlencoded body: names as they are, values with
// letters, marks and digits (of any script) and "-._~" kept, every other byte
// percent-encoded (a space as %20).
std::string formEncoded(const FormItems& items);

// A query string ("?a=1&b=2"), values encoded as the form's; empty for no items.
std::string queryString(const FormItems& items);

// One path segment: every byte but what a URL path allows percent-encoded, "/"
// included, so an identifier can never reach another path. (Query values use
// percentEncoded of projects/UrlText.h.)
std::string pathSegmentEncoded(std::string_view text);

// A token endpoint's answer: "access_token" (a non-empty string) is required,
// "expires_in" (a number) counts from `now`, a missing "refresh_token" keeps
// the one given. Throws CloudError.
CloudToken parseTokenResponse(std::string_view body, const std::optional<std::string>& refreshToken, double now);

// A JSON body, or CloudError (invalidResponse, "not JSON") when it is none.
nlohmann::json parseCloudJSON(std::string_view body);

} // namespace tarnel
