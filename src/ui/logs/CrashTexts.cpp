/*
 * Sorts crash reports into groups of alike ones and words them for the list and the clipboard.
 * crashGroups() comes first: the text functions take its groups and read front() as the latest
 * report and back() as the earliest, so reports must arrive newest first.
 */
#include "ui/logs/CrashTexts.h"

#include "ui/kit/DateTexts.h"
#include "ui/logs/LogTextRules.h"
#include "model/Format.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <unordered_map>

namespace tarnel {
namespace {

// The moment of a crash with its seconds.
QString crashMomentText(LogTime date)
{
    // LogTime counts microseconds since the epoch, Qt milliseconds: 1,500,000 becomes 1,500.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(date / 1000);
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + QStringLiteral(", ") + locale.toString(when.time(), QLocale::LongFormat);
}

} // namespace

// Groups stand in the order their keys first appear, and reports keep their order within them:
// keys A, B, A give {1st, 3rd} and {2nd}. emplace() leaves a known key's index untouched; a new
// key gets the index of the group added next.
std::vector<CrashGroup> crashGroups(const std::vector<CrashReport>& reports)
{
    std::vector<CrashGroup> groups;
    std::unordered_map<std::string, size_t> index;
    for (const auto& report : reports) {
        const auto [at, fresh] = index.emplace(report.groupKey(), groups.size());
        if (fresh)
            groups.emplace_back();
        groups[at->second].push_back(report);
    }
    return groups;
}

// Anything under 60 seconds is "Just now", a date later than now included.
std::string crashAgeText(LogTime date, LogTime now)
{
    const double elapsed = toSeconds(now - date);
    return elapsed < 60 ? "Just now" : durationText(elapsed) + " ago";
}

std::string crashListSummary(const std::vector<CrashGroup>& groups, LogTime now)
{
    size_t reports = 0;
    for (const auto& group : groups)
        reports += group.size();
    if (reports == 0)
        return {};
    std::string text = groupedInteger(static_cast<int64_t>(reports)) + " crash report" + (reports == 1 ? "" : "s") + " in the last 30 days";
    // Five reports in two groups add ", 2 different crashes"; when each report is a group of its
    // own, nothing is added.
    if (groups.size() < reports)
        text += groups.size() == 1 ? ", all the same crash" : ", " + std::to_string(groups.size()) + " different crashes";
    std::string age = crashAgeText(groups.front().front().date, now);
    // Lowercased because the age stands mid-sentence. The unsigned char matters: tolower() is
    // undefined for negative values.
    std::transform(age.begin(), age.end(), age.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text + " \u00b7 the latest " + age;
}

std::string crashSubtitle(const CrashGroup& group)
{
    const CrashReport& report = group.front();
    std::vector<std::string> parts;
    if (!report.reasons.empty())
        parts.push_back(report.reasons.front());
    if (auto crashedIn = report.crashedInText()) {
        // Whichever part comes first gets the capital: a version alone reads "Version 2.1", after
        // a reason "version 2.1". The process name appears only when there is nothing else.
        if (parts.empty() && !crashedIn->empty())
            (*crashedIn)[0] = static_cast<char>(std::toupper(static_cast<unsigned char>((*crashedIn)[0])));
        parts.push_back(*crashedIn);
    }
    if (report.version)
        parts.push_back((parts.empty() ? "Version " : "version ") + *report.version);
    else if (parts.empty())
        parts.push_back(report.process);
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : " \u00b7 ") + part;
    return text;
}

std::string crashSummaryText(const CrashGroup& group)
{
    const CrashReport& report = group.front();
    std::vector<std::string> lines;
    lines.push_back(report.process + " crashed " + crashMomentText(report.date).toStdString());
    if (group.size() >= 2)
        lines.push_back("The same crash " + std::to_string(group.size()) + " times, the first "
            + crashDateText(group.back().date));
    if (report.version)
        lines.push_back("Version " + *report.version);
    if (report.exception)
        lines.push_back(*report.exception);
    // Reasons and frames are written in full here, without the limits of the list's rows.
    for (const auto& reason : report.reasons)
        lines.push_back(reason);
    if (report.thread) {
        lines.emplace_back();
        lines.push_back("Crashed on " + *report.thread);
    }
    for (size_t i = 0; i < report.frames.size(); ++i)
        lines.push_back(std::to_string(i) + "\t" + report.frames[i].image + "\t" + report.frames[i].symbol.value_or("???"));
    lines.emplace_back();
    lines.push_back(report.url);
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i)
        text += (i ? "\n" : "") + lines[i];
    return text;
}

std::string crashDateText(LogTime date)
{
    return abbreviatedDateTimeText(QDateTime::fromMSecsSinceEpoch(date / 1000)).toStdString();
}

bool isCoredumpRecord(const CrashReport& report) { return report.url.starts_with("coredump:"); }

// An empty string means there is no file to show; callers must check for it.
std::string crashReportFile(const CrashReport& report) { return isCoredumpRecord(report) ? std::string() : report.url; }

} // namespace tarnel
