/*
 * Turns the state of a log session into the words, icons, buttons and level sets that the log view
 * shows. The empty state and the footer work from a LogViewState, which LogViewState::of copies
 * out of the session first, while the chip, activity and count helpers read the session directly.
 * For the chips, readLevels is the base: chipLevels, chipState and chipHelp start from it, and
 * chipClickLevels works out the next filter from the same kind of read and visible sets. Nothing
 * here changes the session or keeps state between calls, and the current time is passed in as an
 * argument.
 */
#include "logs/LogSession.h"

#include "ui/logs/LogStateRules.h"

#include "logs/LogTime.h"
#include "model/Format.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace tarnel {
namespace {

// Idle counts as reading, so a session that has not begun to load gets the spinner and not an
// empty result. The progress display and the Stop button test for Loading itself.
bool isReading(const LogPhase& phase) { return phase.kind == LogPhase::Kind::Idle || phase.kind == LogPhase::Kind::Loading; }
bool isLiveOrDone(const LogPhase& phase) { return phase.kind == LogPhase::Kind::Live || phase.kind == LogPhase::Kind::Done; }

std::string replaceAll(std::string text, const std::string& what, const std::string& with)
{
    // An empty search string matches at every position, so the loop below would never end.
    if (what.empty())
        return text;
    // The search resumes after the inserted text, so a replacement that contains the searched text
    // is not replaced again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::string stem(const std::filesystem::path& file) { return file.stem().string(); }

} // namespace

// The phrases carry no preposition because callers put them in the middle of a sentence: "Nothing
// logged in today", "Looking through the last hour for", "Reading the last 5 minutes".
std::string logRangePhrase(LogRange range)
{
    switch (range) {
    case LogRange::Live:
        return "the last few minutes";
    case LogRange::Minutes5:
        return "the last 5 minutes";
    case LogRange::Minutes15:
        return "the last 15 minutes";
    case LogRange::Hour:
        return "the last hour";
    case LogRange::Today:
        return "today";
    }
    return {};
}

LogViewState LogViewState::of(const LogSession& session)
{
    // A field added to LogViewState has to be copied here too; otherwise it silently keeps its
    // default and the empty state and footer decide from that.
    LogViewState state;
    state.phase = session.phase();
    state.source = session.source();
    state.range = session.range();
    state.target = session.target();
    state.filter = session.filter();
    state.keptCount = session.keptCount();
    state.progress = session.progress();
    state.crashCount = session.crashes().size();
    state.files = session.files();
    state.showsSystemHistory = session.showsSystemHistory();
    state.counts = session.counts();
    state.droppedCount = session.droppedCount();
    state.droppedProblemCount = session.droppedProblemCount();
    state.histogram = session.histogram();
    state.loadedAt = session.loadedAt();
    state.stoppedAt = session.stoppedAt();
    state.fileNote = session.fileNote();
    return state;
}

// Title, explanation, icon and buttons come from separate chains over the same flags. The order of
// the tests is the priority, with reading and failed ahead of everything else, so a new case has
// to be placed in each chain with care or the title and explanation may describe different
// situations.
LogEmptyChoice logEmptyChoice(const LogViewState& session)
{
    using Icon = LogEmptyChoice::Icon;
    using Action = LogEmptyChoice::Action;
    LogEmptyChoice choice;
    const auto& phase = session.phase;
    const bool reading = isReading(phase);
    const bool file = session.source.isFile();
    // An active filter is blamed only if at least one entry was kept. With nothing kept, the
    // filter has hidden nothing and the text describes the source.
    const bool filtered = session.filter.isActive() && session.keptCount >= 1;
    const auto& target = session.target;
    const std::string& name = target.name;
    const std::string phrase = logRangePhrase(session.range);
    const std::string kept = groupedInteger(session.keptCount);
    const bool live = phase.kind == LogPhase::Kind::Live;
    const bool done = phase.kind == LogPhase::Kind::Done;
    const bool failed = phase.kind == LogPhase::Kind::Failed;

    if (reading)
        choice.title = file ? "Reading the file\u2026" : "Reading the log\u2026";
    else if (failed)
        choice.title = "Couldn't read the log";
    else if (filtered)
        choice.title = "Nothing matches";
    else if (file)
        choice.title = "This file is empty";
    else if (live)
        choice.title = "Waiting for new entries";
    else
        choice.title = "Nothing logged in " + phrase;

    // Specific cases stand before general ones: the long ranges before plain reading, a search
    // before other filters, and a project target before live, so a project keeps its dev server
    // explanation while live.
    if (failed)
        choice.explanation = phase.message;
    else if (reading && file)
        choice.explanation = {};
    else if (reading && (session.range == LogRange::Hour || session.range == LogRange::Today))
        choice.explanation = "Looking through " + phrase + " for " + name + ". A long range takes a while: entries appear as they're found.";
    else if (reading)
        choice.explanation = "Looking through " + phrase + " for " + name + ".";
    else if (filtered && !session.filter.search.empty())
        choice.explanation = "Nothing among the " + kept + " entries read mentions \u201c" + session.filter.search + "\u201d.";
    else if (filtered)
        choice.explanation = "None of the " + kept + " entries read pass the filters.";
    else if (file)
        choice.explanation = "New lines will appear here as they're written.";
    else if (target.projectPath)
        choice.explanation = "Dev servers print to the terminal they were started in, which keeps no copy. Only messages sent "
                             "to the system log appear here, and "
            + name + " hasn't sent any."
            + (session.files.empty() ? " A server Tarnel restarts writes its output to a log file of its own."
                                     : " Its log files may have more, the output of servers Tarnel restarted among them.");
    else if (live)
        choice.explanation = "New messages from " + name + " appear here as they're logged.";
    else if (target.kind == LogTarget::Kind::System)
        choice.explanation = "No errors or faults from Linux in this time. That's good news.";
    else
        choice.explanation = name + " didn't write to the system log in this time. Try a longer range, or Live to watch as it happens.";

    if (reading)
        choice.icon = Icon::Spinner;
    else if (failed)
        choice.icon = Icon::Failed;
    else if (live && !session.filter.isActive())
        choice.icon = Icon::Pulse;
    else
        choice.icon = session.filter.isActive() ? Icon::Filtered : Icon::Empty;

    // This tests whether a progress value exists, not its size, so a progress of 0.0 already turns
    // the display on.
    choice.showsProgress = phase.kind == LogPhase::Kind::Loading && session.progress && session.showsSystemHistory;

    // For example, a finished 5-minute read of an app with one crash and no filter offers "1 Crash
    // Report", "Last Hour" and "Live", in that order. A file or the crash list gets no buttons
    // here unless a filter hides its entries.
    auto& buttons = choice.buttons;
    if (failed) {
        buttons.push_back({ Action::TryAgain, "Try Again", "arrow.clockwise", {} });
        buttons.push_back({ Action::OpenTerminal, "Open in Terminal", "terminal", {} });
    } else if (phase.kind == LogPhase::Kind::Loading) {
        // Only the ranges whose explanation warns of a long wait can be stopped. The short ones
        // load without a button.
        if (session.showsSystemHistory && (session.range == LogRange::Hour || session.range == LogRange::Today))
            buttons.push_back({ Action::Stop, "Stop", "stop.fill", {} });
    } else if (isLiveOrDone(phase)) {
        if (filtered) {
            buttons.push_back({ Action::ShowAll, "Show All", "line.3.horizontal.decrease", {} });
        } else if (session.source.kind == LogSource::Kind::System) {
            const auto crashes = static_cast<int64_t>(session.crashCount);
            // The crash button waits until reading is done, so it is not offered while the log is
            // live.
            if (crashes > 0 && done)
                buttons.push_back({ Action::Crashes, crashes == 1 ? "1 Crash Report" : std::to_string(crashes) + " Crash Reports",
                    "exclamationmark.octagon", {} });
            if (target.projectPath) {
                const auto& files = session.files;
                // At most the first three files become buttons, in the order the session lists
                // them.
                for (size_t i = 0; i < files.size() && i < 3; ++i)
                    buttons.push_back({ Action::File, files[i].url.filename().string(), "doc.text", files[i].url });
            }
            // Last Hour is left out when the range already covers an hour or may cover more, as
            // Today does.
            if (done && session.range != LogRange::Hour && session.range != LogRange::Today && target.kind != LogTarget::Kind::System)
                buttons.push_back({ Action::LastHour, "Last Hour", "clock.arrow.circlepath", {} });
            if (done)
                buttons.push_back({ Action::Live, "Live", "dot.radiowaves.left.and.right", {} });
        }
    }
    return choice;
}

// The early returns go from source to phase: a file or the crash list has its own text whatever
// the phase, and only the system log reaches the counts and times below.
std::string logFooterStatus(const LogViewState& session, LogTime now)
{
    const int64_t kept = session.keptCount;
    const auto& source = session.source;
    if (source.isFile()) {
        std::string text = source.file.filename().string() + " \u00b7 " + countedGrouped(kept, "entry", "entries");
        if (session.fileNote)
            text += " \u00b7 " + *session.fileNote;
        return text;
    }
    if (source.kind == LogSource::Kind::Crashes)
        return CrashSourcesText;
    const auto& phase = session.phase;
    // Once entries have been kept, a load in progress falls through and shows the running count.
    if (phase.kind == LogPhase::Kind::Loading && kept == 0)
        return "Reading " + logRangePhrase(session.range) + "\u2026";
    if (phase.kind == LogPhase::Kind::Failed)
        return {};
    // The total comes from the level counts and not from the kept entries, because older entries
    // may have been dropped. With 60,000 counted and 50,000 kept, the text starts with the first
    // number and the dropped part below names the second.
    std::string text = countedGrouped(session.counts.total(), "entry", "entries");
    const auto& histogram = session.histogram;
    if (session.range == LogRange::Live) {
        text += " since " + logMinuteText(histogram.start);
    } else if (!histogram.bars.empty()) {
        const LogTime start = histogram.start;
        // The end is where reading was stopped, else when loading finished, else now while loading
        // still runs.
        const LogTime end = session.stoppedAt.value_or(session.loadedAt.value_or(now));
        // Under ten minutes both ends show seconds, since minutes alone could make them look the
        // same. Exactly 600 seconds already uses minutes.
        const bool seconds = toSeconds(end - start) < 600;
        text += " from " + (seconds ? logTimeText(start) : logMinuteText(start)) + " to " + (seconds ? logTimeText(end) : logMinuteText(end));
        if (session.stoppedAt)
            text += ", where reading was stopped";
    }
    if (session.droppedCount > 0) {
        text += " \u00b7 showing the latest " + groupedInteger(kept);
        // Claimed only when the reader says no error or fault was dropped anywhere
        // (backlog and live pipe included).
        const auto& counts = session.counts;
        if (session.droppedProblemCount == 0 && counts[LogLevel::Error] + counts[LogLevel::Fault] > 0)
            text += ", every error and fault among them";
    }
    return text;
}

// The loaded levels matter only when the entries came from the system log and no file is selected.
// In all other cases every level counts as read, so no chip reports NotRead.
LogLevelSet readLevels(const LogSession& session)
{
    if (session.entriesSource().kind == LogSource::Kind::System && !session.source().isFile())
        return session.loadedLevels();
    return allLogLevelSet();
}

// Levels run from most to least severe, which is the chip order. For the System target a level
// that is not a problem needs to have been read to get a chip; other targets get all five, and an
// unread one then invites a click to read it.
std::vector<LogLevel> chipLevels(const LogSession& session)
{
    const LogLevelSet read = readLevels(session);
    std::vector<LogLevel> levels;
    for (LogLevel level : { LogLevel::Fault, LogLevel::Error, LogLevel::Default, LogLevel::Info, LogLevel::Debug }) {
        if (read.contains(level) || isProblem(level) || session.target().kind != LogTarget::Kind::System)
            levels.push_back(level);
    }
    return levels;
}

LevelChipState chipState(const LogSession& session, LogLevel level)
{
    // NotRead is decided before the filter is asked. The filter may well contain a level that was
    // not read, since chipClickLevels puts those in, and such a chip must not look shown.
    if (!readLevels(session).contains(level))
        return LevelChipState::NotRead;
    return session.filter().levels.contains(level) ? LevelChipState::Shown : LevelChipState::Hidden;
}

std::string chipTitle(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return "Debug";
    case LogLevel::Info:
        return "Info";
    case LogLevel::Default:
        return "Default";
    case LogLevel::Error:
        return "Errors";
    case LogLevel::Fault:
        return "Faults";
    }
    return {};
}

std::string chipHelp(const LogSession& session, LogLevel level)
{
    std::string word = chipTitle(level);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const LogLevelSet read = readLevels(session);
    // Visible is the part of the read levels that the filter lets through. Comparing the filter
    // itself with the read set would fail whenever it also holds unread levels.
    LogLevelSet visible;
    for (LogLevel l : read)
        if (session.filter().levels.contains(l))
            visible.insert(l);
    // The wording has to match what chipClickLevels does: with everything visible a click isolates
    // the level, otherwise it hides or adds it.
    switch (chipState(session, level)) {
    case LevelChipState::Shown:
        return visible == read ? "Show only " + word : "Hide " + word;
    case LevelChipState::Hidden:
        return "Also show " + word;
    case LevelChipState::NotRead:
        if (level == LogLevel::Debug)
            return "Debug messages aren't read unless asked for: they're many, and only developers need them. Click to read them too.";
        return chipTitle(level) + " aren't read yet. Click to read them too.";
    }
    return {};
}

// With Default, Error and Fault read and visible, a click on Error first gives {Error}. Info and
// Debug are then added as unread, so the result is {Debug, Info, Error}. A second click on Error
// would leave nothing visible, and all levels come back.
LogLevelSet chipClickLevels(const LogLevelSet& read, const LogLevelSet& visible, LogLevel level)
{
    LogLevelSet next;
    if (visible == read)
        next = { level };
    else if (visible.contains(level)) {
        next = visible;
        next.erase(level);
    } else {
        next = visible;
        next.insert(level);
    }
    // This check must come before the unread levels are added, because they would make the set
    // non-empty and leave a filter that hides every entry read.
    if (next.empty())
        return allLogLevelSet();
    // Unread levels stay allowed, so their entries are not hidden by this click if they are read
    // later.
    for (LogLevel l : AllLogLevels)
        if (!read.contains(l))
            next.insert(l);
    return next;
}

std::string activitySummaryText(const LogSession& session)
{
    const auto& counts = session.counts();
    const int64_t total = counts.total();
    if (total < 1)
        return "No entries";
    std::string text = countedGrouped(total, "entry", "entries");
    const auto& histogram = session.histogram();
    if (!histogram.bars.empty()) {
        size_t busiest = 0;
        // The strict comparison keeps the earliest bar on a tie. Its time is the start plus width
        // times index, so bar 6 of 10-second bars begins 60 seconds in.
        for (size_t i = 1; i < histogram.bars.size(); ++i)
            if (histogram.bars[i].total > histogram.bars[busiest].total)
                busiest = i;
        text += ", busiest at " + logMinuteText(histogram.start + fromSeconds(histogram.width * static_cast<double>(busiest)));
    }
    const int64_t errors = counts[LogLevel::Error];
    const int64_t faults = counts[LogLevel::Fault];
    // Both counts are named as soon as one is non-zero, as in "0 errors and 1 fault".
    if (errors + faults >= 1)
        text += ", " + countedGrouped(errors, "error", "errors") + " and " + countedGrouped(faults, "fault", "faults");
    return text;
}

// Up to ten minutes the label has seconds, up to 36 hours (129,600 s) hours and minutes, and
// beyond that a date as well, since a clock time alone would no longer tell the days apart.
std::string axisLabel(double spanSeconds, LogTime date)
{
    if (spanSeconds <= 600)
        return logTimeText(date);
    if (spanSeconds <= 129'600)
        return logMinuteText(date);
    // An "a" in the locale's short time format marks a 12-hour clock with AM/PM. LogTime is in
    // microseconds, hence the division to milliseconds.
    return QLocale().toString(QDateTime::fromMSecsSinceEpoch(date / 1000), QStringLiteral("MMM d, ") + (QLocale().timeFormat(QLocale::ShortFormat).contains(QLatin1Char('a'), Qt::CaseInsensitive) ? QStringLiteral("h:mm ap") : QStringLiteral("HH:mm"))).toStdString();
}

bool axisEndsNow(const LogSession& session, LogTime end, LogTime now)
{
    if (session.source().kind != LogSource::Kind::System)
        return false;
    const double distance = std::abs(toSeconds(end - now));
    // The tolerance is one and a half bars but at least a minute, on either side of now: 10-second
    // bars allow 60 s, 120-second bars allow 180 s.
    return distance < std::max(1.5 * session.histogram().width, 60.0);
}

std::string resumeTitle(int64_t backlog) { return backlog > 0 ? "Resume (" + groupedInteger(backlog) + " new)" : "Resume"; }

// With width 200 and a label of 40, x = 5 gives 20 and x = 195 gives 180. If the label is wider
// than the space, both bounds become half the label, so it starts at 0 and runs over on the right.
double clampToWidth(double width, double x, double labelWidth)
{
    const double half = labelWidth / 2;
    return std::min(std::max(x, half), std::max(width - half, half));
}

std::string filterCountText(const LogSession& session)
{
    const int64_t kept = session.keptCount();
    // The noun follows the kept count, which stands next to it: "0 of 1 entry".
    const char* noun = kept == 1 ? "entry" : "entries";
    if (!session.filter().isActive())
        return groupedInteger(kept) + " " + noun;
    return groupedInteger(session.shownCount()) + " of " + groupedInteger(kept) + " " + noun;
}

std::string hiddenSubsystemTokenText(const std::string& name) { return "Hiding " + name; }

// A modification time ahead of now gives a negative age and also reads "Just now".
std::string sourceAgeText(LogTime modified, LogTime now)
{
    const double age = toSeconds(now - modified);
    return age < 60 ? "Just now" : durationText(age) + " ago";
}

std::string sourceFileHelp(const LogFileInfo& file, const std::filesystem::path& home, LogTime now)
{
    std::string age = sourceAgeText(file.modified, now);
    // The age stands mid-sentence here, so "Just now" becomes "just now".
    std::transform(age.begin(), age.end(), age.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return replaceAll(file.url.string(), home.string(), "~") + " \u00b7 " + bytesText(static_cast<double>(file.size), true)
        + " \u00b7 changed " + age;
}

// A selected file's name takes the place of the count, so the menu shows what is open. Without
// one, the count reads "3 log files" when no tab is inline and "3 more" when it follows tabs.
std::string sourceMoreLabel(const std::vector<LogFileInfo>& overflow, const std::optional<LogFileInfo>& selected, bool noInline)
{
    if (selected)
        return selected->url.filename().string();
    const auto count = static_cast<int64_t>(overflow.size());
    if (noInline)
        return groupedInteger(count) + " log file" + (count == 1 ? "" : "s");
    return std::to_string(count) + " more";
}

std::string proposedSaveName(const LogSession& session, LogTime now)
{
    const std::string stamp = logFileStampText(now);
    std::string name = session.source().isFile() ? stem(session.source().file) + " " + stamp : session.target().name + " log " + stamp;
    // Without the unsigned cast, the bytes of non-ASCII letters would be negative where char is
    // signed, compare below 0x20 and turn into dashes. A target named "a/b" gives a name starting
    // with "a-b log".
    for (char& c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20)
            c = '-';
    return name + ".txt";
}

std::string copiedToastText(int64_t count, bool grouped)
{
    if (count == 1)
        return "Entry copied";
    return (grouped ? groupedInteger(count) : std::to_string(count)) + " entries copied";
}

} // namespace tarnel
