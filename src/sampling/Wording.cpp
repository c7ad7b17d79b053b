/*
 * Turns figures into short display texts. Sizes, percentages and watts choose a unit or cut-off
 * first and leave the rounding to fixedText, so the limits sit where the rounded text would
 * change. Everything but cpuText is compiled only when the shared formatting header is absent.
 */
#include "sampling/Wording.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <locale>

namespace tarnel::wording {

std::string cpuText(double cores, int64_t processors, CPUScale scale)
{
    if (scale == CPUScale::perCore)
        return percentText(cores * 100);
    // Two busy cores of eight give 25.0% here and 200.0% per core; a processor count of zero is
    // taken as one.
    return percentText(cores / double(std::max<int64_t>(processors, 1)) * 100);
}

#ifndef TARNEL_HAS_SHARED_FORMAT

namespace {

constexpr std::array<std::string_view, 6> ByteUnits { "bytes", "KB", "MB", "GB", "TB", "PB" };

double atLeastZero(double value) { return std::isnan(value) || value < 0 ? 0 : value; }

} // namespace

std::string fixedText(double value, int decimals)
{
    // The largest double has 309 digits before the point, so the buffer leaves ample room for
    // decimals. Should it still not fit, a dash is returned.
    std::array<char, 400> buffer {};
    const auto [end, error]
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, decimals);
    if (error != std::errc())
        return "\u2014";
    return std::string(buffer.data(), end);
}

std::string sizeText(double bytes)
{
    double value = atLeastZero(bytes);
    std::size_t unit = 0;
    // Moves up a unit just before rounding would show 1024: 1023.6 KB becomes 1 MB.
    while (value >= 1024 * 0.9995 && unit + 1 < ByteUnits.size()) {
        value /= 1024;
        ++unit;
    }
    // Bytes, KB and MB are shown whole, larger units with two decimals.
    return fixedText(value, unit < 3 ? 0 : 2) + " " + std::string(ByteUnits[unit]);
}

std::string bytesText(double bytes, bool decimal)
{
    const double base = decimal ? 1000.0 : 1024.0;
    double value = std::floor(atLeastZero(bytes));
    std::size_t unit = 0;
    while (value >= base * 0.9995 && unit + 1 < ByteUnits.size()) {
        value /= base;
        ++unit;
    }
    return fixedText(value, unit < 3 ? 0 : 2) + " " + std::string(ByteUnits[unit]);
}

std::string percentText(double percent)
{
    // Written as a negation so that NaN also gives 0%.
    if (!(percent >= 0.05))
        return "0%";
    return fixedText(percent, 1) + "%";
}

std::string wattsText(double watts)
{
    const double value = atLeastZero(watts);
    // From here one decimal already rounds to 1.0 W, while 0.994 gives 994 mW.
    if (value < 0.995)
        return fixedText(value * 1000, 0) + " mW";
    if (value < 100)
        return fixedText(value, 1) + " W";
    return fixedText(value, 0) + " W";
}

std::string minutesText(int64_t minutes)
{
    if (minutes < 60)
        return std::to_string(minutes) + "m";
    const int64_t rest = minutes % 60;
    // The padded minutes make 65 read 1h 05m.
    return std::to_string(minutes / 60) + "h " + (rest < 10 ? "0" : "") + std::to_string(rest) + "m";
}

std::string hoursAndMinutesText(int64_t minutes)
{
    auto minuteWords = [](int64_t m) { return m == 1 ? std::string("1 minute") : std::to_string(m) + " minutes"; };
    if (minutes < 60)
        return minuteWords(minutes);
    const int64_t hours = minutes / 60;
    const int64_t rest = minutes % 60;
    std::string text = hours == 1 ? std::string("1 hour") : std::to_string(hours) + " hours";
    if (rest > 0)
        text += " " + minuteWords(rest);
    return text;
}

std::string countText(int64_t count, std::string_view singular, std::optional<std::string_view> plural)
{
    // Built once, at the first call. An unavailable user locale throws, and the classic one, which
    // has no grouping, takes over.
    static const std::locale userLocale = [] {
        try {
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    const auto& punct = std::use_facet<std::numpunct<char>>(userLocale);
    const std::string grouping = punct.grouping();
    std::string digits = std::to_string(count < 0 ? -count : count);
    // A group size of zero would keep the loop below from ending.
    if (!grouping.empty() && grouping.front() > 0) {
        const auto size = std::size_t(grouping.front());
        // Works from the right so that positions still to come stay valid: 1234567 in threes gets
        // separators at 4, then 1. Only the locale's first group size is used, repeated.
        for (std::size_t i = digits.size(); i > size; i -= size)
            digits.insert(i - size, 1, punct.thousands_sep());
    }
    std::string text = (count < 0 ? "-" : "") + digits + " ";
    // Only exactly 1 is singular; 0 and -1 take the plural.
    if (count == 1)
        text += singular;
    else if (plural)
        text += *plural;
    else
        text += std::string(singular) + "s";
    return text;
}

std::string naturalList(const std::vector<std::string>& items)
{
    if (items.empty())
        return {};
    if (items.size() == 1)
        return items.front();
    // The last item is left for the "and": a, b and c.
    std::string text;
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += items[i];
    }
    return text + " and " + items.back();
}

#endif

} // namespace tarnel::wording
