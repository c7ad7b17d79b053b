#include "logs/LogSessionTexts.h"

#include <cmath>

namespace tarnel {
namespace {

std::string counted(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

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
    const LogTime start = histogram.start + fromSeconds(histogram.width * static_cast<double>(index));
    std::string text = localDateText(start, histogram.width < 60 ? "%H:%M:%S" : "%H:%M") + " \u00b7 ";
    const auto& matches = session.matchCounts();
    if (matches && index < matches->size())
        return text + std::to_string((*matches)[index]) + " of " + counted(total, "entry", "entries") + " match";
    text += counted(total, "entry", "entries");
    if (faults >= 1)
        text += ", " + counted(faults, "fault", "faults");
    if (errors >= 1)
        text += ", " + counted(errors, "error", "errors");
    return text;
}

} // namespace tarnel
