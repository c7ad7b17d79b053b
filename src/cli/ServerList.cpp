/*
 * Prints the running projects either as an aligned text table or as a JSON document. listCommand
 * warms up the context, scans, and hands the same projects to one of two paths. The table path
 * builds one listRow per project and sizes the columns once all rows exist. The JSON path nests
 * objects for processes, roles, deploys and agents inside each project and sorts their keys before
 * the text is written. Names, kinds and branches go through terminalSafe for the table, while the
 * JSON carries them unchanged and leaves escaping to the writer.
 */
#include "cli/ServerList.h"

#include "cli/CliOutput.h"
#include "cli/CliScan.h"
#include "cli/TerminalText.h"
#include "model/Format.h"
#include "projects/DeployPlatform.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <ctime>

namespace tarnel {
namespace {

using Json = nlohmann::ordered_json;

// The titles pair with the cells of listRow by position, so a column added or moved here must
// change there too, along with the array size 8.
constexpr std::array<const char*, 8> Header { "PORT", "PROJECT", "KIND", "BRANCH", "MEMORY", "CPU", "UP", "STATUS" };

// Cores as a percentage of one core with at most two decimals, half away from zero.
double cpuPercent(double cores)
{
    // The factor is 100 for percent and 100 again to keep two decimals: 0.123456 cores gives
    // 1234.56, rounds to 1235 and returns 12.35.
    const double scaled = cores * 10000;
    // NaN or infinity becomes 0 so that the field stays a number; the JSON writer would put null
    // there.
    if (!std::isfinite(scaled))
        return 0;
    return std::round(scaled) / 100;
}

std::string wholeCpuPercent(double cores)
{
    const double percent = std::round(cores * 100);
    // The bound keeps the value well inside int64_t, since converting an out-of-range double is
    // undefined.
    if (!std::isfinite(percent) || std::fabs(percent) > 1e15)
        return "0%";
    return std::to_string(static_cast<int64_t>(percent)) + "%";
}

std::string statusWord(const ProjectStatus& status)
{
    switch (status.kind()) {
    case ProjectStatus::Kind::working:
        return "working";
    case ProjectStatus::Kind::barelyUsed:
        return "barely-used";
    case ProjectStatus::Kind::idle:
        return "idle";
    // No status word of its own: this falls out of the switch to "running".
    case ProjectStatus::Kind::none:
        break;
    }
    return "running";
}

Json agentJSON(const AgentLink& link)
{
    Json object;
    object["agent"] = std::string(rawValue(link.kind));
    // An absent optional leaves its key out instead of writing null, so readers must test for the
    // key.
    if (link.sessionID)
        object["id"] = *link.sessionID;
    if (link.title)
        object["title"] = *link.title;
    if (link.workspace)
        object["workspace"] = *link.workspace;
    if (auto resume = link.resumeCommand())
        object["resume"] = *resume;
    return object;
}

Json deployJSON(const DeployTarget& target)
{
    Json object;
    object["platform"] = std::string(deployPlatformName(target.platform));
    if (target.name)
        object["name"] = *target.name;
    if (target.dashboard)
        object["dashboard"] = *target.dashboard;
    if (target.live)
        object["live"] = *target.live;
    return object;
}

// Other tools read the document, so its keys come in one fixed order: sorted,
// at every level, whatever order the objects were built in.
Json withSortedKeys(const Json& value)
{
    // Array elements keep their order; only the keys of objects inside them are sorted.
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value)
            out.push_back(withSortedKeys(item));
        return out;
    }
    if (!value.is_object())
        return value;
    // ordered_json keeps keys in insertion order, so sorting means building a new object from the
    // sorted names.
    std::vector<std::string> keys;
    for (const auto& [key, item] : value.items())
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (const auto& key : keys)
        out[key] = withSortedKeys(value.at(key));
    return out;
}

} // namespace

std::string internetDateTime(Date date)
{
    // Rounds down rather than toward zero, so half a second before 1970 gives -1 and not 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    // A year that doesn't fit std::tm makes the conversion fail, and the result is then empty
    // text.
    if (!::gmtime_r(&time, &parts))
        return {};
    char buffer[32];
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer, length);
}

std::array<std::string, 8> listRow(const Project& project, Date now)
{
    const auto ports = project.ports();
    std::string portText;
    for (int64_t port : ports) {
        if (!portText.empty())
            portText += ",";
        portText += std::to_string(port);
    }
    std::string kind;
    // The role summary stands in only for a project without ports; one that listens shows its
    // framework, else its kind.
    if (ports.empty() && project.roleSummary())
        kind = *project.roleSummary();
    else if (project.framework)
        kind = *project.framework;
    else if (project.kind)
        kind = *project.kind;

    // Stays empty when the start time is unknown.
    std::string up;
    if (auto started = project.startedAt())
        up = compactDurationText(std::chrono::duration<double>(now - *started).count());

    return { portText, terminalSafe(project.name), terminalSafe(kind), terminalSafe(project.branch.value_or("")),
        memoryText(project.serverMemory()), wholeCpuPercent(project.cpu()), up, statusLabels(project) };
}

std::vector<std::string> listTable(const std::vector<Project>& projects, Date now)
{
    // The titles go in as the first row, so they count toward the column widths and are padded
    // like the data.
    std::vector<std::array<std::string, 8>> rows;
    rows.push_back({});
    std::copy(Header.begin(), Header.end(), rows.back().begin());
    for (const auto& project : projects)
        rows.push_back(listRow(project, now));

    // Each width is the longest cell in characters, not bytes. With port cells "3000" and
    // "3000,3001" the column is 9 wide, so "3000" gets five spaces of padding before the two-space
    // gap.
    std::array<std::size_t, 8> widths {};
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], characterCount(row[column]));
    }
    std::vector<std::string> lines;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            if (column > 0)
                line += "  ";
            line += padOrCut(row[column], widths[column]);
        }
        // Drops the padding of the last column, and of empty cells before it, so no line ends in
        // spaces.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

Json roleJSON(const ProcessRole& role)
{
    Json object;
    object["title"] = role.title;
    object["category"] = std::string(rawValue(role.category));
    object["detail"] = role.detail;
    return withSortedKeys(object);
}

Json processJSON(const ProjectProcess& process)
{
    Json object;
    object["pid"] = process.pid;
    object["name"] = process.name;
    object["ports"] = process.ports;
    object["memoryBytes"] = process.memory;
    object["cpuPercent"] = cpuPercent(process.cpu);
    object["isShell"] = process.isShell;
    // Unlike the optional keys elsewhere, role is present for each process and null when there is
    // none.
    object["role"] = process.role ? roleJSON(*process.role) : Json(nullptr);
    return withSortedKeys(object);
}

Json projectJSON(const Project& project)
{
    Json object;
    const auto ports = project.ports();
    object["name"] = project.name;
    object["folder"] = project.path;
    object["ports"] = ports;
    Json urls = Json::array();
    for (int64_t port : ports)
        urls.push_back("http://localhost:" + std::to_string(port));
    object["urls"] = urls;
    object["memoryBytes"] = project.serverMemory();
    // A share of one core, so 1.5 cores gives 150.
    object["cpuPercent"] = cpuPercent(project.cpu());
    object["status"] = statusWord(project.status);
    object["protected"] = project.isProtected;
    object["leaking"] = project.leak.has_value();
    Json processes = Json::array();
    for (const auto& process : project.processes)
        processes.push_back(processJSON(process));
    object["processes"] = processes;
    Json deploys = Json::array();
    for (const auto& target : project.deploys)
        deploys.push_back(deployJSON(target));
    object["deploys"] = deploys;

    // The project's pid is that of the first process in list order that has a port; without one
    // the key is absent.
    for (const auto& process : project.processes) {
        if (!process.ports.empty()) {
            object["pid"] = process.pid;
            break;
        }
    }
    if (project.branch)
        object["branch"] = *project.branch;
    if (project.framework)
        object["framework"] = *project.framework;
    if (project.kind)
        object["runtime"] = *project.kind;
    if (auto command = project.command())
        object["command"] = *command;
    if (auto started = project.startedAt())
        object["startedAt"] = internetDateTime(*started);
    // Written for each orphan, whereas "cleanup" below also needs orphanCleanup. An orphan that is
    // idle too reports "orphaned", the same precedence as in cleanupReason.
    if (project.orphan)
        object["orphaned"] = *project.orphan == OrphanReason::folderDeleted ? "folder-deleted" : "worktree-removed";
    if (project.orphan && project.orphanCleanup)
        object["cleanup"] = "orphaned";
    else if (project.isIdleServer)
        object["cleanup"] = "idle";
    // The check also guards front(), which must not be called on an empty array. "session" repeats
    // the first agent.
    if (!project.agents.empty()) {
        Json agents = Json::array();
        for (const auto& link : project.agents)
            agents.push_back(agentJSON(link));
        object["agents"] = agents;
        object["session"] = agents.front();
    }
    return withSortedKeys(object);
}

std::string listJSONText(const std::vector<Project>& projects)
{
    // Starting from an explicit array makes an empty list print as [] and not null.
    Json document = Json::array();
    for (const auto& project : projects)
        document.push_back(projectJSON(project));
    // Names and paths are outside bytes: an invalid sequence becomes U+FFFD
    // instead of making the writer refuse the whole document.
    return document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int listCommand(bool all, bool json, CliContext& context)
{
    warmUp(context);
    // Everything is listed with every port it listens on, also one above the
    // server range: a server there would otherwise show no port at all.
    const auto projects = cliProjects(cliScan(context, all), all);
    // Comes before the empty check, so JSON readers get an empty array and never the sentence
    // below.
    if (json) {
        printLine(listJSONText(projects));
        return 0;
    }
    if (projects.empty()) {
        printLine("No dev servers are running.");
        return 0;
    }
    // The time is taken once, so the uptimes in all rows are measured against the same moment.
    for (const auto& line : listTable(projects, currentDate()))
        printLine(line);
    return 0;
}

} // namespace tarnel
