#pragma once

#include <optional>

namespace tarnel {

// Today's, this week's and this month's figures from the history store.
struct HistoryFigures {
    std::optional<double> cpuAverageToday;
    std::optional<double> gpuAverageToday;
    std::optional<double> gpuPeakToday;
    double diskWrittenToday = 0; // bytes
    double networkToday = 0;     // bytes in and out
    double network7Days = 0;
    double network30Days = 0;
    std::optional<double> memoryTightWeek;
    double historyDays = 0;
};

} // namespace tarnel
