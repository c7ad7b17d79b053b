/*
 * Turns a session's kept entries into the rows the log shows. rebuildRows filters m_entries into
 * one list, cuts that list into runs of neighbouring like entries, and derives the counts, tag
 * length, day starts and process names that go with them. Its results describe the entries as they
 * were at that call, so whatever changes m_entries or m_filter has to rebuild afterwards, as
 * togglePause does. shownEntries reads the finished rows back.
 */
#include "logs/LogSession.h"

#include "logs/TextFold.h"
#include "logs/Utf8.h"

#include <algorithm>

namespace tarnel {
namespace {

// Length of a Unicode space separator or tab at `i` (0 when there is none).
size_t spaceAt(std::string_view s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t')
        return 1;
    auto rest = s.substr(i);
    for (std::string_view space : { "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
             "\u2006", "\u2007", "\u2008", "\u2009", "\u200a", "\u202f", "\u205f", "\u3000" }) {
        if (rest.starts_with(space))
            return space.size();
    }
    return 0;
}

// Looks for a space at the end by trying tails of two and three bytes, the UTF-8 lengths of the
// separators spaceAt knows. spaceAt must report exactly the tail's length, so the cut never leaves
// part of a character behind. `length` is set only when the result is true.
bool endsWithSpace(std::string_view s, size_t& length)
{
    if (s.empty())
        return false;
    if (s.back() == ' ' || s.back() == '\t') {
        length = 1;
        return true;
    }
    for (size_t n = 2; n <= 3 && n <= s.size(); ++n) {
        if (spaceAt(s, s.size() - n) == n) {
            length = n;
            return true;
        }
    }
    return false;
}

// The result is a view into `s`, so the string behind it has to outlive it.
std::string_view trimSpaces(std::string_view s)
{
    size_t n = 0;
    while (!s.empty() && (n = spaceAt(s, 0)) > 0)
        s.remove_prefix(n);
    while (endsWithSpace(s, n))
        s.remove_suffix(n);
    return s;
}

// The bytes tag() puts between a subsystem and a category: " \u00b7 ".
constexpr size_t TagSeparatorBytes = 4;

// Decides which neighbours share a row. Messages and pids may differ: the first is recorded in the
// row's last field, the second is not looked at.
bool alike(const LogEntry& a, const LogEntry& b)
{
    return a.shape == b.shape && a.level == b.level && a.subsystem == b.subsystem && a.category == b.category
        && a.process == b.process;
}

} // namespace

void LogSession::rebuildRows()
{
    m_needsRebuild = false;
    m_rowsBuiltAt = steadyNow();
    m_droppedSinceRows = 0;
    // A search of nothing but spaces trims to an empty needle, which lets every entry through the
    // text test below. Folding the needle once here saves doing it per entry.
    const std::string_view q = trimSpaces(m_filter.search);
    const std::string needle = foldForSearch(q);

    auto shown = std::make_shared<std::vector<SharedLogEntry>>();
    shown->reserve(m_entries.size());
    size_t problems = 0;
    for (const auto& kept : m_entries.items()) {
        const LogEntry& entry = *kept;
        if (!m_filter.levels.contains(entry.level))
            continue;
        if (m_filter.process && entry.process != *m_filter.process)
            continue;
        if (!m_filter.hiddenSubsystems.empty() && m_filter.hiddenSubsystems.contains(entry.subsystem))
            continue;
        if (!needle.empty() && !containsFolded(entry.message, needle) && !containsFolded(entry.subsystem, needle)
            && !containsFolded(entry.category, needle) && !containsFolded(entry.process, needle))
            continue;
        if (isProblem(entry.level))
            ++problems;
        shown->push_back(kept);
    }
    // True only when problems are more than half of what is shown: 3 of 5 gives 5 < 6, while 3 of
    // 6 gives 6 < 6 and stays false, as does an empty list.
    assign(m_mostlyProblems, shown->size() < 2 * problems, LogSessionField::MostlyProblems);

    // Each row holds this pointer and a half-open range [i, j) of the list, so a row copied
    // elsewhere stays valid after the next rebuild makes a new list. Entries A A B give the rows
    // [0, 2) and [2, 3).
    std::shared_ptr<const std::vector<SharedLogEntry>> shared = shown;
    std::vector<LogRow> rows;
    for (size_t i = 0; i < shared->size();) {
        const LogEntry& first = *(*shared)[i];
        size_t j = i + 1;
        bool varied = false;
        while (j < shared->size() && alike(*(*shared)[j], first)) {
            if (!varied && (*shared)[j]->message != first.message)
                varied = true;
            ++j;
        }
        rows.push_back(LogRow { first.id, shared, i, j, varied });
        i = j;
    }
    assign(m_rows, std::move(rows), LogSessionField::Rows);
    assign(m_shownCount, static_cast<int64_t>(shared->size()), LogSessionField::ShownCount);
    assign(m_keptCount, static_cast<int64_t>(m_entries.size()), LogSessionField::KeptCount);

    int64_t tagLength = 0;
    for (const auto& row : m_rows) {
        // Past 33 the search stops, so the stored value then says that a long tag exists, not how
        // long the longest is.
        if (tagLength > 33)
            break;
        // A tag has at most its parts' bytes and a separator's: most rows repeat the
        // tag of the row before and cannot be longer than what was found.
        const LogEntry& first = row.first();
        const size_t most = first.subsystem.size() + (first.category.empty() ? 0 : TagSeparatorBytes + first.category.size());
        if (static_cast<int64_t>(most) <= tagLength)
            continue;
        tagLength = std::max(tagLength, static_cast<int64_t>(utf8Length(first.tag())));
    }
    assign(m_tagLength, tagLength, LogSessionField::TagLength);
    assign(m_dayStarts, findDayStarts(m_rows, logNow()), LogSessionField::DayStarts);

    std::set<std::string> names;
    std::set<int32_t> pids;
    const std::string* lastName = nullptr;
    for (const auto& entry : m_entries) {
        if (names.size() >= 48)
            break;
        // Counted before the name check, since processes of one name can have different pids. The
        // set stops at two, so m_processCount tells none, one and several apart and is no full
        // count.
        if (pids.size() < 2)
            pids.insert(entry.pid);
        // Runs of one process are the rule: look each run up once.
        if (lastName && *lastName == entry.process)
            continue;
        names.insert(entry.process);
        lastName = &entry.process;
    }
    assign(m_processCount, static_cast<int64_t>(pids.size()), LogSessionField::ProcessCount);
    assign(m_processNames, std::move(names), LogSessionField::ProcessNames);

    // An empty list means that the filter left no dated entry, a reset one that no filter is
    // active.
    if (m_filter.isActive()) {
        std::vector<LogTime> dates;
        dates.reserve(shared->size());
        for (const auto& entry : *shared) {
            if (entry->date)
                dates.push_back(*entry->date);
        }
        m_shownDates = std::move(dates);
    } else {
        m_shownDates.reset();
    }
    updateMatchCounts();
}

// Pausing only sets the flag. Resuming moves the backlog into the entries, trims, and only then
// rebuilds, so the rows never show entries that the trim drops.
void LogSession::togglePause()
{
    assign(m_paused, !m_paused, LogSessionField::Paused);
    if (m_paused)
        return;
    appendEntries(std::move(m_backlog));
    m_backlog.clear();
    assign(m_backlogCount, int64_t { 0 }, LogSessionField::BacklogCount);
    trim(false);
    rebuildRows();
}

std::vector<LogEntry> LogSession::shownEntries() const
{
    std::vector<LogEntry> out;
    for (const auto& row : m_rows) {
        auto run = row.entries();
        out.insert(out.end(), run.begin(), run.end());
    }
    return out;
}

// Marks the first row of each local day by its id. Rows at Monday 23:50, Tuesday 00:10 and Tuesday
// 09:00 mark the first two: `next` is Tuesday's midnight after the first and Wednesday's after the
// second. Only a row's first entry counts, so a row that runs past midnight is not marked for the
// new day.
std::set<int64_t> LogSession::findDayStarts(const std::vector<LogRow>& rows, LogTime now)
{
    std::set<int64_t> result;
    LogTime next = DistantPast;
    for (const auto& row : rows) {
        const auto& date = row.first().date;
        if (!date)
            continue;
        if (*date >= next) {
            result.insert(row.id);
            next = startOfNextLocalDay(*date);
        }
    }
    // When all the dated rows fall within today, the one mark would say nothing new and is
    // dropped. A single earlier day keeps its mark.
    if (result.size() == 1 && !rows.empty() && rows.front().first().date
        && sameLocalDay(*rows.front().first().date, now))
        result.clear();
    return result;
}

} // namespace tarnel
