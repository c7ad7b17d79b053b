/*
 * Turns raw figures into the short texts that people read. Fractions are printed by fixedText,
 * which rounds them and gives a dash for a value that isn't finite; atLeastZero and wholeMinutes
 * deal with odd input beforehand. The unit steps compare with figures such as 999.5 and not 1000,
 * because rounding comes after the choice of unit and would otherwise show "1000" of the smaller
 * one. The functions work from their arguments alone, apart from the countText that reads the
 * user's locale once.
 */
#include "model/Format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace tarnel {

namespace {

constexpr std::array<std::string_view, 6> ByteUnits { "bytes", "KB", "MB", "GB", "TB", "PB" };
constexpr std::string_view NoValue = "\u2014";

// Negative and not-a-number figures read as zero.
double atLeastZero(double value)
{
    // Positive infinity passes through, so bytesText and wattsText catch it first and show a dash
    // without a unit.
    return std::isnan(value) || value < 0 ? 0 : value;
}

// Whole minutes of a duration, truncated toward zero; none when they do not fit.
std::optional<int64_t> wholeMinutes(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    double minutes = std::trunc(seconds / 60);
    // An int64_t ends near 9.22e18, and converting a double beyond its range is undefined
    // behaviour.
    if (minutes >= 9.2e18 || minutes <= -9.2e18)
        return std::nullopt;
    return static_cast<int64_t>(minutes);
}

std::string integerText(int64_t value)
{
    return std::to_string(value);
}

} // namespace

std::string fixedText(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::string(NoValue);
    // The largest double has 309 digits before the point, so this leaves room for over 80
    // decimals; many more make to_chars report an error, which gives the dash.
    std::array<char, 400> buffer {};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
        std::chars_format::fixed, decimals);
    if (error != std::errc())
        return std::string(NoValue);
    return std::string(buffer.data(), end);
}

NumberAndUnit formatBytes(double bytes, bool smallUnits)
{
    constexpr double Base = 1000.0;
    constexpr double Threshold = Base * 0.9995;
    double value = atLeastZero(bytes);
    std::size_t unit = 0;
    // 999600 bytes become 999.6 KB, which still passes the threshold, so they read "1 MB" and not
    // "1000 KB". The second test stops at PB, where the number just grows.
    while (value >= Threshold && unit + 1 < ByteUnits.size()) {
        value /= Base;
        ++unit;
    }
    // Memory figures never show bytes or kilobytes.
    if (!smallUnits && unit < 2)
        return { fixedText(atLeastZero(bytes) / BytesPerMB, 0), "MB" };
    return { fixedText(value, unit < 3 ? 0 : 2), std::string(ByteUnits[unit]) };
}

std::string bytesText(double bytes, bool smallUnits)
{
    if (std::isinf(bytes) && bytes > 0)
        return std::string(NoValue);
    // Cutting the fraction keeps 999.7 at "999 bytes"; left in, it would pass the threshold and
    // read "1 KB".
    double whole = std::floor(atLeastZero(bytes));
    auto [number, unit] = formatBytes(whole, smallUnits);
    return number + " " + unit;
}

NumberAndUnit formatRate(double bytesPerSecond, bool bits)
{
    double value = atLeastZero(bits ? bytesPerSecond * 8 : bytesPerSecond);
    std::string_view kilo = bits ? "kb/s" : "kB/s";
    if (value < 999.5)
        return { fixedText(value / 1000, 0), std::string(kilo) };
    value /= 1000;
    if (value < 999.5)
        return { fixedText(value, 0), std::string(kilo) };
    value /= 1000;
    std::string_view unit = bits ? "Mb/s" : "MB/s";
    if (value >= 999.5) {
        value /= 1000;
        unit = bits ? "Gb/s" : "GB/s";
    }
    return { fixedText(value, value < 100 ? 1 : 0), std::string(unit) };
}

std::string wattsText(double watts)
{
    if (std::isinf(watts) && watts > 0)
        return std::string(NoValue);
    double value = atLeastZero(watts);
    // 0.994 W reads "994 mW"; from 0.995 one decimal rounds up to "1.0 W".
    if (value < 0.995)
        return fixedText(value * 1000, 0) + " mW";
    if (value < 100)
        return fixedText(value, 1) + " W";
    return fixedText(value, 0) + " W";
}

std::string percentText(double percent)
{
    // Negated so that NaN lands here too; 0.04 would otherwise print as "0.0%".
    if (!(percent >= 0.05))
        return "0%";
    if (std::isinf(percent))
        return std::string(NoValue);
    return fixedText(percent, 1) + "%";
}

std::string fractionPercentText(double fraction)
{
    // Whole percents would round 0.996 up to "100%"; here it reads "99.6%".
    if (fraction > 0.99 && fraction < 1)
        return fixedText(fraction * 100, 1) + "%";
    return fixedText(atLeastZero(fraction) * 100, 0) + "%";
}

std::string temperatureText(TemperatureUnit unit, bool bare, double celsius)
{
    if (!std::isfinite(celsius))
        return std::string(NoValue);
    bool fahrenheit = unit == TemperatureUnit::fahrenheit;
    double value = fahrenheit ? celsius * 9 / 5 + 32 : celsius;
    std::string text = fixedText(value, 0) + "\u00B0";
    if (!bare)
        text += fahrenheit ? "F" : "C";
    return text;
}

std::string durationText(double seconds)
{
    auto minutes = wholeMinutes(seconds);
    if (!minutes)
        return std::string(NoValue);
    int64_t m = *minutes;
    // Less than a minute, and a negative duration as well, reads "1 min".
    if (m <= 59)
        return integerText(std::max<int64_t>(m, 1)) + " min";
    if (m <= 119)
        return "1 hour";
    // Days begin at 2880 minutes: 2879 gives "47 hours" and 2880 gives "2 days".
    if (m <= 2879)
        return integerText(m / 60) + " hours";
    return integerText(m / 1440) + " days";
}

std::string compactDurationText(double seconds)
{
    auto minutes = wholeMinutes(seconds);
    if (!minutes)
        return std::string(NoValue);
    int64_t m = *minutes;
    // 1500 minutes leave 60 after one day, so the text is "1d 1h".
    if (m >= 1440)
        return integerText(m / 1440) + "d " + integerText((m % 1440) / 60) + "h";
    if (m < 60)
        return integerText(m) + "m";
    return integerText(m / 60) + "h " + integerText(m % 60) + "m";
}

std::string minutesText(int64_t minutes)
{
    if (minutes < 0)
        return integerText(minutes % 60) + "m";
    if (minutes < 60)
        return integerText(minutes) + "m";
    int64_t rest = minutes % 60;
    // 65 minutes give "1h 05m"; the zero keeps the minutes two digits wide.
    return integerText(minutes / 60) + "h " + (rest < 10 ? "0" : "") + integerText(rest) + "m";
}

std::string hoursAndMinutesText(int64_t minutes)
{
    int64_t rest = minutes % 60;
    std::string minutePart = rest == 1 ? "1 minute" : integerText(rest) + " minutes";
    // Under an hour the minutes stand alone, so 0 reads "0 minutes"; 61 reads "1 hour 1 minute"
    // and 120 reads "2 hours".
    if (minutes >= -59 && minutes <= 59)
        return minutePart;
    std::string hourPart = minutes >= 60 && minutes <= 119 ? "1 hour" : integerText(minutes / 60) + " hours";
    if (rest == 0)
        return hourPart;
    return hourPart + " " + minutePart;
}

std::string countText(int64_t count, std::string_view singular, std::optional<std::string_view> plural,
    const std::locale& locale)
{
    const auto& punct = std::use_facet<std::numpunct<char>>(locale);
    std::string grouping = punct.grouping();
    char separator = punct.thousands_sep();

    std::string digits = std::to_string(count);
    // The sign is taken off the text, not by negating count, as the smallest int64_t has no
    // positive counterpart.
    bool negative = !digits.empty() && digits.front() == '-';
    if (negative)
        digits.erase(0, 1);
    std::string grouped;
    if (grouping.empty() || grouping.front() <= 0) {
        grouped = digits;
    } else {
        // Walk from the last digit, closing a group at each size the locale names;
        // the last size repeats for the rest of the number.
        std::size_t groupIndex = 0;
        int inGroup = 0;
        for (std::size_t i = digits.size(); i-- > 0;) {
            int size = grouping[std::min(groupIndex, grouping.size() - 1)];
            // With sizes 3 and then 2, 1234567 becomes 12,34,567. The separator waits for the next
            // digit, so it can't lead the number; a size of CHAR_MAX or below 1 means no further
            // groups.
            if (size > 0 && size != std::numeric_limits<char>::max() && inGroup == size) {
                grouped.insert(grouped.begin(), separator);
                inGroup = 0;
                ++groupIndex;
            }
            grouped.insert(grouped.begin(), digits[i]);
            ++inGroup;
        }
    }
    std::string text = (negative ? "-" : "") + grouped + " ";
    if (count == 1)
        text += singular;
    else if (plural)
        text += *plural;
    else
        text += std::string(singular) + "s";
    return text;
}

std::string countText(int64_t count, std::string_view singular, std::optional<std::string_view> plural)
{
    // The user's locale, read once; an unknown LANG falls back to plain digits.
    static const std::locale userLocale = [] {
        try {
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    return countText(count, singular, plural, userLocale);
}

std::string naturalList(const std::vector<std::string>& items)
{
    if (items.empty())
        return {};
    if (items.size() == 1)
        return items.front();
    std::string text;
    // Stops before the last item, which follows "and": three items read "a, b and c".
    for (std::size_t i = 0; i + 1 < items.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += items[i];
    }
    return text + " and " + items.back();
}

} // namespace tarnel
