/*
 * Looks up the stored key, button title, phrase and length in seconds of a chart range in one
 * table, and finds a range by its key.
 */
#include "ui/thermals/ThermalRange.h"

namespace tarnel {

namespace {

struct RangeWords {
    std::string_view raw;
    std::string_view title;
    std::string_view phrase;
    int64_t seconds;
};

// Indexed by the numeric value of ThermalRange, so the rows must stay in the order of its
// enumerators.
constexpr RangeWords Words[] = {
    { "live", "Live", "the last few minutes", 300 },
    { "day", "24 h", "the last 24 hours", 86400 },
    { "week", "7 d", "the last 7 days", 604800 },
    { "month", "30 d", "the last 30 days", 2592000 },
};

const RangeWords& words(ThermalRange range) { return Words[int(range)]; }

} // namespace

std::string_view rawValue(ThermalRange range) { return words(range).raw; }
std::string_view title(ThermalRange range) { return words(range).title; }
std::string_view phrase(ThermalRange range) { return words(range).phrase; }
int64_t seconds(ThermalRange range) { return words(range).seconds; }

// Matches the key exactly, including case; an unknown key gives no range, and the caller picks the
// fallback.
std::optional<ThermalRange> thermalRangeFromRaw(std::string_view raw)
{
    for (auto range : AllThermalRanges)
        if (rawValue(range) == raw)
            return range;
    return std::nullopt;
}

} // namespace tarnel
