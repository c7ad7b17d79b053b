/*
 * Turns a query into argument lists for journalctl. Both public lists begin with their own output
 * options and then share appendSelection, so a terminal selects the same entries as the reader.
 */
#include "platform/JournalQuery.h"

#include "platform/JournalRecord.h"

namespace tarnel {
namespace {

// Takes 1 to 64 capitals, digits and underscores, not led by a digit: "_PID" passes, "9P" and
// "pid" do not.
bool validFieldName(const std::string& field)
{
    if (field.empty() || field.size() > 64)
        return false;
    for (char c : field) {
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return !(field[0] >= '0' && field[0] <= '9');
}

} // namespace

std::optional<std::string> journalMatch(const std::string& field, const std::string& value)
{
    if (!validFieldName(field))
        return std::nullopt;
    return field + "=" + value;
}

std::vector<std::string> JournalQuery::arguments() const
{
    std::vector<std::string> args { "--no-pager", "--output=json", "--all",
        "--output-fields=" + JournalRecord::outputFieldList() };
    appendSelection(args);
    return args;
}

std::vector<std::string> JournalQuery::terminalArguments() const
{
    // A person reads it: one line per entry with a full date, through journalctl's pager when it
    // ends, or following new entries until the terminal closes.
    std::vector<std::string> args { "--output=short-iso" };
    appendSelection(args);
    return args;
}

void JournalQuery::appendSelection(std::vector<std::string>& args) const
{
    for (auto& a : source.arguments())
        args.push_back(std::move(a));
    if (follow)
        args.push_back("--follow");
    if (sinceSeconds)
        args.push_back("--since=@" + std::to_string(*sinceSeconds));
    if (untilSeconds)
        args.push_back("--until=@" + std::to_string(*untilSeconds));
    // Written even for the full range, as "0..7"; errors and worse would be "0..3".
    args.push_back("--priority=" + std::to_string(highestPriority) + ".." + std::to_string(lowestPriority));
    bool firstGroup = true;
    for (const auto& group : matchGroups) {
        // Skipped before firstGroup changes, so an empty group leaves no stray "+": {A}, {}, {B}
        // gives A + B.
        if (group.empty())
            continue;
        // A lone "+" is journalctl's OR between the matches before and after it.
        if (!firstGroup)
            args.push_back("+");
        firstGroup = false;
        for (const auto& match : group)
            args.push_back(match);
    }
}

} // namespace tarnel
