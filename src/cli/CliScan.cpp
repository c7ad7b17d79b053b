#include "cli/CliScan.h"

#include "model/Format.h"
#include "platform/UserDefaults.h"
#include "platform/ProcFs.h"
#include "projects/ProjectsReader.h"
#include "projects/ServerObservations.h"
#include "readers/ProcessReader.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>

namespace tarnel {
namespace {

constexpr auto WarmUpPause = std::chrono::milliseconds(600);
constexpr double TwoToThe64 = 18446744073709551616.0;
constexpr int64_t LargestGrowthMegabytes = (int64_t(1) << 44) - 1;

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<ProcessUsage> processRows(ProcessReader& reader)
{
    auto pass = reader.sample(false);
    std::vector<ProcessUsage> rows;
    rows.reserve(pass.processes.size());
    for (auto& [usage, identity] : pass.processes)
        rows.push_back(std::move(usage));
    return rows;
}

} // namespace

ProjectSettings readProjectSettings(const UserDefaults& defaults)
{
    ProjectSettings settings;
    // Minutes far beyond any lifetime still compare correctly as a double.
    settings.idleAfter = double(defaults.integerValue("idleMinutes").value_or(30)) * 60;

    const auto cleanup = defaults.string("serverCleanup");
    if (cleanup == "off")
        settings.cleanupMode = CleanupMode::off;
    else if (cleanup == "automatic")
        settings.cleanupMode = CleanupMode::automatic;
    else
        settings.cleanupMode = CleanupMode::ask;

    settings.cleanupWorktrees = defaults.boolValue("cleanupWorktrees").value_or(true);

    if (auto names = defaults.stringArray("protectedProcesses")) {
        for (const auto& name : *names)
            settings.protectedNames.insert(lowered(name));
    } else {
        settings.protectedNames = defaultProtectedProcesses();
    }

    const int64_t minimum = defaults.integerValue("serverPortMin").value_or(1);
    const int64_t maximum = defaults.integerValue("serverPortMax").value_or(49151);
    settings.portRange.lower = std::min<int64_t>(std::max<int64_t>(minimum, 1), 65535);
    settings.portRange.upper = std::max<int64_t>(std::min<int64_t>(maximum, 65535), settings.portRange.lower);

    settings.leakEnabled = true;
    // A size that no 64-bit byte count can hold (or not a number) falls back to the default.
    const double leakBytes = defaults.doubleValue("serverLeakGB").value_or(2.0) * BytesPerGB;
    if (std::isfinite(leakBytes) && leakBytes > -BytesPerGB && leakBytes < TwoToThe64)
        settings.leakBytes = leakBytes <= 0 ? 0 : static_cast<uint64_t>(leakBytes);
    const int64_t growth = defaults.integerValue("serverGrowthMB").value_or(500);
    if (growth >= 0 && growth <= LargestGrowthMegabytes)
        settings.growthBytes = static_cast<uint64_t>(growth) * static_cast<uint64_t>(BytesPerMB);

    settings.linkAgents = defaults.boolValue("linkAgents").value_or(true);
    return settings;
}

void discardedPass(CliContext& context)
{
    const auto rows = processRows(context.processes);
    // A projects pass over the discarded rows fills the reader's caches with what
    // does not change until the kept pass (process arguments, project folders, git
    // and manifest facts). Its rows carry no processor figures yet, so it records
    // no activity that could change the kept pass's words.
    context.projects.scan(rows, {}, readProjectSettings(context.defaults));
}

void warmUp(CliContext& context)
{
    // The 0.6 s run from the start of the discarded pass, so its own cost hides
    // in the pause instead of adding to it.
    const auto until = std::chrono::steady_clock::now() + WarmUpPause;
    discardedPass(context);
    std::this_thread::sleep_until(until);
}

std::vector<Project> cliScan(CliContext& context, bool everyPort)
{
    auto rows = processRows(context.processes);
    auto settings = readProjectSettings(context.defaults);
    // A port the listing leaves out can still be named: a listed port can always be stopped.
    if (everyPort)
        settings.portRange = { 1, 65535 };
    // What earlier runs saw decides whether a server is busy or idle: this run
    // alone has watched it for 0.6 s.
    ServerObservations observations(ServerObservations::standardFile(), ProcFs::clockTicksPerSecond());
    context.projects.setObservations(&observations, std::chrono::duration<double>(WarmUpPause).count());
    // A pass shows a process's resident size until it has seen it for a few:
    // the pages a server shares with its siblings and its launcher (a runtime
    // mapped by each of them) would count once per process. The servers' own
    // shares are read as the window reads them.
    context.projects.setOwnMemory(
        [&processes = context.processes](int32_t pid) { return processes.ownMemoryUnlessWalked(pid); });
    auto projects = context.projects.scan(rows, {}, settings);
    context.projects.setOwnMemory({});
    context.projects.setObservations(nullptr, 0);
    observations.save();
    return projects;
}

bool byTotalMemoryDescending(const Project& a, const Project& b)
{
    return a.serverMemory() > b.serverMemory();
}

std::vector<Project> cliProjects(std::vector<Project> projects, bool all)
{
    if (!all)
        std::erase_if(projects, [](const Project& project) { return project.ports().empty(); });
    std::stable_sort(projects.begin(), projects.end(), byTotalMemoryDescending);
    return projects;
}

std::string statusLabels(const Project& project)
{
    std::vector<std::string> words;
    if (project.isProtected)
        words.push_back("protected");
    if (project.orphan == OrphanReason::folderDeleted)
        words.push_back("folder deleted");
    if (project.orphan == OrphanReason::worktreeRemoved)
        words.push_back("worktree removed");
    if (project.leak)
        words.push_back("leaking");
    switch (project.status.kind()) {
    case ProjectStatus::Kind::idle:
        words.push_back("idle");
        break;
    case ProjectStatus::Kind::barelyUsed:
        words.push_back("barely used");
        break;
    case ProjectStatus::Kind::working:
        words.push_back("working");
        break;
    case ProjectStatus::Kind::none:
        if (words.empty())
            words.push_back("running");
        break;
    }
    std::string text;
    for (const auto& word : words) {
        if (!text.empty())
            text += ", ";
        text += word;
    }
    return text;
}

std::string memoryText(uint64_t bytes)
{
    auto [number, unit] = formatBytes(double(bytes), false);
    return number + " " + unit;
}

} // namespace tarnel
