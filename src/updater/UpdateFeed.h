#pragma once

#include "updater/UpdateRelease.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// The feed document as one release: a JSON object whose keys are matched exactly,
// with exact JSON types; unknown keys are ignored. None for anything else.
std::optional<UpdateRelease> decodeRelease(std::string_view body);

// The feed address to use: the TARNEL_UPDATE_FEED value when it is an https
// address, else the built-in one (https://HOST/tarnel/update.json), else none
// when the build names no update host.
std::optional<std::string> resolveFeedAddress(const std::optional<std::string>& environmentValue,
    const std::string& defaultHost);
// The download page on the same host; empty without a host.
std::string downloadPageAddress(const std::string& defaultHost);

// The feed address with its query replaced by the one item t=SECONDS, so every
// fetch reaches the server. None when the address cannot be taken apart.
std::optional<std::string> feedRequestAddress(const std::string& feed, int64_t secondsSince1970);

// Seconds before the first check from TARNEL_UPDATE_DELAY: the whole value as a
// finite number (no blanks around it), clamped to 0…86,400; 45 otherwise.
double parseUpdateDelay(const std::optional<std::string>& value);
constexpr double DefaultUpdateDelay = 45;
constexpr double LongestUpdateDelay = 86'400;

// A decimal integer: an optional sign, then digits only, in range.
std::optional<int64_t> parseDecimalInteger(std::string_view text);

// Whether `systemVersion` (dotted numbers) is at least the release's minimum: both
// are split at dots, pieces that are not numbers dropped, the first three compared
// (missing ones are 0). No minimum is always satisfied.
bool minimumSystemSatisfied(const UpdateRelease& release, std::string_view systemVersion);
// The running C library's version, what a built program depends on.
std::string runningSystemVersion();

} // namespace tarnel
