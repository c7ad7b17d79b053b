#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tarnel {

// The spans of history a chart or an export can cover, shortest first.
enum class HistoryRange { live, hour1, hours12, hours24, days7, days30 };

inline constexpr std::array<HistoryRange, 6> allHistoryRanges { HistoryRange::live, HistoryRange::hour1,
    HistoryRange::hours12, HistoryRange::hours24, HistoryRange::days7, HistoryRange::days30 };

// The stored name of a range: its case name ("live", "hours24", …).
std::string_view historyRangeRawValue(HistoryRange range);
// The range of a stored name; any other text (a short title, another letter case) is none.
std::optional<HistoryRange> historyRangeFromRaw(std::string_view raw);
// "Right Now", "Last Hour", … as a range's full name.
std::string_view historyRangeTitle(HistoryRange range);
// "Now", "1 h", "12 h", "24 h", "7 d", "30 d": a picker segment's label.
std::string_view historyRangeShortTitle(HistoryRange range);
// The words an exported file's name carries: "last minutes", "last hour", …
std::string_view historyRangeFileWords(HistoryRange range);
// The seconds of history the range covers (the live range: the last 5 minutes).
double historyRangeSpan(HistoryRange range);

} // namespace tarnel
