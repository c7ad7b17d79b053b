/*
 * Calculates the numbers and short texts shown for servers: the memory breakdown, sizes, durations
 * and shares, clean-up reasons, subtitles and the process tree. The functions work on the values
 * passed in and keep no state; the current time is an argument too, so the same input gives the
 * same text. The text functions build on each other, with subtitleText() using ageText() and both
 * durations and reasons going through shortDuration().
 */
#include "ui/projects/ServerFigures.h"

#include "model/Format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <unordered_set>

namespace tarnel {

namespace {

// Rounds down, so a size never reads larger than it is.
std::string wholeText(double value) { return fixedText(std::floor(value), 0); }

} // namespace

std::vector<Project> listeningServers(const std::vector<Project>& projects)
{
    std::vector<Project> servers;
    for (const Project& project : projects) {
        const bool listens = std::any_of(project.processes.begin(), project.processes.end(),
            [](const ProjectProcess& process) { return !process.ports.empty(); });
        if (listens)
            servers.push_back(project);
    }
    return servers;
}

// Splits the memory so the parts always add up: servers, other apps and free make the total, and
// the listed apps plus the rest make the other apps. With 16 GB in total, 10 used and 3 in
// servers, 7 are left for other apps and 6 are free.
Breakdown makeBreakdown(const std::vector<Project>& servers, const Snapshot& snapshot)
{
    const MemoryStats& m = snapshot.memory;
    // Capped at the total, since the unsigned subtraction for the free part would otherwise wrap
    // round.
    const uint64_t used = std::min(m.app + m.wired + m.compressed, m.total);
    uint64_t serverBytes = 0;
    std::unordered_set<int32_t> serverPids;
    for (const Project& project : servers) {
        for (const ProjectProcess& process : project.processes) {
            serverBytes += process.memory;
            serverPids.insert(process.pid);
        }
    }
    Breakdown b;
    b.total = m.total;
    // The sum over processes can exceed the used figure, so it is capped as well to keep the other
    // apps from wrapping.
    b.servers = std::min(serverBytes, used);
    b.otherApps = used - b.servers;
    b.free = m.total - used;
    // Apps below 2% of the total get no part of their own and stay in the rest; with 16 GB that is
    // about 0.32 GB.
    const auto threshold = static_cast<uint64_t>(static_cast<double>(m.total) * 0.02);

    std::vector<const AppUsage*> candidates;
    candidates.reserve(snapshot.apps.size());
    for (const AppUsage& app : snapshot.apps)
        candidates.push_back(&app);
    // Looks at the 12 largest apps for at most 8 places, which leaves some spare for those skipped
    // below.
    const std::size_t considered = std::min<std::size_t>(candidates.size(), 12);
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(considered), candidates.end(),
        [](const AppUsage* a, const AppUsage* b) {
            if (a->memory != b->memory)
                return a->memory > b->memory;
            // partial_sort isn't stable, but the pointers lead into one vector, so comparing them
            // compares positions.
            return a < b; // equal memory keeps the sample's order
        });
    uint64_t remaining = b.otherApps;
    for (std::size_t i = 0; i < considered; ++i) {
        const AppUsage& app = *candidates[i];
        // An app larger than what remains is skipped, which keeps the subtraction below from
        // wrapping. The loop goes on, as a smaller app may still fit: with 7 GB left, one of 8 is
        // passed over and one of 4 leaves 3.
        if (b.apps.size() >= 8 || app.memory < threshold || app.memory > remaining)
            continue;
        // An app that contains a server process is left out, because that process is already
        // counted under servers.
        const bool holdsServer = std::any_of(app.processes.begin(), app.processes.end(),
            [&](const ProcessUsage& process) { return serverPids.count(process.pid) > 0; });
        if (holdsServer)
            continue;
        b.apps.push_back({ app.identity.id, app.identity.name, app.memory, app.identity.bundlePath });
        remaining -= app.memory;
    }
    b.rest = remaining;
    return b;
}

std::string compactBytes(uint64_t bytes, bool withUnit)
{
    const double g = static_cast<double>(bytes) / BytesPerGB;
    std::string number;
    std::string unit;
    // From 10 GB up the decimals are cut off, so 12.7 GB reads "12 GB"; between 1 and 10 one
    // decimal is kept.
    if (g >= 10) {
        number = wholeText(g);
        unit = " GB";
    } else if (g >= 1) {
        number = fixedText(g, 1);
        unit = " GB";
    } else {
        number = wholeText(static_cast<double>(bytes) / BytesPerMB);
        unit = " MB";
    }
    return withUnit ? number + unit : number;
}

std::string shortDuration(double seconds)
{
    if (!std::isfinite(seconds))
        return "1m";
    // Counts whole minutes and shows at least 1, so a negative span from a clock change also reads
    // "1m". Hours run up to 48 before days take over: 90 minutes give "1h", 47 hours "47h" and
    // 2880 minutes "2d".
    const double minutes = std::trunc(seconds / 60);
    if (minutes < 60)
        return fixedText(std::max(minutes, 1.0), 0) + "m";
    if (minutes < 2880)
        return fixedText(std::floor(minutes / 60), 0) + "h";
    return fixedText(std::floor(minutes / 1440), 0) + "d";
}

std::string sharePercentText(double fraction)
{
    const double p = fraction * 100;
    // Written as a negated comparison so that NaN is caught along with negative values. Further
    // down, 0.0005 gives "<0.1%", 0.034 gives "3.4%" and 0.256 gives "26%".
    if (!(fraction >= 0) || !std::isfinite(p) || p == 0)
        return "0%";
    if (p < 0.1)
        return "<0.1%";
    if (p < 10)
        return fixedText(p, 1) + "%";
    return fixedText(std::round(p), 0) + "%";
}

void sortByMemory(std::vector<ProjectProcess>& processes)
{
    // A stable sort keeps processes of equal memory in their given order, so they don't swap
    // places between calls.
    std::stable_sort(processes.begin(), processes.end(),
        [](const ProjectProcess& a, const ProjectProcess& b) { return a.memory > b.memory; });
}

double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

// Needs a reason to clean up, either an orphan with orphan clean-up on or an idle server. A leak
// or protection rules it out, and so does having nothing but shells.
bool isLeftOver(const Project& project)
{
    if (!((project.orphanCleanup && project.orphan) || project.isIdleServer))
        return false;
    if (project.leak || project.isProtected)
        return false;
    return std::any_of(project.processes.begin(), project.processes.end(),
        [](const ProjectProcess& process) { return !process.isShell; });
}

std::string leakLimitText(double leakGB)
{
    std::string number = fixedText(leakGB, 2);
    // Only zeros after a decimal point may go, or "10" would turn into "1". So "4.00" becomes "4"
    // and "2.50" becomes "2.5".
    if (number.find('.') != std::string::npos) {
        while (!number.empty() && number.back() == '0')
            number.pop_back();
        if (!number.empty() && number.back() == '.')
            number.pop_back();
    }
    return "Over " + number + " GB";
}

// The first match wins, so the order is the ranking: a growing leak, any other leak, an orphan, an
// idle server, then plain uptime. Without a start time either there is no reason to give.
std::optional<CleanupReason> cleanupReason(const Project& project, double leakGB, Date now)
{
    if (project.leak && project.leak->kind == ServerLeak::Kind::growing)
        return CleanupReason { "Leaking \u00B7 +" + bytesText(static_cast<double>(project.leak->growth), false),
            "chart.line.uptrend.xyaxis", true };
    if (project.leak)
        return CleanupReason { leakLimitText(leakGB), "exclamationmark.triangle", true };
    if (project.orphanCleanup && project.orphan)
        return CleanupReason { *project.orphan == OrphanReason::worktreeRemoved ? "Worktree removed" : "Folder deleted",
            "folder.badge.minus", false };
    if (project.isIdleServer) {
        std::string text = "Idle";
        if (const auto since = project.status.date())
            text += " " + shortDuration(secondsBetween(*since, now));
        int64_t connections = 0;
        for (const ProjectProcess& process : project.processes)
            connections += process.connections;
        if (connections == 0)
            text += " \u00B7 no connections";
        return CleanupReason { text, "clock", false };
    }
    if (const auto started = project.startedAt())
        return CleanupReason { "Up " + shortDuration(secondsBetween(*started, now)), "clock", false };
    return std::nullopt;
}

std::string ageText(const Project& project, Date now)
{
    if (const auto since = project.status.date()) {
        const double idle = secondsBetween(*since, now);
        // Idle time is named only past an hour; a server idle for 20 minutes shows its uptime
        // instead.
        if (idle > 3600)
            return "idle " + shortDuration(idle);
    }
    if (const auto started = project.startedAt())
        return "up " + shortDuration(secondsBetween(*started, now));
    return {};
}

std::string subtitleText(const Project& project, Date now)
{
    const std::string age = ageText(project, now);
    if (project.orphan) {
        std::string text = *project.orphan == OrphanReason::worktreeRemoved ? "Worktree removed" : "Folder deleted";
        if (!age.empty())
            text += " \u00B7 " + age;
        return text;
    }
    std::string lead;
    // When the title already shows the project's name, the framework or kind takes its place here.
    // Otherwise the name follows with spaces for dashes, "my-shop" as "my shop".
    if (project.displayName() == project.name) {
        lead = project.framework.value_or(project.kind.value_or(std::string()));
    } else {
        lead = project.name;
        std::replace(lead.begin(), lead.end(), '-', ' ');
    }
    if (lead.empty())
        return age;
    if (age.empty())
        return lead;
    return lead + " \u00B7 " + age;
}

std::vector<ProcessTreeRow> processRows(const Project& project)
{
    std::vector<ProjectProcess> visible;
    std::unordered_set<int32_t> pids;
    for (const ProjectProcess& process : project.processes) {
        if (!process.isShell) {
            visible.push_back(process);
            pids.insert(process.pid);
        }
    }
    std::map<int32_t, std::vector<ProjectProcess>> children;
    std::vector<ProjectProcess> roots;
    for (const ProjectProcess& process : visible) {
        // A process whose parent is a shell or outside the project becomes a root, as does one
        // that names itself as parent. With shell 10, its child 11 and grandchild 12, the rows are
        // 11 at depth 0 and 12 at depth 1.
        if (pids.count(process.ppid) && process.ppid != process.pid)
            children[process.ppid].push_back(process);
        else
            roots.push_back(process);
    }
    sortByMemory(roots);
    std::vector<ProcessTreeRow> rows;
    std::unordered_set<int32_t> listed;
    // Depth-first; a pid is listed once, so a parent loop in odd data cannot recurse forever.
    auto append = [&](auto& self, const ProjectProcess& process, int depth) -> void {
        if (!listed.insert(process.pid).second)
            return;
        rows.push_back({ process, depth });
        auto found = children.find(process.pid);
        if (found == children.end())
            return;
        std::vector<ProjectProcess> kids = found->second;
        sortByMemory(kids);
        for (const ProjectProcess& child : kids)
            self(self, child, depth + 1);
    };
    for (const ProjectProcess& root : roots)
        append(append, root, 0);
    return rows;
}

std::string treeIndent(int depth)
{
    if (depth <= 0)
        return {};
    std::string indent;
    // The first level gets only the corner sign, and each deeper one adds two spaces before it, so
    // depth 3 has four.
    for (int i = 1; i < depth; ++i)
        indent += "  ";
    return indent + "\u2514 ";
}

std::string shortFolderPath(const std::string& path, const std::string& home)
{
    std::string p = path;
    if (!home.empty() && home != "/") {
        std::string prefix = home;
        while (prefix.size() > 1 && prefix.back() == '/')
            prefix.pop_back();
        if (path == prefix)
            p = "~";
        else if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 && path[prefix.size()] == '/')
            p = "~" + path.substr(prefix.size());
    }
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= p.size()) {
        const std::size_t slash = p.find('/', start);
        const std::size_t end = slash == std::string::npos ? p.size() : slash;
        // Empty pieces from leading, doubled or trailing slashes aren't counted.
        if (end > start)
            pieces.push_back(p.substr(start, end - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // Up to three pieces are shown whole. "~/code/shop/web" has four, so it becomes
    // "~/…/shop/web".
    if (pieces.size() < 4)
        return p;
    return pieces.front() + "/\u2026/" + pieces[pieces.size() - 2] + "/" + pieces.back();
}

} // namespace tarnel
