/*
 * Builds the sentences shown around a log from plain values and a session's histogram. The
 * functions keep no state and change nothing they are given; counts go through one helper, so
 * singular and plural are chosen in one place.
 */
#include "logs/LogSessionTexts.h"

#include <cmath>

namespace tarnel {
namespace {

std::string counted(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The search goes on behind the inserted text, so a replacement that contains `what` is not
// replaced again. An empty `what` would be found at every position and never end, hence the early
// return.
std::string replaceAll(std::string text, const std::string& what, const std::string& with)
{
    if (what.empty())
        return text;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

std::string logTargetSubtitle(const LogTarget& target, const std::filesystem::path& home)
{
    const std::string processes = counted(static_cast<int64_t>(target.pids.size()), "process", "processes");
    switch (target.kind) {
    case LogTarget::Kind::App:
        return "App \u00b7 " + processes;
    case LogTarget::Kind::Tool:
        return "Command-line tool \u00b7 " + processes;
    case LogTarget::Kind::Process: {
        // A target without pids reads "Process 0".
        std::string text = "Process " + std::to_string(target.pids.empty() ? 0 : target.pids.front());
        if (target.ownerName)
            text += " \u00b7 " + *target.ownerName;
        return text;
    }
    case LogTarget::Kind::Project:
        return "Project \u00b7 " + processes + " \u00b7 " + replaceAll(target.projectPath.value_or(""), home.string(), "~");
    case LogTarget::Kind::System:
        return "Linux itself \u00b7 errors and faults";
    }
    return {};
}

std::string logBarReadout(const LogSession& session, int64_t total, int64_t errors, int64_t faults, size_t index)
{
    const auto& histogram = session.histogram();
    // A bar's time is its left edge: with a width of 5 seconds, index 3 starts 15 seconds after
    // the histogram does. Bars narrower than a minute need the seconds, or neighbours would show
    // the same time.
    const LogTime start = histogram.start + fromSeconds(histogram.width * static_cast<double>(index));
    std::string text = localDateText(start, histogram.width < 60 ? "%H:%M:%S" : "%H:%M") + " \u00b7 ";
    const auto& matches = session.matchCounts();
    // An index beyond the match counts falls through to the plain totals.
    if (matches && index < matches->size())
        return text + std::to_string((*matches)[index]) + " of " + counted(total, "entry", "entries") + " match";
    text += counted(total, "entry", "entries");
    // Zero counts are left out, so a quiet bar reads only its number of entries.
    if (faults >= 1)
        text += ", " + counted(faults, "fault", "faults");
    if (errors >= 1)
        text += ", " + counted(errors, "error", "errors");
    return text;
}

std::string projectOutputNote(bool hasFiles, const std::filesystem::path& logsFolder, const std::filesystem::path& home)
{
    std::string folder = logsFolder.lexically_normal().string();
    const std::string homeText = home.lexically_normal().string();
    // The added slash limits the match to whole folder names: with the home "/home/ab",
    // "/home/ab/logs" becomes "~/logs" while "/home/abc/logs" stays as it is. Both paths are
    // normalised first, by their text alone, so "." and ".." parts don't hide the match.
    if (!homeText.empty() && homeText != "/" && folder.starts_with(homeText + "/"))
        folder = "~" + folder.substr(homeText.size());
    if (hasFiles)
        return "A dev server prints to the terminal it was started in, which keeps no copy; one Tarnel restarted "
               "writes to "
            + folder + ". This project's log files:";
    return "A dev server prints to the terminal it was started in, which keeps no copy. Only what it sends to the "
           "system log shows here; once Tarnel restarts it, its output goes to "
        + folder + ".";
}

} // namespace tarnel
