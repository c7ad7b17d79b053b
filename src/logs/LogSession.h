#pragma once

#include "base/Signal.h"
#include "logs/CrashReport.h"
#include "logs/LevelCounts.h"
#include "logs/LogBatcher.h"
#include "logs/LogEntry.h"
#include "logs/LogEntryList.h"
#include "logs/LogFileInfo.h"
#include "logs/LogFiles.h"
#include "logs/LogFilter.h"
#include "logs/LogHistogram.h"
#include "logs/LogPhase.h"
#include "logs/LogRange.h"
#include "logs/LogRow.h"
#include "logs/LogSource.h"
#include "logs/LogTarget.h"
#include "platform/JournalSource.h"
#include "platform/LogCommand.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarnel {

class JournalReader;
class LogFileFollower;

// What a session reads from, so the program reads the machine and tests read what they made.
struct LogSessionEnvironment {
    JournalSource journal;
    std::string journalctl = LogCommand::Journalctl;
    // Reads the journal in this process through the journal library, and runs
    // `journalctl` only where the library cannot serve; false runs the tool always.
    bool journalInProcess = true;
    LogFileRoots fileRoots = LogFileRoots::standard();
    CrashSources crashSources = CrashSources::standard();
    // Where the kernel's core pattern is read: it says whether this system collects crash reports.
    std::filesystem::path corePattern = "/proc/sys/kernel/core_pattern";
    // The latest whole-machine sample, for "read again"; empty when none is known.
    std::function<std::optional<Snapshot>()> latestSnapshot;
    // How batches are scheduled onto the main thread; empty means the main queue's timer.
    DelayedMainPoster schedule;
    // The clock a flood's row rebuilds are paced by; the steady clock when empty.
    std::function<std::chrono::steady_clock::time_point()> steadyNow;
};

// The observable fields of a session; `changed` names the one that changed.
enum class LogSessionField {
    Target, Source, Range, LoadedLevels, Phase, Progress, Counts, DroppedCount, DroppedProblemCount,
    MostlyProblems, Histogram, MatchCounts, Rows, ShownCount, KeptCount, TagLength, ProcessCount,
    ProcessNames, DayStarts, HasPrivate, Crashes, Files, Paused, BacklogCount, LoadedAt, StreamProblem,
    StoppedAt, FileNote, Following, Filter, IsOnScreen,
};

// The model behind one log window: which target, what is shown, what has been read
// and how far reading has come. Lives on the main thread; background work reaches
// it only through the main queue, and every result carries the generation of the
// read it belongs to, so late output of a replaced read is dropped.
class LogSession : public std::enable_shared_from_this<LogSession> {
public:
    struct Stash {
        LogRange range;
        LogLevelSet levels;
        LogEntryList entries;
        int64_t problemCount = 0;
        LevelCounts counts;
        int64_t dropped = 0;
        int64_t droppedProblems = 0;
        std::map<int64_t, LogHistogram::Bar> buckets;
        double bucketWidth = 15;
        LogTime rangeStart = 0;
        std::optional<LogTime> rangeEnd;
        bool hasPrivate = false;
        std::optional<LogTime> loadedAt;
        std::optional<LogTime> stoppedAt; // a stopped read stays marked as stopped
        std::optional<std::string> streamProblem;
    };

    static constexpr size_t EntryCap = 8000;
    static constexpr size_t OrdinaryFloor = 5000;
    static constexpr size_t ProblemFloor = 3000;
    static constexpr size_t TrimSlack = 500;
    static constexpr size_t BacklogLimit = 8000;
    // Rows owed during a flood keep the entries they show alive after the window lets
    // them go; once they hold this many such entries, the next delivery rebuilds them.
    static constexpr size_t RowsLagLimit = EntryCap / 4;
    static constexpr uint64_t TailBytes = 2'000'000;
    static constexpr size_t TailEntries = 5000;

    static std::shared_ptr<LogSession> make(LogTarget target, LogSessionEnvironment environment = {});
    ~LogSession();
    LogSession(const LogSession&) = delete;
    LogSession& operator=(const LogSession&) = delete;

    Signal<LogSessionField> changed;

    // Observable state.
    const LogTarget& target() const { return m_target; }
    const LogSource& source() const { return m_source; }
    LogRange range() const { return m_range; }
    const LogLevelSet& loadedLevels() const { return m_loadedLevels; }
    const LogPhase& phase() const { return m_phase; }
    std::optional<double> progress() const { return m_progress; }
    const LevelCounts& counts() const { return m_counts; }
    int64_t droppedCount() const { return m_droppedCount; }
    int64_t droppedProblemCount() const { return m_droppedProblemCount; }
    bool mostlyProblems() const { return m_mostlyProblems; }
    const LogHistogram& histogram() const { return m_histogram; }
    const std::optional<std::vector<int64_t>>& matchCounts() const { return m_matchCounts; }
    const std::vector<LogRow>& rows() const { return m_rows; }
    int64_t shownCount() const { return m_shownCount; }
    int64_t keptCount() const { return m_keptCount; }
    int64_t tagLength() const { return m_tagLength; }
    int64_t processCount() const { return m_processCount; }
    const std::set<std::string>& processNames() const { return m_processNames; }
    const std::set<int64_t>& dayStarts() const { return m_dayStarts; }
    bool hasPrivate() const { return m_hasPrivate; }
    const std::vector<CrashReport>& crashes() const { return m_crashes; }
    // With no crash report to show, why there may be none: the system collects none (and
    // where a core file went, when one can be seen). Changes with Crashes.
    const std::optional<std::string>& crashNote() const { return m_crashNote; }
    const std::vector<LogFileInfo>& files() const { return m_files; }
    bool paused() const { return m_paused; }
    int64_t backlogCount() const { return m_backlogCount; }
    std::optional<LogTime> loadedAt() const { return m_loadedAt; }
    const std::optional<std::string>& streamProblem() const { return m_streamProblem; }
    std::optional<LogTime> stoppedAt() const { return m_stoppedAt; }
    const std::optional<std::string>& fileNote() const { return m_fileNote; }
    bool following() const { return m_following; }
    const LogFilter& filter() const { return m_filter; }
    bool isOnScreen() const { return m_isOnScreen; }

    // Internal state, readable for the views and tests.
    const LogEntryList& entries() const { return m_entries; }
    int64_t problemCount() const { return m_problemCount; }
    uint64_t generation() const { return m_generation; }
    LogTime rangeStart() const { return m_rangeStart; }
    std::optional<LogTime> rangeEnd() const { return m_rangeEnd; }
    double bucketWidth() const { return m_bucketWidth; }
    const std::optional<Stash>& stash() const { return m_stash; }
    const LogSource& entriesSource() const { return m_entriesSource; }
    bool needsRebuild() const { return m_needsRebuild; }
    bool started() const { return m_started; }
    const LogSessionEnvironment& environment() const { return m_environment; }

    // Setters the views use.
    void setTarget(LogTarget target);
    void setFilter(LogFilter filter);
    void setIsOnScreen(bool visible);

    // Life cycle.
    void start(); // the window's first appearance: file lists, then the first read
    void reload();
    void stop();
    bool showsSystemHistory() const;
    void cancelCommands();
    void selectRange(LogRange range);
    void selectSource(LogSource source);
    Stash makeStash() const;
    void restore(const Stash& stash);
    void resetState();
    void readLevel(LogLevel level);
    void readAgain();
    void setFollowing(bool on);
    void refreshFileLists();
    void storeIsOnScreen(bool visible);

    // Reading the system log.
    void readSystemLog();
    // Reads between two dates instead of the range's span (the probe and exact tests);
    // cleared by an absent value. Takes effect at the next reload.
    void setCustomRange(std::optional<std::pair<LogTime, LogTime>> range) { m_customRange = range; }
    void finishShow(int status, const std::string& errorText, uint64_t generation, bool isLive);
    void streamEnded(int status, const std::string& errorText, uint64_t generation);
    void noteDropped(int64_t total, int64_t problems, uint64_t generation);
    // Some journal files could not be opened for lack of permission: the read is not
    // the whole log, and says so.
    void noteUnreadable(uint64_t generation);

    // Intake, caps and histogram.
    // `flood`: more entries are already waiting, so the rows may be rebuilt later.
    void ingest(std::vector<LogEntry> batch, uint64_t generation, bool flood = false);
    void appendEntries(std::vector<LogEntry> batch);
    void trim(bool force);
    void rebuildHistogram(LogTime upTo);
    void countFileArrivals(const std::vector<LogEntry>& batch);
    void rebuildFileHistogram();
    void updateMatchCounts();
    void tick();

    // Filtering and rows.
    void rebuildRows();
    void togglePause();
    std::vector<LogEntry> shownEntries() const;
    static std::set<int64_t> findDayStarts(const std::vector<LogRow>& rows, LogTime now);

    // Log files.
    void readFile(const std::filesystem::path& file);
    void finishFileRead(uint64_t generation, const std::optional<LogFiles::Tail>& tail, bool follow,
        const std::filesystem::path& file);
    void followFile(const std::filesystem::path& file, uint64_t offset, int64_t firstLine, uint64_t generation);
    void fileEnded(uint64_t generation, bool deleted);

    // Exports.
    std::string exportText(LogEntryView entries, bool header) const;
    std::string exportHeader() const;
    std::string exportJSON(LogEntryView entries) const;

private:
    LogSession(LogTarget target, LogSessionEnvironment environment);

    template <typename T>
    void assign(T& field, T value, LogSessionField which);
    // A batcher whose batches reach intake while the read of `generation` is current.
    std::shared_ptr<LogBatcher> makeBatcher(uint64_t generation);

    LogTarget m_target;
    LogSource m_source = LogSource::system();
    LogRange m_range;
    LogLevelSet m_loadedLevels;
    LogPhase m_phase;
    std::optional<double> m_progress;
    LevelCounts m_counts;
    int64_t m_droppedCount = 0;
    int64_t m_droppedProblemCount = 0;
    bool m_mostlyProblems = false;
    LogHistogram m_histogram;
    std::optional<std::vector<int64_t>> m_matchCounts;
    std::vector<LogRow> m_rows;
    int64_t m_shownCount = 0;
    int64_t m_keptCount = 0;
    int64_t m_tagLength = 0;
    int64_t m_processCount = 0;
    std::set<std::string> m_processNames;
    std::set<int64_t> m_dayStarts;
    bool m_hasPrivate = false;
    std::vector<CrashReport> m_crashes;
    std::optional<std::string> m_crashNote;
    std::vector<LogFileInfo> m_files;
    bool m_paused = false;
    int64_t m_backlogCount = 0;
    std::optional<LogTime> m_loadedAt;
    std::optional<std::string> m_streamProblem;
    std::optional<LogTime> m_stoppedAt;
    std::optional<std::string> m_fileNote;
    bool m_following = true;
    LogFilter m_filter;
    bool m_isOnScreen = true;

    LogEntryList m_entries { EntryCap + TrimSlack };
    std::vector<LogEntry> m_backlog;
    int64_t m_problemCount = 0;
    int64_t m_nextID = 1;
    uint64_t m_generation = 0;
    // Raised by each listing of log files and crash reports: only the latest one's lists are kept.
    uint64_t m_listing = 0;
    std::vector<std::shared_ptr<LogCommand>> m_commands;
    std::vector<std::shared_ptr<JournalReader>> m_readers;
    std::shared_ptr<LogFileFollower> m_follower;
    std::shared_ptr<LogBatcher> m_batcher;
    std::map<int64_t, LogHistogram::Bar> m_buckets;
    // A file's entries counted as they arrive, whatever the window keeps of them: per
    // span of m_fileResolution seconds, which widens as the file's dates spread out.
    std::map<int64_t, LogHistogram::Bar> m_fileArrivals;
    double m_fileResolution = 1;
    std::optional<LogTime> m_fileFirst;
    std::optional<LogTime> m_fileLast;
    // The followed file that was deleted: a reload keeps what it showed until a file takes its name again.
    std::optional<std::filesystem::path> m_deletedFile;
    double m_bucketWidth = 15;
    LogTime m_rangeStart;
    std::optional<LogTime> m_rangeEnd;
    bool m_needsRebuild = false;
    std::chrono::steady_clock::time_point m_rowsBuiltAt {};
    std::chrono::steady_clock::time_point steadyNow() const
    {
        return m_environment.steadyNow ? m_environment.steadyNow() : std::chrono::steady_clock::now();
    }
    size_t m_droppedSinceRows = 0; // entries trimmed from the window since the rows were built
    std::optional<std::vector<LogTime>> m_shownDates;
    bool m_started = false;
    std::optional<Stash> m_stash;
    LogSource m_entriesSource = LogSource::system();
    std::optional<std::pair<LogTime, LogTime>> m_customRange;

    LogSessionEnvironment m_environment;
};

template <typename T>
void LogSession::assign(T& field, T value, LogSessionField which)
{
    // An equal value is stored silently: observers hear only of real changes.
    if (field == value) {
        field = std::move(value);
        return;
    }
    field = std::move(value);
    changed.send(which);
}

} // namespace tarnel
