/*
 * Formats log entries and rows of repeated entries for display: times, ages, process names,
 * message previews, search matches, detail fields and level colours. LogRowLayout::forSession
 * works out from the session what its rows have in common, and the label and detail functions take
 * that layout so they agree on names and columns. LogTime counts microseconds, and localDate turns
 * it into local time for the clock and day texts. Long text is cut by code points through
 * prefixBytes, which keeps multi-byte characters whole. Functions that describe an age or a day
 * take the current time as an argument and keep no state.
 */
#include "logs/LogSession.h"

#include "ui/logs/LogTextRules.h"

#include "base/Utf8.h"

#include "logs/LogTime.h"
#include "logs/Utf8.h"
#include "logs/TextFold.h"
#include "model/Format.h"
#include "ui/kit/Palette.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace tarnel {
namespace {

size_t characterCount(std::string_view text)
{
    // Code points stand in for grapheme clusters: names are short and rarely combine.
    return utf8Length(text);
}

// Gives the length of a UTF-8 sequence from its first byte. A stray continuation byte or an
// invalid lead counts as 1, so loops that step by this value always move forward.
size_t utf8Length(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// The byte offset just past the first `characters` code points.
size_t prefixBytes(std::string_view text, size_t characters)
{
    size_t at = 0;
    for (size_t n = 0; n < characters && at < text.size(); ++n)
        at += utf8Length(static_cast<unsigned char>(text[at]));
    // A sequence cut short at the end of the text can claim more bytes than are left, so the
    // offset is held to the size.
    return std::min(at, text.size());
}

// Microseconds become the milliseconds Qt expects, and the result is in the system's time zone.
QDateTime localDate(LogTime date) { return QDateTime::fromMSecsSinceEpoch(date / 1000); }

// The C locale keeps digits and layout the same whatever language the user has set, which suits
// aligned time columns and file names.
QString fixedPattern(LogTime date, const char* pattern) { return QLocale::c().toString(localDate(date), QString::fromLatin1(pattern)); }


std::string hex(uint64_t value)
{
    // The longest result is "0x", 16 digits and the terminator, 19 bytes in all.
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, value);
    return buffer;
}

double runSpan(const LogRow& row, LogTime now)
{
    // A missing date is taken as now, so a run without dates spans 0 seconds and reads "within a
    // second".
    const LogTime first = row.first().date.value_or(now);
    const LogTime last = row.last().date.value_or(now);
    return toSeconds(last - first);
}

} // namespace

LogRowLayout LogRowLayout::forSession(const LogSession& session)
{
    LogRowLayout layout;
    const auto& target = session.target();
    layout.showsProcess = session.processCount() > 1;
    // An app target lends its own name; other targets use their owner's name, which may be absent.
    // Process names are shortened against it.
    layout.appName = target.kind == LogTarget::Kind::App ? std::optional<std::string>(target.name) : target.ownerName;
    const std::vector<std::string> names(session.processNames().begin(), session.processNames().end());
    // The column is sized by the longest name after shortening, so the same appName must be used
    // here and when a row is drawn.
    for (int length : processNameLengths(names, layout.appName))
        layout.processLength = std::max(layout.processLength, length);
    layout.tagLength = static_cast<int>(session.tagLength());
    layout.tintsProblems = !session.mostlyProblems();
    layout.isFile = session.source().isFile();
    return layout;
}

std::string levelName(LogLevel level) { return std::string(logLevelTitle(level)); }

// With the app "Editor", the process "Editor Helper" becomes "Helper". "EditorX" stays whole
// because a space must follow the app name, and "Editor" itself stays whole so the result is not
// empty.
std::string shortProcessName(const std::string& process, const std::optional<std::string>& appName)
{
    if (appName && *appName != process && process.size() > appName->size() && process.compare(0, appName->size(), *appName) == 0
        && process[appName->size()] == ' ')
        return process.substr(appName->size() + 1);
    return process;
}

std::vector<int> processNameLengths(const std::vector<std::string>& names, const std::optional<std::string>& owner)
{
    std::vector<int> lengths;
    lengths.reserve(names.size());
    for (const auto& name : names)
        lengths.push_back(static_cast<int>(characterCount(shortProcessName(name, owner))));
    return lengths;
}

// Days are compared as local calendar dates, not as 24-hour spans: at 00:10, an entry from 23:50
// is already "Yesterday".
std::string dayLabel(LogTime date, LogTime now)
{
    const QDate day = localDate(date).date();
    const QDate today = localDate(now).date();
    if (day == today)
        return "Today";
    if (day == today.addDays(-1))
        return "Yesterday";
    return QLocale().toString(day, QStringLiteral("dddd, MMMM d")).toStdString();
}

// A date slightly ahead of now gives a negative age and reads "just now". Seconds are cut, not
// rounded, so 59.9 gives "59 seconds ago" and never "60 seconds ago".
std::string relativeAgeText(LogTime date, LogTime now)
{
    const double age = toSeconds(now - date);
    if (age < 5)
        return "just now";
    if (age < 60)
        return std::to_string(static_cast<int64_t>(age)) + " seconds ago";
    return durationText(age) + " ago";
}

std::string microsecondTimeText(LogTime date)
{
    // Rounding the division down keeps the remainder at zero or above even for times before 1970.
    // A time of 1,500,042 has one full second and gives ".500042".
    const int64_t micro = std::clamp<int64_t>(date - floorDiv(date, MicrosPerSecond) * MicrosPerSecond, 0, 999'999);
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%06" PRId64, micro);
    return logTimeText(date) + fraction;
}

std::string spanText(double seconds)
{
    // The unit is chosen before rounding: 59.5 s reads "60 s".
    if (seconds < 60)
        return std::to_string(static_cast<int64_t>(std::round(seconds))) + " s";
    return durationText(seconds);
}

std::string runSpanPhrase(const LogRow& row, LogTime now)
{
    const double span = runSpan(row, now);
    // The first test also catches a negative span, from a last entry dated before the first.
    return span < 1 ? "within a second" : "over " + spanText(span);
}

// A varied run holds messages that are alike but not equal, so the text avoids saying that one
// message was repeated.
std::string runSummaryText(const LogRow& row, LogTime now)
{
    const std::string count = std::to_string(row.count());
    if (!row.varied)
        return "Logged " + count + " times in a row, " + runSpanPhrase(row, now);
    return count + " messages like this in a row, " + runSpanPhrase(row, now) + ". Their numbers differ.";
}

std::string runHeaderText(const LogRow& row, LogTime now)
{
    const std::string count = std::to_string(row.count());
    if (!row.varied)
        return "Repeated " + count + " times, " + runSpanPhrase(row, now);
    return count + " alike messages in a row, " + runSpanPhrase(row, now);
}

// An entry without a date shows its line number in the time column, and one with neither leaves it
// blank.
std::string rowTimeText(const LogEntry& entry)
{
    if (entry.date)
        return logTimeText(*entry.date);
    if (entry.line)
        return std::to_string(*entry.line);
    return {};
}

std::string rowTimeHelp(const LogEntry& entry, LogTime now)
{
    if (!entry.date)
        return {};
    std::string age = relativeAgeText(*entry.date, now);
    // The age opens the tooltip, so a leading ASCII letter is raised: "just now" becomes "Just
    // now". An age that starts with a digit is left as it is.
    if (!age.empty() && age[0] >= 'a' && age[0] <= 'z')
        age[0] = static_cast<char>(age[0] - 'a' + 'A');
    const QDateTime date = localDate(*entry.date);
    std::string text = age + " \u00b7 " + QLocale().toString(date.date(), QLocale::LongFormat).toStdString() + " at ";
    if (date.date() == localDate(now).date())
        return text + microsecondTimeText(*entry.date);
    return text + dayLabel(*entry.date, now) + " " + microsecondTimeText(*entry.date);
}

// A guess by cheap signs: a line break, both braces in any order, or at least three equals signs.
// "a=1 b=2" does not count as structured, "a=1 b=2 c=3" does.
bool isStructuredMessage(std::string_view message)
{
    if (message.find('\n') != std::string_view::npos)
        return true;
    if (message.find('{') != std::string_view::npos && message.find('}') != std::string_view::npos)
        return true;
    return std::count(message.begin(), message.end(), '=') > 2;
}

std::string oneLineMessage(std::string_view message)
{
    std::string_view kept = message;
    // The byte size is a quick first test. The cut itself counts 400 code points, so a message of
    // 500 bytes with 250 two-byte letters passes through whole.
    if (message.size() > 400)
        kept = message.substr(0, prefixBytes(message, 400));
    std::string text;
    text.reserve(kept.size() + 8);
    for (char c : kept) {
        if (c == '\n')
            text += " \u23ce ";
        else
            text += c;
    }
    // A direction override would show the rest of the row reversed.
    return withoutBidiControls(text);
}

// The result is a view into the message passed in, so the caller has to keep that text alive while
// using it.
std::string_view detailMessage(std::string_view message)
{
    if (message.size() <= DetailMessageLimit)
        return message;
    return message.substr(0, prefixBytes(message, DetailMessageLimit));
}

std::string detailMessageNote(std::string_view message)
{
    const std::string_view shown = detailMessage(message);
    // Sizes are compared rather than testing the limit again, because a message can exceed it in
    // bytes but not in code points and is then shown whole, without a note.
    if (shown.size() == message.size())
        return {};
    return "Showing the first " + groupedInteger(static_cast<int64_t>(DetailMessageLimit)) + " of "
        + groupedInteger(static_cast<int64_t>(utf8Length(message))) + " characters. Copy takes the whole message.";
}

// Returns begin and end byte offsets into the original text, in order. Spaces and tabs around the
// search are ignored, and a search of nothing else finds nothing.
std::vector<std::pair<size_t, size_t>> searchMatches(std::string_view text, std::string_view search)
{
    std::vector<std::pair<size_t, size_t>> matches;
    const size_t first = search.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return matches;
    const size_t last = search.find_last_not_of(" \t");
    const std::string needle = foldForSearch(search.substr(first, last - first + 1));
    // A needle that folds to nothing has to stop here: an empty needle would match without
    // advancing the loop below, and the end mapping reads the byte before the match's end.
    if (needle.empty())
        return matches;
    // Fold one code point at a time, remembering where each folded byte came from,
    // so a match in the folded text maps back to the original bytes.
    std::string folded;
    std::vector<size_t> origin;
    folded.reserve(text.size());
    origin.reserve(text.size() + 1);
    for (size_t at = 0; at < text.size();) {
        // A truncated last sequence is limited to the bytes that remain.
        const size_t length = std::min(utf8Length(static_cast<unsigned char>(text[at])), text.size() - at);
        const auto piece = text.substr(at, length);
        const bool ascii = length == 1 && static_cast<unsigned char>(piece[0]) < 0x80;
        // ASCII takes a short path that skips the full folding for each letter.
        const std::string part = ascii ? std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(piece[0]))))
                                       : foldForSearch(piece);
        // One origin entry is added per folded byte, so folded and origin stay in step even when
        // folding makes a code point longer, shorter or empty.
        for (size_t i = 0; i < part.size(); ++i)
            origin.push_back(at);
        folded += part;
        at += length;
    }
    // The extra entry gives a match that reaches the end of the folded text an end offset. For the
    // text "Log LOG" and the needle "log", the hits at 0 and 4 give (0, 3) and (4, 7), the last 7
    // coming from this entry.
    origin.push_back(text.size());
    for (size_t from = 0; from < folded.size();) {
        const size_t hit = folded.find(needle, from);
        if (hit == std::string::npos)
            break;
        const size_t endFolded = hit + needle.size();
        size_t end = origin[endFolded];
        // A match ending inside a code point's folded form covers that whole code point.
        if (endFolded < folded.size() && origin[endFolded] == origin[endFolded - 1])
            end = origin[endFolded] + utf8Length(static_cast<unsigned char>(text[origin[endFolded]]));
        matches.emplace_back(origin[hit], std::min(end, text.size()));
        // The next search starts after the match, so "aa" is found twice in "aaaa", not three
        // times.
        from = endFolded;
    }
    return matches;
}

// Joins the parts with commas in reading order, severity first. The process name appears only if
// the layout shows it, and the message is cut to 300 code points to keep the spoken label short.
std::string rowAccessibilityLabel(const LogRow& row, const LogRowLayout& layout)
{
    const LogEntry& entry = row.first();
    std::vector<std::string> parts { levelName(entry.level) };
    if (entry.date)
        parts.push_back(logTimeText(*entry.date));
    if (layout.showsProcess)
        parts.push_back(shortProcessName(entry.process, layout.appName));
    parts.push_back(row.message().substr(0, prefixBytes(row.message(), 300)));
    // A single entry is not announced as repeated.
    if (row.count() >= 2)
        parts.push_back("repeated " + std::to_string(row.count()) + " times");
    if (auto tag = entry.tag(); !tag.empty())
        parts.push_back(tag);
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

std::vector<std::pair<std::string, std::string>> entryDetailFields(const LogEntry& entry, const LogRowLayout& layout,
    LogTime now)
{
    static const std::string Dash = "\u2014";
    std::vector<std::pair<std::string, std::string>> fields;
    if (entry.date) {
        // The day is named only when it is not today.
        std::string when = localDate(*entry.date).date() == localDate(now).date() ? "" : dayLabel(*entry.date, now) + " ";
        fields.emplace_back("Time", when + microsecondTimeText(*entry.date) + " \u00b7 " + relativeAgeText(*entry.date, now));
    }
    fields.emplace_back("Level", levelName(entry.level));
    // Lines from a file have no thread, subsystem or similar fields to show. For them the entry's
    // process field supplies the "File" value.
    if (!layout.isFile) {
        fields.emplace_back("Process", entry.process + " \u00b7 " + std::to_string(entry.pid));
        // Zero stands for no thread and shows a dash, while a zero activity reads "None".
        fields.emplace_back("Thread", entry.thread == 0 ? Dash : hex(entry.thread));
        fields.emplace_back("Subsystem", entry.subsystem.empty() ? Dash : entry.subsystem);
        fields.emplace_back("Category", entry.category.empty() ? Dash : entry.category);
        fields.emplace_back("Library", entry.sender.empty() ? Dash : entry.sender);
        fields.emplace_back("Activity", entry.activity == 0 ? "None" : hex(entry.activity));
    } else {
        if (entry.line)
            fields.emplace_back("Line", groupedInteger(*entry.line));
        fields.emplace_back("File", entry.process);
    }
    return fields;
}

// Narrowing to one process is offered when the session has more than one, and for the System
// target even if only one has appeared so far.
bool offersOnlyProcess(const LogRowLayout& layout, const LogTarget& target)
{
    return layout.showsProcess || target.kind == LogTarget::Kind::System;
}

// A pid of 0 names no process to open, and a Process target is already showing one.
bool offersOpenProcess(const LogEntry& entry, const LogTarget& target)
{
    return entry.pid != 0 && target.kind != LogTarget::Kind::Process;
}

std::string hideSubsystemTitle(const std::string& subsystem)
{
    // Names of up to 16 code points fit into the title; longer ones give way to the general
    // wording.
    return characterCount(subsystem) <= 16 ? "Hide " + subsystem : "Hide Subsystem";
}

// The live flag changes only the system log's text; files and crashes return before it is looked
// at.
std::string terminalHelp(const LogSource& source, bool live)
{
    switch (source.kind) {
    case LogSource::Kind::File:
        return "Open this file with its default app";
    case LogSource::Kind::Crashes:
        return "Open the latest crash report";
    case LogSource::Kind::System:
        break;
    }
    return live ? "Follow these entries in a terminal as new ones arrive, with the same filters"
                : "Read these entries in a terminal, with the same filters and time range";
}

DynamicColor levelColor(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return Palette::memory();
    case LogLevel::Info:
        return Palette::cpu();
    case LogLevel::Default:
        return Palette::secondaryText();
    case LogLevel::Error:
        return Palette::thermal();
    case LogLevel::Fault:
        return Palette::hot();
    }
    // Reached only by a value outside the enumerators, since each level returns above. The same
    // holds for levelDotColor.
    return Palette::secondaryText();
}

DynamicColor levelDotColor(LogLevel level)
{
    switch (level) {
    case LogLevel::Debug:
        return Palette::memory().withOpacity(0.6);
    case LogLevel::Info:
        return Palette::cpu().withOpacity(0.7);
    case LogLevel::Default:
        return Palette::tertiaryText().withOpacity(0.7);
    case LogLevel::Error:
        return Palette::thermal();
    case LogLevel::Fault:
        return Palette::hot();
    }
    return Palette::tertiaryText();
}

DynamicColor problemColor(LogLevel level) { return level == LogLevel::Fault ? Palette::hot() : Palette::thermal(); }

DynamicColor levelChipMarkColor(LogLevel level, int64_t count) { return count == 0 ? Palette::tertiaryText() : levelColor(level); }

// The text takes the level's colour only when the chip is shown and has entries, so hidden, unread
// and empty chips look muted. The mark and the fill go by the count alone.
DynamicColor levelChipTextColor(LogLevel level, int64_t count, LevelChipState state)
{
    return state == LevelChipState::Shown && count != 0 ? levelColor(level) : Palette::secondaryText();
}

DynamicColor levelChipFillColor(LogLevel level, int64_t count) { return count != 0 ? levelColor(level) : Palette::secondaryText(); }

std::string logTimeText(LogTime date) { return fixedPattern(date, "HH:mm:ss").toStdString(); }
std::string logMinuteText(LogTime date) { return fixedPattern(date, "HH:mm").toStdString(); }
std::string logMillisecondText(LogTime date) { return fixedPattern(date, "HH:mm:ss.zzz").toStdString(); }
// proposedSaveName puts this stamp into a file name. It is exact to the minute, so two saves
// within one minute propose the same name.
std::string logFileStampText(LogTime date) { return fixedPattern(date, "yyyy-MM-dd HH.mm").toStdString(); }

std::string groupedInteger(int64_t value)
{
    QLocale locale;
    // Resetting the options brings back digit grouping if the default locale was set to omit it,
    // so 12345 reads "12,345" in an English locale.
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(static_cast<qlonglong>(value)).toStdString();
}

std::string countedGrouped(int64_t count, const char* one, const char* many)
{
    // Only exactly 1 takes the singular; 0 reads "0 entries".
    return groupedInteger(count) + " " + (count == 1 ? one : many);
}

} // namespace tarnel
