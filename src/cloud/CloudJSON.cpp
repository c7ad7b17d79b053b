/*
 * Reads values out of the services' JSON and builds small parts of requests. The readers answer
 * with null or none for a missing or mistyped value, so callers can pass a lookup straight on:
 * jsonString() builds on jsonAt(), and parseCloudDate() hands its text to parseCloudDateText().
 * Numbers in strings and dates are read character by character and refused as a whole if anything
 * doesn't fit.
 */
#include "cloud/CloudJSON.h"

#include "cloud/CloudOAuth.h"
#include "projects/UrlText.h"

#include <cmath>
#include <ctime>

namespace tarnel {

// The result points into json, so it is good only while that document lives unchanged. An empty
// path gives the document itself.
const nlohmann::json* jsonAt(const nlohmann::json& json, std::initializer_list<const char*> path)
{
    const nlohmann::json* current = &json;
    for (const char* key : path) {
        if (!current->is_object())
            return nullptr;
        const auto it = current->find(key);
        if (it == current->end())
            return nullptr;
        current = &*it;
    }
    return current;
}

std::optional<std::string> jsonString(const nlohmann::json& json, std::initializer_list<const char*> path)
{
    const nlohmann::json* value = jsonAt(json, path);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<uint64_t> jsonUInt64(const nlohmann::json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>() ? 1 : 0;
    // Must come before the integer test, which is true for unsigned numbers as well: a value of
    // 2^63 or more read as int64_t would turn negative.
    if (value->is_number_unsigned())
        return value->get<uint64_t>();
    if (value->is_number_integer()) {
        const int64_t n = value->get<int64_t>();
        return n < 0 ? std::nullopt : std::optional<uint64_t>(uint64_t(n));
    }
    if (value->is_number_float()) {
        const double d = std::trunc(value->get<double>());
        // The bound is 2^64, the first double that no longer fits; converting it would be
        // undefined. Truncation came first, so -0.5 has become -0 and reads as 0.
        if (!std::isfinite(d) || d < 0 || d >= 18446744073709551616.0)
            return std::nullopt;
        return uint64_t(d);
    }
    if (!value->is_string())
        return std::nullopt;
    std::string_view text = value->get_ref<const std::string&>();
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Tests for overflow before multiplying. With result at 1844674407370955161 the digit 5
        // still fits and gives UINT64_MAX; for 6 the limit drops to 1844674407370955160, and the
        // text is refused.
        if (result > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        result = result * 10 + digit;
    }
    if (negative && result != 0)
        return std::nullopt;
    return result;
}

std::optional<double> parseCloudDateText(std::string_view s)
{
    // Reads exactly count digits and checks the end of the text itself, so it can be called at any
    // position.
    auto digits = [&](std::size_t at, std::size_t count, int& out) {
        if (at + count > s.size())
            return false;
        out = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    // The order matters: the size test comes before s[4] and the other fixed positions are read.
    // Twenty characters are the 19 up to the seconds plus at least one for the zone.
    if (!digits(0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(5, 2, month) || s[7] != '-'
        || !digits(8, 2, day) || (s[10] != 'T' && s[10] != 't') || !digits(11, 2, hour) || s[13] != ':'
        || !digits(14, 2, minute) || s[16] != ':' || !digits(17, 2, second))
        return std::nullopt;
    // Second 60 is let through for leap seconds; timegm carries it into the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::size_t i = 19;
    double fraction = 0;
    if (i < s.size() && s[i] == '.') {
        // Each digit counts a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01.
        double scale = 0.1;
        const std::size_t start = ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            fraction += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start)
            return std::nullopt;
    }
    int offset = 0;
    if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
        ++i;
    } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        const int sign = s[i] == '-' ? -1 : 1;
        int oh, om;
        if (!digits(i + 1, 2, oh))
            return std::nullopt;
        // The colon is optional, so "+02:00" and "+0200" read alike.
        std::size_t j = i + 3;
        if (j < s.size() && s[j] == ':')
            ++j;
        if (!digits(j, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
        i = j + 2;
    } else {
        return std::nullopt;
    }
    // Text after the zone makes the whole value invalid.
    if (i != s.size())
        return std::nullopt;
    std::tm parts {};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    // timegm takes the fields as UTC, where mktime would apply the machine's own zone. The offset
    // is then subtracted: 10:00 at +02:00 has offset 7200 and gives 08:00 UTC.
    const time_t seconds = ::timegm(&parts);
    return double(seconds) - offset + fraction;
}

std::optional<double> parseCloudDate(const nlohmann::json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return parseCloudDateText(value->get_ref<const std::string&>());
}

CloudRequest dropboxRPCRequest(const std::string& url, const std::optional<nlohmann::json>& body)
{
    CloudRequest request;
    request.method = "POST";
    request.url = url;
    request.setHeader("Content-Type", "application/json");
    request.body = body ? body->dump() : "null";
    return request;
}

std::optional<std::string> httpsOnly(std::optional<std::string> link)
{
    return link ? safeLink(*link, false) : std::nullopt;
}

std::string urlPathEncoded(std::string_view path)
{
    std::string out;
    std::size_t start = 0;
    // Encodes the text between slashes piece by piece and puts the slashes back. Empty pieces
    // stay, so "/a//b" keeps its leading and its double slash; the last piece is encoded before
    // the loop ends.
    for (;;) {
        const auto slash = path.find('/', start);
        out += pathSegmentEncoded(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos)
            break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

} // namespace tarnel
