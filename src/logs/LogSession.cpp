/*
 * Runs the reading of one target's logs: it picks between the system journal, a log file and the
 * crash list, and holds the entries, counts and rows of the current read. start() lists files and
 * begins the first read; changes of range, source, level or following can lead to reload(), which
 * cancels the running read, clears its state and begins another. Background work comes back
 * through postToMain(), where a number taken at its start (m_generation for reads, m_listing for
 * file lists) shows whether the result is still wanted. A finished journal history is stashed
 * while a file is shown.
 */
#include "logs/LogSession.h"

#include "base/MainThread.h"
#include "logs/LogFileFollower.h"
#include "logs/LogQueues.h"
#include "platform/CorePattern.h"
#include "platform/JournalReader.h"

namespace tarnel {

std::shared_ptr<LogSession> LogSession::make(LogTarget target, LogSessionEnvironment environment)
{
    return std::shared_ptr<LogSession>(new LogSession(std::move(target), std::move(environment)));
}

LogSession::LogSession(LogTarget target, LogSessionEnvironment environment)
    : m_target(std::move(target))
    , m_histogram(LogHistogram::empty(logNow()))
    , m_rangeStart(logNow())
    , m_environment(std::move(environment))
{
    // The whole machine starts with 5 minutes of errors and faults; a narrower target gets 15
    // minutes and the levels from Info up. Debug has to be asked for through readLevel().
    const bool wholeMachine = m_target.kind == LogTarget::Kind::System;
    m_range = wholeMachine ? LogRange::Minutes5 : LogRange::Minutes15;
    m_loadedLevels = wholeMachine ? LogLevelSet { LogLevel::Error, LogLevel::Fault }
                                  : LogLevelSet { LogLevel::Info, LogLevel::Default, LogLevel::Error, LogLevel::Fault };
}

LogSession::~LogSession()
{
    // The window stops its session before closing; this is the backstop, so no
    // child process outlives a session that was dropped without a stop.
    for (auto& command : m_commands)
        command->cancel();
    for (auto& reader : m_readers)
        reader->cancel();
    // Cancelled before the follower stops, the same order as in cancelCommands(), so a follower
    // waiting in the batcher can end.
    if (m_batcher)
        m_batcher->cancel();
    if (m_follower)
        m_follower->stop();
}

void LogSession::setTarget(LogTarget target) { assign(m_target, std::move(target), LogSessionField::Target); }

void LogSession::setFilter(LogFilter filter)
{
    // An equal filter is stored but announces nothing and rebuilds no rows.
    if (filter == m_filter) {
        m_filter = std::move(filter);
        return;
    }
    m_filter = std::move(filter);
    changed.send(LogSessionField::Filter);
    rebuildRows();
}

void LogSession::setIsOnScreen(bool visible) { storeIsOnScreen(visible); }

void LogSession::storeIsOnScreen(bool visible)
{
    const bool wasVisible = m_isOnScreen;
    m_isOnScreen = visible;
    if (wasVisible != visible)
        changed.send(LogSessionField::IsOnScreen);
    // Catches up on a rebuild left pending while hidden. It happens on the change from hidden to
    // shown, so a repeated true does not rebuild again.
    if (!wasVisible && visible && m_needsRebuild) {
        rebuildRows();
        rebuildHistogram(logNow());
    }
}

void LogSession::start()
{
    // stop() leaves m_started set, so start() after stop() does nothing; reload() or readAgain()
    // begins a new read.
    if (m_started)
        return;
    m_started = true;
    refreshFileLists();
    reload();
}

void LogSession::reload()
{
    if (m_source.kind == LogSource::Kind::File && m_deletedFile == m_source.file) {
        // Nothing is there to read again: what was shown stays, unless a file has taken its name since.
        const uint64_t g = ++m_generation;
        auto self = shared_from_this();
        runInBackground([self, g, file = m_source.file] {
            std::error_code error;
            const bool there = std::filesystem::exists(file, error);
            postToMain([self, g, there] {
                if (g != self->m_generation || !there)
                    return;
                // Reset before the call: with the mark still set, reload() would come back into
                // this branch and check again without end.
                self->m_deletedFile.reset();
                self->reload();
            });
        });
        return;
    }
    m_generation += 1;
    cancelCommands();
    resetState();
    switch (m_source.kind) {
    case LogSource::Kind::File:
        m_entriesSource = m_source;
        readFile(m_source.file);
        break;
    case LogSource::Kind::System:
        // A new journal read replaces the stashed one. Reading a file leaves the stash in place,
        // so going back to the journal can use it.
        m_stash.reset();
        m_entriesSource = LogSource::system();
        readSystemLog();
        break;
    case LogSource::Kind::Crashes:
        break;
    }
}

void LogSession::stop()
{
    // A history read stopped halfway keeps the entries it has and is closed as a shorter, complete
    // one; a live read or a file just ends.
    const bool readingHistory = m_phase.kind == LogPhase::Kind::Loading && showsSystemHistory();
    m_generation += 1;
    cancelCommands();
    if (readingHistory) {
        m_batcher.reset();
        assign(m_progress, std::optional<double> {}, LogSessionField::Progress);
        // Where the history breaks off: a read from 10:00 whose last entry is from 10:07 stops at
        // 10:07. With no entries, or an undated last one, it is the start of the range.
        std::optional<LogTime> last;
        if (!m_entries.empty() && m_entries.back().date)
            last = m_entries.back().date;
        assign(m_stoppedAt, std::optional<LogTime> { last.value_or(m_rangeStart) }, LogSessionField::StoppedAt);
        assign(m_loadedAt, std::optional<LogTime> { logNow() }, LogSessionField::LoadedAt);
        trim(true);
        rebuildRows();
        rebuildHistogram(logNow());
    }
    // Idle and Failed stay as they are, so stopping does not wipe a failure's message.
    if (m_phase.kind == LogPhase::Kind::Loading || m_phase.kind == LogPhase::Kind::Live)
        assign(m_phase, LogPhase::done(), LogSessionField::Phase);
}

bool LogSession::showsSystemHistory() const
{
    // Asks where the held entries came from, not what is selected: with the crash list open,
    // m_source is Crashes while the entries may still be the journal's.
    return m_entriesSource.kind == LogSource::Kind::System && m_range != LogRange::Live;
}

// Cannot recall results already posted to the main thread. reload(), stop() and selectSource()
// raise m_generation first, so such results carry an old number.
void LogSession::cancelCommands()
{
    for (auto& command : m_commands)
        command->cancel();
    m_commands.clear();
    for (auto& reader : m_readers)
        reader->cancel();
    m_readers.clear();
    // The batcher goes first: a follower in a flood may be waiting in it for this
    // thread to take a delivery, and dropping the follower joins its thread.
    if (m_batcher) {
        m_batcher->cancel();
        m_batcher.reset();
    }
    if (m_follower) {
        m_follower->stop();
        m_follower.reset();
    }
}

void LogSession::selectRange(LogRange range)
{
    if (range == m_range)
        return;
    assign(m_range, range, LogSessionField::Range);
    // With a file shown, the new range is just stored. A stash made for Minutes15 then no longer
    // matches Hour in selectSource(), and going back reads the journal anew.
    if (m_source.kind == LogSource::Kind::System)
        reload();
}

void LogSession::selectSource(LogSource source)
{
    if (source == m_source)
        return;
    const LogSource old = m_source;
    assign(m_source, source, LogSessionField::Source);
    // Opening the crash list leaves the running read, its entries and the filter untouched, so
    // returning to the same source below needs no new read.
    if (source.kind == LogSource::Kind::Crashes)
        return;
    if (old.kind == LogSource::Kind::Crashes && m_entriesSource == source)
        return;
    // Testing m_entriesSource also covers the way from the journal through the crash list to a
    // file. A read still loading is not stashed, but one ended by stop() is Done and goes in with
    // its m_stoppedAt.
    if (m_entriesSource.kind == LogSource::Kind::System && m_phase.kind == LogPhase::Kind::Done
        && m_range != LogRange::Live)
        m_stash = makeStash();
    setFilter(LogFilter {});
    // The stash must have the range and levels wanted now: one made without Debug is passed over
    // once readLevel() has added Debug, and the journal is read again.
    if (source.kind == LogSource::Kind::System && m_stash && m_stash->range == m_range
        && m_stash->levels == m_loadedLevels) {
        m_generation += 1;
        cancelCommands();
        restore(*m_stash);
        m_entriesSource = LogSource::system();
        // Rows and histogram are not in the stash and restore() has cleared them, so they are
        // built again from the entries before the phase becomes Done.
        rebuildRows();
        rebuildHistogram(logNow());
        assign(m_phase, LogPhase::done(), LogSessionField::Phase);
        return;
    }
    reload();
}

LogSession::Stash LogSession::makeStash() const
{
    Stash stash;
    // Range and levels are the key selectSource() compares; the rest is what restore() puts back.
    stash.range = m_range;
    stash.levels = m_loadedLevels;
    stash.entries = m_entries;
    stash.problemCount = m_problemCount;
    stash.counts = m_counts;
    stash.dropped = m_droppedCount;
    stash.droppedProblems = m_droppedProblemCount;
    stash.buckets = m_buckets;
    stash.bucketWidth = m_bucketWidth;
    stash.rangeStart = m_rangeStart;
    stash.rangeEnd = m_rangeEnd;
    stash.hasPrivate = m_hasPrivate;
    stash.loadedAt = m_loadedAt;
    stash.stoppedAt = m_stoppedAt;
    stash.streamProblem = m_streamProblem;
    return stash;
}

void LogSession::restore(const Stash& stash)
{
    // `stash` may be m_stash itself, as in selectSource(), so resetState() must not clear m_stash:
    // that would destroy the values before they are copied below.
    resetState();
    m_entries = stash.entries;
    m_problemCount = stash.problemCount;
    assign(m_counts, stash.counts, LogSessionField::Counts);
    assign(m_droppedCount, stash.dropped, LogSessionField::DroppedCount);
    assign(m_droppedProblemCount, stash.droppedProblems, LogSessionField::DroppedProblemCount);
    m_buckets = stash.buckets;
    m_bucketWidth = stash.bucketWidth;
    m_rangeStart = stash.rangeStart;
    m_rangeEnd = stash.rangeEnd;
    assign(m_hasPrivate, stash.hasPrivate, LogSessionField::HasPrivate);
    assign(m_loadedAt, stash.loadedAt, LogSessionField::LoadedAt);
    assign(m_stoppedAt, stash.stoppedAt, LogSessionField::StoppedAt);
    assign(m_streamProblem, stash.streamProblem, LogSessionField::StreamProblem);
}

void LogSession::resetState()
{
    // Clears what belongs to one read. Target, source, range, levels, filter, phase, following and
    // file lists stay, so reload() can read again by the same choices.
    m_entries.clear();
    m_backlog.clear();
    assign(m_backlogCount, int64_t { 0 }, LogSessionField::BacklogCount);
    m_problemCount = 0;
    assign(m_droppedCount, int64_t { 0 }, LogSessionField::DroppedCount);
    assign(m_droppedProblemCount, int64_t { 0 }, LogSessionField::DroppedProblemCount);
    assign(m_counts, LevelCounts {}, LogSessionField::Counts);
    assign(m_mostlyProblems, false, LogSessionField::MostlyProblems);
    assign(m_hasPrivate, false, LogSessionField::HasPrivate);
    assign(m_paused, false, LogSessionField::Paused);
    assign(m_progress, std::optional<double> {}, LogSessionField::Progress);
    assign(m_streamProblem, std::optional<std::string> {}, LogSessionField::StreamProblem);
    assign(m_stoppedAt, std::optional<LogTime> {}, LogSessionField::StoppedAt);
    assign(m_fileNote, std::optional<std::string> {}, LogSessionField::FileNote);
    assign(m_loadedAt, std::optional<LogTime> {}, LogSessionField::LoadedAt);
    m_shownDates.reset();
    assign(m_matchCounts, std::optional<std::vector<int64_t>> {}, LogSessionField::MatchCounts);
    m_buckets.clear();
    m_fileArrivals.clear();
    m_fileResolution = 1;
    m_fileFirst.reset();
    m_fileLast.reset();
    // Forgotten with the read, so a deleted file picked again after another source is tried afresh
    // rather than taking the early branch of reload().
    m_deletedFile.reset();
    assign(m_rows, std::vector<LogRow> {}, LogSessionField::Rows);
    assign(m_shownCount, int64_t { 0 }, LogSessionField::ShownCount);
    assign(m_keptCount, int64_t { 0 }, LogSessionField::KeptCount);
    assign(m_processCount, int64_t { 0 }, LogSessionField::ProcessCount);
    assign(m_processNames, std::set<std::string> {}, LogSessionField::ProcessNames);
    assign(m_dayStarts, std::set<int64_t> {}, LogSessionField::DayStarts);
    assign(m_histogram, LogHistogram::empty(logNow()), LogSessionField::Histogram);
}

void LogSession::readLevel(LogLevel level)
{
    // The whole machine is held to errors and faults, so a request for Debug, Info or Default is
    // dropped.
    if (m_target.kind == LogTarget::Kind::System && level < LogLevel::Error)
        return;
    if (m_loadedLevels.contains(level))
        return;
    m_loadedLevels.insert(level);
    changed.send(LogSessionField::LoadedLevels);
    // Changed in a copy: setFilter() compares with m_filter, and a level inserted there directly
    // would look like no change and leave the rows as they were.
    LogFilter filter = m_filter;
    filter.levels.insert(level);
    setFilter(std::move(filter));
    reload();
}

void LogSession::readAgain()
{
    // Re-listing is cheap and off the main thread; a new crash or log file shows up
    // whichever view is showing.
    refreshFileLists();
    if (m_source.kind == LogSource::Kind::Crashes)
        return;
    // The target is brought up to date before reload(), so the read selects by the latest sample.
    // Without a snapshot the present target is read again.
    if (m_environment.latestSnapshot) {
        if (auto snapshot = m_environment.latestSnapshot())
            setTarget(m_target.refreshed(*snapshot));
    }
    reload();
}

void LogSession::setFollowing(bool on)
{
    if (on == m_following)
        return;
    assign(m_following, on, LogSessionField::Following);
    // For the journal or the crash list the choice is stored without a new read.
    if (m_source.isFile())
        reload();
}

void LogSession::refreshFileLists()
{
    // Held weakly, so a slow scan does not keep a dropped session alive; its result is then
    // discarded.
    std::weak_ptr<LogSession> weak = weak_from_this();
    // Counted apart from m_generation, because start() and readAgain() go on to reload(), which
    // would otherwise make the listing just begun out of date.
    const uint64_t listing = ++m_listing;
    runInBackground([weak, listing, target = m_target, roots = m_environment.fileRoots,
                        crashSources = m_environment.crashSources, corePattern = m_environment.corePattern] {
        auto crashes = CrashReport::scan(target, 25, 30, crashSources);
        auto files = LogFiles::discover(target, roots);
        std::optional<std::string> note;
        // The note is sought when no crash was found; a core pattern that cannot be read leaves it
        // empty.
        if (crashes.empty() && !corePattern.empty()) {
            if (auto pattern = readCorePattern(corePattern))
                note = crashCollectionNote(*pattern, target.projectPath);
        }
        postToMain([weak, listing, crashes = std::move(crashes), files = std::move(files), note = std::move(note)]() mutable {
            // Listings run side by side; one that ends after a later one is out of date.
            if (auto self = weak.lock(); self && listing == self->m_listing) {
                // The note is announced as a change of Crashes, so a new note is noticed even when
                // the list itself stays empty.
                if (note != self->m_crashNote) {
                    self->m_crashNote = std::move(note);
                    self->changed.send(LogSessionField::Crashes);
                }
                self->assign(self->m_crashes, std::move(crashes), LogSessionField::Crashes);
                self->assign(self->m_files, std::move(files), LogSessionField::Files);
            }
        });
    });
}

} // namespace tarnel
