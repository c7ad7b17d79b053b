#pragma once

#include <array>
#include <string_view>

namespace tarnel {

// The spans of history a chart or an export can cover, shortest first.
enum class HistoryRange { live, hour1, hours12, hours24, days7, days30 };

inline constexpr std::array<HistoryRange, 6> allHistoryRanges { HistoryRange::live, HistoryRange::hour1,
    HistoryRange::hours12, HistoryRange::hours24, HistoryRange::days7, HistoryRange::days30 };

// "Right Now", "Last Hour", … as pickers show them.
std::string_view historyRangeTitle(HistoryRange range);
// The words an exported file's name carries: "last minutes", "last hour", …
std::string_view historyRangeFileWords(HistoryRange range);
// The seconds of history the range covers (the live range: the last 5 minutes).
double historyRangeSpan(HistoryRange range);

} // namespace tarnel
