/*
 * Turns outside text into checked values for the updater: the feed document into a release,
 * addresses into requestable ones, and settings and versions into numbers. Input that does not fit
 * gives an empty optional or a default, and a release is returned whole or not at all.
 * parseDecimalInteger is the shared strict parser: the version comparison here uses it, and so do
 * the build marker, the installer's arguments and its process scan. Loosening it would change all
 * of those. The functions keep no state between calls.
 */
#include "updater/UpdateFeed.h"

#include "platform/UserDefaults.h"

#include <curl/curl.h>
#include <gnu/libc-version.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tarnel {

namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Strings from curl_url_get belong to the caller and must go back through curl_free, not delete.
struct CurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};

bool feedStartsWithHttps(std::string_view text)
{
    constexpr std::string_view Scheme = "https://";
    if (text.size() <= Scheme.size())
        return false;
    for (std::size_t i = 0; i < Scheme.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != Scheme[i])
            return false;
    }
    return true;
}

std::array<int64_t, 3> versionTriple(std::string_view text)
{
    std::array<int64_t, 3> triple { 0, 0, 0 };
    std::size_t filled = 0;
    std::size_t start = 0;
    // `filled` moves on only when a piece parses, so later numbers close the gap: "2.39" gives 2,
    // 39, 0 and "2.x.7" gives 2, 7, 0. A piece such as "39-1" is no number and is dropped whole.
    while (start <= text.size() && filled < triple.size()) {
        std::size_t end = text.find('.', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            if (auto number = parseDecimalInteger(piece))
                triple[filled++] = *number;
        }
        start = end + 1;
    }
    return triple;
}

} // namespace

std::optional<UpdateRelease> decodeRelease(std::string_view body)
{
    const auto object = parseDefaultsDomain(body);
    if (!object)
        return std::nullopt;
    // Null stands for both a missing key and a value of the wrong type, so one test below covers
    // both. The pointers lead into `object` and are valid as long as it lives.
    const auto text = [&](const char* key) -> const nlohmann::json* {
        auto found = object->find(key);
        return found != object->end() && found->second.is_string() ? &found->second : nullptr;
    };
    const auto* version = text("version");
    const auto* url = text("url");
    const auto* sha256 = text("sha256");
    const auto build = object->find("build");
    if (!version || !url || !sha256 || build == object->end() || !build->second.is_number_integer())
        return std::nullopt;
    UpdateRelease release;
    // The JSON library keeps non-negative integers as unsigned. They need their own range check,
    // since a value above INT64_MAX would turn negative in the cast.
    if (build->second.is_number_unsigned()) {
        const auto value = build->second.get<uint64_t>();
        if (value > uint64_t(INT64_MAX))
            return std::nullopt;
        release.build = int64_t(value);
    } else {
        release.build = build->second.get<int64_t>();
    }
    release.version = version->get<std::string>();
    release.url = url->get<std::string>();
    release.sha256 = sha256->get<std::string>();

    // The url must be an absolute address.
    std::unique_ptr<CURLU, UrlFree> parsed(curl_url());
    // Without flags curl adds no default scheme, so a bare "host/file" is refused.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, release.url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;

    // Optional keys: missing or null mean none; any other type fails the document.
    if (auto found = object->find("signature"); found != object->end() && !found->second.is_null()) {
        if (!found->second.is_string())
            return std::nullopt;
        release.signature = found->second.get<std::string>();
    }
    if (auto found = object->find("minimumSystemVersion"); found != object->end() && !found->second.is_null()) {
        if (!found->second.is_string())
            return std::nullopt;
        release.minimumSystemVersion = found->second.get<std::string>();
    }
    if (auto found = object->find("notes"); found != object->end() && !found->second.is_null()) {
        if (!found->second.is_array())
            return std::nullopt;
        std::vector<std::string> notes;
        // One entry that is not a string rejects the whole release, not just that note.
        for (const auto& note : found->second) {
            if (!note.is_string())
                return std::nullopt;
            notes.push_back(note.get<std::string>());
        }
        release.notes = std::move(notes);
    }
    return release;
}

std::optional<std::string> resolveFeedAddress(const std::optional<std::string>& environmentValue,
    const std::string& defaultHost)
{
    // Only https: the feed names the archive to install, so nobody on the way may
    // answer in its place.
    if (environmentValue && feedStartsWithHttps(*environmentValue))
        return environmentValue;
    // An environment value that is not https is passed over, not treated as an error, so the
    // built-in host still gets its turn.
    if (defaultHost.empty())
        return std::nullopt;
    return "https://" + defaultHost + "/tarnel/update.json";
}

std::string downloadPageAddress(const std::string& defaultHost)
{
    return defaultHost.empty() ? std::string() : "https://" + defaultHost + "/tarnel/";
}

std::optional<std::string> feedRequestAddress(const std::string& feed, int64_t secondsSince1970)
{
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, feed.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* host = nullptr;
    if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host)
        return std::nullopt;
    // Owned before the emptiness test, so that the early return frees it as well.
    const std::unique_ptr<char, CurlTextFree> hostText(host);
    if (!*host)
        return std::nullopt;
    const std::string query = "t=" + std::to_string(secondsSince1970);
    // Without the append flag this replaces the query: "update.json?a=1" at second 1000 becomes
    // "update.json?t=1000".
    if (curl_url_set(url.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* whole = nullptr;
    if (curl_url_get(url.get(), CURLUPART_URL, &whole, 0) != CURLUE_OK || !whole)
        return std::nullopt;
    const std::unique_ptr<char, CurlTextFree> owned(whole);
    return std::string(whole);
}

double parseUpdateDelay(const std::optional<std::string>& value)
{
    if (!value || value->empty())
        return DefaultUpdateDelay;
    const std::string& text = *value;
    const unsigned char first = static_cast<unsigned char>(text.front());
    // strtod skips leading blanks by itself, so they must be caught first. Trailing ones leave
    // `end` short of the text's end and are refused below.
    if (std::isspace(first))
        return DefaultUpdateDelay;
    char* end = nullptr;
    const double seconds = std::strtod(text.c_str(), &end);
    // "inf" and "nan" parse completely, so only the finite test stops them. "1e3" is accepted as
    // 1000, and "-5" is later clamped to 0.
    if (end != text.c_str() + text.size() || !std::isfinite(seconds))
        return DefaultUpdateDelay;
    // A huge value would overflow the timer; past a day the six-hourly checks cover it anyway.
    return std::clamp(seconds, 0.0, LongestUpdateDelay);
}

std::optional<int64_t> parseDecimalInteger(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::size_t start = 0;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        start = 1;
    }
    if (start == text.size())
        return std::nullopt;
    uint64_t magnitude = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, so the sum cannot pass 2^63, one more than INT64_MAX. With
        // 922337203685477580 read so far, a final 8 just fits and a 9 is refused.
        if (magnitude > (uint64_t(INT64_MAX) + 1 - digit) / 10)
            return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The extra one is allowed for negative numbers only, because INT64_MIN has that magnitude.
    if (!negative && magnitude > uint64_t(INT64_MAX))
        return std::nullopt;
    // INT64_MIN is returned directly: its magnitude does not fit int64_t, so it cannot be made by
    // negating.
    if (negative)
        return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    return int64_t(magnitude);
}

bool minimumSystemSatisfied(const UpdateRelease& release, std::string_view systemVersion)
{
    if (!release.minimumSystemVersion)
        return true;
    // Arrays compare element by element as numbers, so 2.39 satisfies a minimum of 2.4, which a
    // text comparison would get wrong.
    return versionTriple(systemVersion) >= versionTriple(*release.minimumSystemVersion);
}

std::string runningSystemVersion()
{
    return gnu_get_libc_version();
}

} // namespace tarnel
