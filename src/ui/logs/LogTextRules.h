#pragma once

#include "logs/LogEntry.h"
#include "logs/LogLevel.h"
#include "logs/LogRow.h"
#include "logs/LogSource.h"
#include "logs/LogTarget.h"
#include "ui/kit/DynamicColor.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

class LogSession;

// The column measures all rows of one list share.
struct LogRowLayout {
    bool showsProcess = false;
    int processLength = 0;
    int tagLength = 0;
    bool tintsProblems = true;
    std::optional<std::string> appName;
    bool isFile = false;

    static LogRowLayout forSession(const LogSession& session);
    bool operator==(const LogRowLayout&) const = default;
};

enum class LevelChipState { Shown, Hidden, NotRead };

// Texts of one entry and one run. All are pure; `now` is passed so tables can test them.
std::string levelName(LogLevel level);
std::string shortProcessName(const std::string& process, const std::optional<std::string>& appName);
std::vector<int> processNameLengths(const std::vector<std::string>& names, const std::optional<std::string>& owner);
std::string dayLabel(LogTime date, LogTime now);
std::string relativeAgeText(LogTime date, LogTime now);
std::string microsecondTimeText(LogTime date);
std::string spanText(double seconds);
std::string runSpanPhrase(const LogRow& row, LogTime now);
std::string runSummaryText(const LogRow& row, LogTime now);
std::string runHeaderText(const LogRow& row, LogTime now);
std::string rowTimeText(const LogEntry& entry);
std::string rowTimeHelp(const LogEntry& entry, LogTime now);
bool isStructuredMessage(std::string_view message);
std::string oneLineMessage(std::string_view message);
// The entry detail lays out at most this many characters of a message: a text view's layout
// of one unbroken run takes time that grows faster than its length, and one logged line can
// be megabytes long.
inline constexpr size_t DetailMessageLimit = 10'000;
// The start of `message` that the entry detail shows: all of it up to the limit.
std::string_view detailMessage(std::string_view message);
// What the detail says when it shows only the start of `message`; empty when it shows all.
std::string detailMessageNote(std::string_view message);
// Byte ranges of `text` that match the trimmed search, ignoring case and diacritics; never overlapping.
std::vector<std::pair<size_t, size_t>> searchMatches(std::string_view text, std::string_view search);
std::string rowAccessibilityLabel(const LogRow& row, const LogRowLayout& layout);
std::vector<std::pair<std::string, std::string>> entryDetailFields(const LogEntry& entry, const LogRowLayout& layout,
    LogTime now);
// "Only This Process" is offered for the whole machine even when the process column is hidden.
bool offersOnlyProcess(const LogRowLayout& layout, const LogTarget& target);
bool offersOpenProcess(const LogEntry& entry, const LogTarget& target);
std::string hideSubsystemTitle(const std::string& subsystem);

// Texts of the window.
// The help of the terminal hand-off: what the terminal will show (live: following new entries).
std::string terminalHelp(const LogSource& source, bool live);

// Colours.
DynamicColor levelColor(LogLevel level);
DynamicColor levelDotColor(LogLevel level);
DynamicColor problemColor(LogLevel level);
DynamicColor levelChipMarkColor(LogLevel level, int64_t count);
DynamicColor levelChipTextColor(LogLevel level, int64_t count, LevelChipState state);
DynamicColor levelChipFillColor(LogLevel level, int64_t count);

// Fixed-format times (24-hour, whatever the user's locale) and counts grouped as the locale does.
std::string logTimeText(LogTime date);        // HH:mm:ss
std::string logMinuteText(LogTime date);      // HH:mm
std::string logMillisecondText(LogTime date); // HH:mm:ss.SSS
std::string logFileStampText(LogTime date);   // yyyy-MM-dd HH.mm
std::string groupedInteger(int64_t value);
std::string countedGrouped(int64_t count, const char* one, const char* many);

} // namespace tarnel
