/*
 * Derives a project's ports, totals, server subsets and labels from its process list, name and
 * branch. The methods are const and compute afresh on each call, so they follow the current fields
 * and keep no cache. Several hinge on `server`: nonzero ties a process to the server whose top has
 * that pid, 0 means it belongs to none. List order matters too, since the command and the role
 * summary go by first appearance.
 */
#include "model/Project.h"

#include <algorithm>
#include <map>
#include <set>

namespace tarnel {
namespace {

bool endsWith(const std::string& text, std::string_view suffix)
{
    // The size test must come first: the subtraction is unsigned, so a text shorter than the
    // suffix would wrap to a huge position and compare would throw.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string plural(const std::string& word)
{
    // Sibilant endings take "es", so "watch" gives "watches" while "database" gives "databases".
    if (endsWith(word, "s") || endsWith(word, "x") || endsWith(word, "ch") || endsWith(word, "sh"))
        return word + "es";
    return word + "s";
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

std::vector<int64_t> Project::ports() const
{
    // The set both drops a port shared by several processes and sorts the result.
    std::set<int64_t> all;
    for (const auto& process : processes)
        all.insert(process.ports.begin(), process.ports.end());
    return { all.begin(), all.end() };
}

std::vector<ProjectProcess> Project::serverProcesses() const
{
    std::vector<ProjectProcess> out;
    for (const auto& process : processes) {
        if (process.server != 0)
            out.push_back(process);
    }
    return out;
}

std::vector<ProjectProcess> Project::serverTops() const
{
    std::vector<ProjectProcess> out;
    for (const auto& process : processes) {
        // A top carries its own pid in `server`; wrapped children carry another's and are left
        // out.
        if (process.server != 0 && process.server == process.pid)
            out.push_back(process);
    }
    return out;
}

Project Project::servingPort(int64_t port) const
{
    // Collects the servers, not the listeners, so a wrapper or worker that doesn't hold the port
    // itself stays with its server.
    std::set<int32_t> tops;
    for (const auto& process : processes) {
        if (process.server != 0 && std::find(process.ports.begin(), process.ports.end(), port) != process.ports.end())
            tops.insert(process.server);
    }
    Project narrowed = *this;
    // 0 never enters `tops`, so processes outside a server are erased as well; the copy keeps its
    // other fields, and this project is unchanged.
    std::erase_if(narrowed.processes, [&](const ProjectProcess& process) { return !tops.contains(process.server); });
    return narrowed;
}

uint64_t Project::memory() const
{
    uint64_t sum = 0;
    for (const auto& process : processes)
        sum += process.memory;
    return sum;
}

double Project::cpu() const
{
    double sum = 0;
    for (const auto& process : processes)
        sum += process.cpu;
    return sum;
}

uint64_t Project::serverMemory() const
{
    const bool anyServer = std::any_of(processes.begin(), processes.end(),
        [](const ProjectProcess& process) { return process.server != 0; });
    uint64_t sum = 0;
    for (const auto& process : processes) {
        // With a 300 MB server and a 900 MB editor the sum is 300 MB; without the server it is 900
        // MB.
        if (!anyServer || process.server != 0)
            sum += process.memory;
    }
    return sum;
}

std::optional<Date> Project::startedAt() const
{
    // Only a server process that is no shell and has a known start counts here. If none qualifies,
    // the loop falls back to the other non-shell processes instead of finding nothing.
    const bool anyServer = std::any_of(processes.begin(), processes.end(),
        [](const ProjectProcess& process) { return process.server != 0 && !process.isShell && process.started; });
    std::optional<Date> earliest;
    for (const auto& process : processes) {
        if (process.isShell || !process.started || (anyServer && process.server == 0))
            continue;
        if (!earliest || *process.started < *earliest)
            earliest = process.started;
    }
    return earliest;
}

std::optional<std::string> Project::command() const
{
    // A worker that shares its parent's socket (uvicorn --reload, gunicorn) shows
    // `python -c "from multiprocessing.spawn …"`: the parent's command is the server's.
    // What the developer typed, where a listener was typed at a shell.
    for (const auto& process : processes) {
        if (process.typed)
            return process.typed;
    }
    // True when the process's parent is in this project, listens on some port and has a command of
    // its own to show.
    const auto parentListens = [this](const ProjectProcess& process) {
        return std::any_of(processes.begin(), processes.end(), [&](const ProjectProcess& other) {
            return other.pid == process.ppid && !other.ports.empty() && other.command;
        });
    };
    for (const auto& process : processes) {
        if (!process.ports.empty() && process.command && !parentListens(process))
            return process.command;
    }
    for (const auto& process : processes) {
        if (!process.ports.empty() && process.command)
            return process.command;
    }
    for (const auto& process : processes) {
        if (!process.isShell && process.command)
            return process.command;
    }
    return std::nullopt;
}

std::optional<std::string> Project::roleSummary() const
{
    std::vector<std::string> order;
    std::map<std::string, int64_t> counts;
    for (const auto& process : processes) {
        if (!process.role || !process.role->group)
            continue;
        const std::string& group = *process.role->group;
        // The old count is 0 only at a group's first appearance, so `order` gets each group once;
        // the map alone would sort them by name.
        if (counts[group]++ == 0)
            order.push_back(group);
    }
    if (order.empty())
        return std::nullopt;
    // Terminals go last; the rest keep the order of first appearance.
    std::stable_partition(order.begin(), order.end(), [](const std::string& group) { return group.rfind("terminal", 0) != 0; });
    std::string out;
    for (const auto& group : order) {
        if (!out.empty())
            out += " \u00B7 ";
        const int64_t count = counts[group];
        out += std::to_string(count) + " " + (count == 1 ? group : plural(group));
    }
    return out;
}

std::string Project::displayName() const
{
    if (!branch)
        return name;
    const std::string& b = *branch;
    // Trunk-like branches say nothing about the work, so the project name stays.
    if (b == "main" || b == "master" || b == "trunk" || b == "develop" || b == "dev")
        return name;
    // Also true for an empty branch, as all_of holds on an empty range.
    if (std::all_of(b.begin(), b.end(), isHexDigit))
        return name; // a detached commit, or no branch name at all
    std::string last;
    size_t start = 0;
    while (start <= b.size()) {
        const size_t slash = b.find('/', start);
        const size_t end = slash == std::string::npos ? b.size() : slash;
        // Empty parts are skipped, so "feature/login-form" leaves "login-form" and "fix/" still
        // leaves "fix".
        if (end > start)
            last = b.substr(start, end - start);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // Happens only when the branch consists of slashes alone.
    if (last.empty())
        last = b;
    std::replace(last.begin(), last.end(), '-', ' ');
    std::replace(last.begin(), last.end(), '_', ' ');
    return last;
}

} // namespace tarnel
