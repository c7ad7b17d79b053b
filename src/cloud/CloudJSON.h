#pragma once

#include "cloud/CloudHTTP.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The value at a key path of nested objects, or null when a step is missing
// or not an object.
const nlohmann::json* jsonAt(const nlohmann::json& json, std::initializer_list<const char*> path);
// A string at a key path, or none.
std::optional<std::string> jsonString(const nlohmann::json& json, std::initializer_list<const char*> path);

// A byte count as the services send it: a number (a fraction cut off; true
// reads 1, false 0; negative or too large: none), or a string of decimal digits
// with an optional "+" (a "-" only before zeros). Anything else is none.
std::optional<uint64_t> jsonUInt64(const nlohmann::json* value);

// An internet date and time ("2024-05-01T10:00:00Z", fractions and offsets
// allowed) as seconds since 1970; none for anything else, a bare date included.
std::optional<double> parseCloudDate(const nlohmann::json* value);
std::optional<double> parseCloudDateText(std::string_view text);

// A Dropbox call: a POST of a JSON body ("null" without one).
CloudRequest dropboxRPCRequest(const std::string& url, const std::optional<nlohmann::json>& body = std::nullopt);

// Links from a service are opened in a browser elsewhere: only https ones are kept.
std::optional<std::string> httpsOnly(std::optional<std::string> link);

// A path with everything but what a URL path allows percent-encoded ("/" kept).
std::string urlPathEncoded(std::string_view path);

} // namespace tarnel
