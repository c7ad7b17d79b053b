#pragma once

#include "logs/LevelCounts.h"
#include "logs/LogFileInfo.h"
#include "logs/LogHistogram.h"
#include "logs/LogPhase.h"
#include "logs/LogFilter.h"
#include "logs/LogRange.h"
#include "ui/logs/LogTextRules.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

class LogSession;

// What the empty state and the footer decide from: a copy of the session's fields, so the
// decisions are pure and tables can set up any state.
struct LogViewState {
    LogPhase phase;
    LogSource source;
    LogRange range = LogRange::Live;
    LogTarget target;
    LogFilter filter;
    int64_t keptCount = 0;
    std::optional<double> progress;
    size_t crashCount = 0;
    std::vector<LogFileInfo> files;
    bool showsSystemHistory = false;
    LevelCounts counts;
    int64_t droppedCount = 0;
    int64_t droppedProblemCount = 0;
    LogHistogram histogram;
    std::optional<LogTime> loadedAt;
    std::optional<LogTime> stoppedAt;
    std::optional<std::string> fileNote;

    static LogViewState of(const LogSession& session);
};

// "the last few minutes", "the last hour", "today".
std::string logRangePhrase(LogRange range);

// What the list shows while it has no rows.
struct LogEmptyChoice {
    enum class Icon { Spinner, Failed, Pulse, Filtered, Empty };
    enum class Action { TryAgain, OpenTerminal, Stop, ShowAll, Crashes, File, LastHour, Live };
    struct Button {
        Action action;
        std::string title;
        std::string symbol;
        std::filesystem::path file; // for File
        bool operator==(const Button&) const = default;
    };
    std::string title;
    std::string explanation;
    Icon icon = Icon::Empty;
    bool showsProgress = false;
    std::vector<Button> buttons;
};
LogEmptyChoice logEmptyChoice(const LogViewState& state);

// The footer's reading status; `now` stands for the current time.
std::string logFooterStatus(const LogViewState& state, LogTime now);
// Where crash reports come from, for the footer while the crash list is shown.
inline constexpr const char* CrashSourcesText = "Crash reports from systemd-coredump and /var/crash";

// The overview's chip rules.
std::vector<LogLevel> chipLevels(const LogSession& session);
LogLevelSet readLevels(const LogSession& session);
LevelChipState chipState(const LogSession& session, LogLevel level);
std::string chipTitle(LogLevel level);
std::string chipHelp(const LogSession& session, LogLevel level);
// The filter's new level set after a click on a shown or hidden chip.
LogLevelSet chipClickLevels(const LogLevelSet& read, const LogLevelSet& visible, LogLevel level);
std::string activitySummaryText(const LogSession& session);
std::string axisLabel(double spanSeconds, LogTime date);
bool axisEndsNow(const LogSession& session, LogTime end, LogTime now);
std::string resumeTitle(int64_t backlog);
// Where a label centred at `x` sits so it stays within [0, width].
double clampToWidth(double width, double x, double labelWidth);

// The filter bar's count: "250 entries", "3 of 250 entries".
std::string filterCountText(const LogSession& session);
std::string hiddenSubsystemTokenText(const std::string& name);

// The source bar's texts.
std::string sourceFileHelp(const LogFileInfo& file, const std::filesystem::path& home, LogTime now);
std::string sourceAgeText(LogTime modified, LogTime now);
std::string sourceMoreLabel(const std::vector<LogFileInfo>& overflow, const std::optional<LogFileInfo>& selected, bool noInline);

// The proposed name of a saved log; "/" and control characters never reach the name.
std::string proposedSaveName(const LogSession& session, LogTime now);
std::string copiedToastText(int64_t count, bool grouped);

} // namespace tarnel
