/*
 * Takes in batches of entries, keeps the window within its caps and counts entries into histogram
 * bars. A batch is checked against the current generation, numbered and counted, then goes to the
 * window, or to the backlog while paused; trimming and the rebuilding of rows and bars follow.
 * System log entries are counted in buckets of the bar width, whereas a file's entries go into
 * finer keys that widen as needed, because its span is not known beforehand. Both counts are taken
 * on arrival, so trimming the window does not lower the bars.
 */
#include "logs/LogSession.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

void LogSession::ingest(std::vector<LogEntry> batch, uint64_t generation, bool flood)
{
    if (generation != m_generation || batch.empty())
        return;
    // Counted before this delivery's own trim: rows owed by a flood outlive one trim whole.
    const bool rowsLag = m_droppedSinceRows >= RowsLagLimit;
    const bool isSystem = m_entriesSource.kind == LogSource::Kind::System;
    // A journal can hold entries stamped anywhere (a clock set to 1969 or 9999); a
    // read of a range shows only what lies inside it, widened to its outer bars.
    if (isSystem && m_rangeEnd) {
        // Rounds outwards to whole bars: with 60-second bars, a range from 130 to 250 seconds
        // accepts 120 to 300. Entries without a date are kept.
        const LogTime first = fromSeconds(std::floor(toSeconds(m_rangeStart) / m_bucketWidth) * m_bucketWidth);
        const LogTime last = fromSeconds(std::ceil(toSeconds(*m_rangeEnd) / m_bucketWidth) * m_bucketWidth);
        std::erase_if(batch, [&](const LogEntry& e) { return e.date && (*e.date < first || *e.date > last); });
        if (batch.empty())
            return;
    }
    LevelCounts counts = m_counts;
    bool hasPrivate = m_hasPrivate;
    for (auto& entry : batch) {
        // Numbers are handed out on arrival, before the paused check, so they keep rising across
        // the window and the backlog.
        entry.id = m_nextID++;
        counts[entry.level] += 1;
        if (isSystem && entry.date) {
            const auto index = static_cast<int64_t>(std::floor(toSeconds(*entry.date) / m_bucketWidth));
            auto& bar = m_buckets[index];
            bar.total += 1;
            if (entry.level == LogLevel::Error)
                bar.errors += 1;
            if (entry.level == LogLevel::Fault)
                bar.faults += 1;
        }
        if (!hasPrivate && entry.message.find("<private>") != std::string::npos)
            hasPrivate = true;
    }
    assign(m_counts, counts, LogSessionField::Counts);
    assign(m_hasPrivate, hasPrivate, LogSessionField::HasPrivate);
    if (!isSystem) {
        countFileArrivals(batch);
        rebuildFileHistogram();
    }

    // Read now, because the batch is moved away below.
    std::optional<LogTime> lastDate = batch.back().date;
    if (m_paused) {
        m_backlog.insert(m_backlog.end(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
        // The backlog drops its oldest entries first: 7,900 held plus 300 new makes 8,200, so the
        // first 200 go. They stay in the level counts, which cover what was read and not what is
        // kept.
        if (m_backlog.size() > BacklogLimit) {
            const size_t excess = m_backlog.size() - BacklogLimit;
            // Problems dropped here count as dropped problems too, so the window never
            // claims to hold every error and fault of the read when it does not.
            const auto problems = std::count_if(m_backlog.begin(), m_backlog.begin() + static_cast<std::ptrdiff_t>(excess),
                [](const LogEntry& e) { return isProblem(e.level); });
            m_backlog.erase(m_backlog.begin(), m_backlog.begin() + static_cast<std::ptrdiff_t>(excess));
            assign(m_droppedCount, m_droppedCount + static_cast<int64_t>(excess), LogSessionField::DroppedCount);
            assign(m_droppedProblemCount, m_droppedProblemCount + static_cast<int64_t>(problems),
                LogSessionField::DroppedProblemCount);
        }
        assign(m_backlogCount, static_cast<int64_t>(m_backlog.size()), LogSessionField::BacklogCount);
    } else {
        appendEntries(std::move(batch));
    }

    if (m_phase.kind == LogPhase::Kind::Loading && showsSystemHistory() && lastDate && m_rangeEnd) {
        const double elapsed = toSeconds(*lastDate - m_rangeStart);
        const double span = toSeconds(*m_rangeEnd - m_rangeStart);
        // Progress is how far the newest delivered date lies into the range: 900 seconds into
        // 3,600 is 0.25. A span under a second is not divided by, as it may be zero.
        double value = span < 1 ? elapsed : elapsed / span;
        value = std::clamp(value, 0.0, 1.0);
        assign(m_progress, std::optional<double> { value }, LogSessionField::Progress);
    }
    // Without force, so a window sitting at its cap is not gone through again for every small
    // batch.
    trim(false);
    // Rebuilding the rows goes over the whole window; in a flood the batches come far
    // faster than anyone can read them, so the rows follow a few times a second and
    // the delivery that surely comes after catches up. Rows that already hold many
    // entries the window let go are rebuilt sooner, so that they free them.
    const bool recentlyBuilt = steadyNow() - m_rowsBuiltAt
        < std::chrono::milliseconds(static_cast<int64_t>(LogBatcher::Interval * 1000));
    // The flag records that rows are owed. For the system log the bars wait as well, although the
    // buckets behind them are already up to date.
    if (!m_isOnScreen || (flood && recentlyBuilt && !rowsLag)) {
        m_needsRebuild = true;
        return;
    }
    // While paused the rows stand still, but the histogram goes on showing what arrives.
    if (!m_paused)
        rebuildRows();
    rebuildHistogram(logNow());
}

void LogSession::appendEntries(std::vector<LogEntry> batch)
{
    // Counted before the move empties the batch. This total must match the list exactly: trim
    // subtracts it from the list's size, and a total too high would wrap around.
    const auto problems = std::count_if(batch.begin(), batch.end(), [](const LogEntry& e) { return isProblem(e.level); });
    m_problemCount += problems;
    m_entries.append(std::move(batch));
}

// Ordinary entries and problems share one window, and each kind may use room the other leaves,
// down to its own floor. With 1,000 problems and 8,000 ordinary entries the ordinary cap is 7,000,
// so 1,000 ordinary entries go and 8,000 remain. With plenty of both, 5,000 ordinary entries and
// 3,000 problems are kept, so a flood of one kind cannot push out the other.
void LogSession::trim(bool force)
{
    const auto P = static_cast<size_t>(m_problemCount);
    const size_t O = m_entries.size() - P;
    const size_t ordinaryCap = std::max(EntryCap - std::min(P, ProblemFloor), OrdinaryFloor);
    const size_t problemCap = std::max(EntryCap - std::min(O, OrdinaryFloor), ProblemFloor);
    // An unforced trim waits until a kind is more than 500 over its cap, then cuts right down to
    // the caps, making the work rare.
    const size_t slack = force ? 0 : TrimSlack;
    if (O <= ordinaryCap + slack && P <= problemCap + slack)
        return;
    size_t dropOrdinary = O > ordinaryCap ? O - ordinaryCap : 0;
    size_t dropProblems = P > problemCap ? P - problemCap : 0;
    if (dropOrdinary == 0 && dropProblems == 0)
        return;
    assign(m_droppedCount, m_droppedCount + static_cast<int64_t>(dropOrdinary + dropProblems), LogSessionField::DroppedCount);
    assign(m_droppedProblemCount, m_droppedProblemCount + static_cast<int64_t>(dropProblems),
        LogSessionField::DroppedProblemCount);
    m_problemCount -= static_cast<int64_t>(dropProblems);
    m_droppedSinceRows += dropOrdinary + dropProblems;
    // Each kind uses up its own quota, so the first entries visited go and later ones stay. The
    // test changes its counters and must be asked once per entry, in list order.
    m_entries.eraseIf([&](const LogEntry& e) {
        size_t& left = isProblem(e.level) ? dropProblems : dropOrdinary;
        if (left == 0)
            return false;
        --left;
        return true;
    });
}

void LogSession::rebuildHistogram(LogTime upTo)
{
    if (m_entriesSource.kind != LogSource::Kind::System)
        return;
    const LogTime end = m_rangeEnd.value_or(upTo);
    const bool live = !m_rangeEnd.has_value();
    // A live view covers the last five minutes up to now; a fixed range shows its whole span.
    const LogTime start = live ? end - 300 * MicrosPerSecond : m_rangeStart;
    const double w = m_bucketWidth;
    const auto first = static_cast<int64_t>(std::floor(toSeconds(start) / w));
    // An end exactly on a bar's edge opens no further bar: with 15-second bars, 600 to 900 seconds
    // gives keys 40 to 59, which is 20 bars. The lower bound leaves at least one bar for an empty
    // span.
    const auto last = std::max(static_cast<int64_t>(std::ceil(toSeconds(end) / w)) - 1, first);
    LogHistogram histogram;
    histogram.start = fromSeconds(static_cast<double>(first) * w);
    histogram.width = w;
    histogram.bars.reserve(static_cast<size_t>(last - first + 1));
    for (int64_t i = first; i <= last; ++i) {
        auto it = m_buckets.find(i);
        histogram.bars.push_back(it == m_buckets.end() ? LogHistogram::Bar {} : it->second);
    }
    const size_t barCount = histogram.bars.size();
    if (!(histogram == m_histogram)) {
        m_histogram = std::move(histogram);
        changed.send(LogSessionField::Histogram);
        // Match counts are indexed by bar, so they must be redone whenever the bars move.
        updateMatchCounts();
    }
    // Live buckets would pile up for as long as the window is open. Waiting for twice the shown
    // number avoids erasing on every call.
    if (live && m_buckets.size() > 2 * barCount)
        m_buckets.erase(m_buckets.begin(), m_buckets.lower_bound(first));
}

void LogSession::countFileArrivals(const std::vector<LogEntry>& batch)
{
    // Each step divides every bar width the histogram picks once the file spans enough
    // keys to need it, so a bar always sums whole keys.
    static constexpr double Resolutions[] = { 1, 5, 60, 3600, 86400 };
    static constexpr size_t KeyLimit = 20000;
    for (const auto& e : batch) {
        if (!e.date)
            continue;
        m_fileFirst = std::min(m_fileFirst.value_or(*e.date), *e.date);
        m_fileLast = std::max(m_fileLast.value_or(*e.date), *e.date);
        // Floor, not a plain cast, because dates before the epoch are negative and a cast would
        // round them towards zero, into the wrong key.
        auto& bar = m_fileArrivals[static_cast<int64_t>(std::floor(toSeconds(*e.date) / m_fileResolution))];
        bar.total += 1;
        if (e.level == LogLevel::Fault)
            bar.faults += 1;
        else if (e.level == LogLevel::Error)
            bar.errors += 1;
    }
    // Widening may merge few keys when they lie far apart, so it repeats until the limit holds.
    // Past a day the width doubles each time.
    while (m_fileArrivals.size() > KeyLimit) {
        const auto next = std::find_if(std::begin(Resolutions), std::end(Resolutions), [&](double r) { return r > m_fileResolution; });
        const double wider = next == std::end(Resolutions) ? m_fileResolution * 2 : *next;
        const auto factor = static_cast<int64_t>(wider / m_fileResolution);
        std::map<int64_t, LogHistogram::Bar> merged;
        for (const auto& [key, bar] : m_fileArrivals) {
            // From 1 to 5 seconds the factor is 5, so keys 60 to 64 all add into key 12. Floor
            // keeps this right for negative keys: -3 goes to -1, not 0.
            auto& into = merged[static_cast<int64_t>(std::floor(static_cast<double>(key) / static_cast<double>(factor)))];
            into.total += bar.total;
            into.errors += bar.errors;
            into.faults += bar.faults;
        }
        m_fileArrivals = std::move(merged);
        m_fileResolution = wider;
    }
}

void LogSession::rebuildFileHistogram()
{
    // No dated entry has arrived, so there is no span to draw.
    if (!m_fileFirst) {
        assign(m_histogram, LogHistogram::empty(logNow()), LogSessionField::Histogram);
        updateMatchCounts();
        return;
    }
    const double span = std::max(toSeconds(*m_fileLast - *m_fileFirst), 1.0);
    // A bar cannot be narrower than a key, since a key's count can no longer be split.
    const double w = std::max(logBucketWidth(span), m_fileResolution);
    const auto i0 = static_cast<int64_t>(std::floor(toSeconds(*m_fileFirst) / w));
    const auto i1 = static_cast<int64_t>(std::floor(toSeconds(*m_fileLast) / w));
    LogHistogram histogram;
    histogram.bars.assign(static_cast<size_t>(i1 - i0 + 1), {});
    for (const auto& [key, arrived] : m_fileArrivals) {
        // A key is placed by the time at which it starts: at 60 seconds per key and 300 per bar,
        // key 7 starts at 420 and falls into bar 1, counted from the epoch. Subtracting i0 makes
        // that an index into the list.
        const auto index = static_cast<int64_t>(std::floor(static_cast<double>(key) * m_fileResolution / w)) - i0;
        if (index < 0 || index >= static_cast<int64_t>(histogram.bars.size()))
            continue;
        auto& bar = histogram.bars[static_cast<size_t>(index)];
        bar.total += arrived.total;
        bar.errors += arrived.errors;
        bar.faults += arrived.faults;
    }
    histogram.start = fromSeconds(static_cast<double>(i0) * w);
    histogram.width = w;
    histogram.last = m_fileLast;
    assign(m_histogram, std::move(histogram), LogSessionField::Histogram);
    updateMatchCounts();
}

// Counts the shown dates per histogram bar. The result is absent, rather than a row of zeros, when
// there are no shown dates to count or no bars to count into. Dates outside the bars are skipped.
void LogSession::updateMatchCounts()
{
    std::optional<std::vector<int64_t>> counts;
    if (m_shownDates && !m_histogram.bars.empty() && m_histogram.width > 0) {
        std::vector<int64_t> values(m_histogram.bars.size(), 0);
        for (LogTime date : *m_shownDates) {
            const double offset = toSeconds(date - m_histogram.start) / m_histogram.width;
            const auto index = static_cast<int64_t>(std::floor(offset));
            if (index >= 0 && index < static_cast<int64_t>(values.size()))
                values[static_cast<size_t>(index)] += 1;
        }
        counts = std::move(values);
    }
    assign(m_matchCounts, std::move(counts), LogSessionField::MatchCounts);
}

// Moves the live histogram along with the clock, so old bars slide out even when no entries
// arrive. Fixed ranges and files do not depend on the present time, and an off-screen window is
// left alone.
void LogSession::tick()
{
    if (m_range == LogRange::Live && m_entriesSource.kind == LogSource::Kind::System
        && m_phase.kind == LogPhase::Kind::Live && m_isOnScreen)
        rebuildHistogram(logNow());
}

} // namespace tarnel
