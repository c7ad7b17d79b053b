#pragma once

#include "model/HistoryRange.h"
#include "sampling/SeriesPoint.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

class HistoryStore;

// One app's history as six series in the units the stores hand out: cpu in
// cores, memory in bytes, power in watts, disk and network in bytes per
// second, gpu as a fraction 0…1.
struct AppHistorySeries {
    std::vector<SeriesPoint> cpu;
    std::vector<SeriesPoint> memory;
    std::vector<SeriesPoint> power;
    std::vector<SeriesPoint> disk;
    std::vector<SeriesPoint> network;
    std::vector<SeriesPoint> gpu;
};

inline constexpr std::string_view AppHistoryCsvHeader
    = "Time,CPU (cores),Memory (MB),Power (W),Disk (kB/s),Network (kB/s),GPU (%)";

// The exported file: the header, then one line per distinct sample time
// (oldest first) with each figure converted (MB, kB/s, %) and written "%.3f"
// in no locale, or left empty where that series has no point at that time.
// Where a series holds one time twice, its first value counts. Lines end in
// a line feed, the last one too.
std::string appHistoryCsv(const AppHistorySeries& series);

// The app's stored history from `start` to `end` written to `target` atomically (runs on a
// worker: it reads the history file). The failure's text, or none.
std::optional<std::string> exportAppHistory(HistoryStore& store, const std::string& appID, Date start, Date end,
    const std::filesystem::path& target);

// One field of a comma-separated file holding outside text (names, paths):
// quoted when it holds a comma, a quote, a line feed or a carriage return,
// inner quotes doubled; a leading =, +, - or @ gets a ' in front so a
// spreadsheet never reads the text as a formula.
std::string csvField(std::string_view text);

// "2026-12-13T19:22:31Z": whole seconds, UTC.
std::string isoDateText(Date date);

// The suggested name of an app's export: the app's name made safe for a file
// name ("/" and control characters become "-", leading dots go), one blank,
// the range's words, ".csv".
std::string appHistoryFileName(std::string_view appName, HistoryRange range);

} // namespace tarnel
