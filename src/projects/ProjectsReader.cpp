#include "projects/ProjectsReader.h"

#include "base/ParallelFor.h"
#include "base/XdgDirs.h"
#include "platform/DescriptorBudget.h"
#include "platform/ProcFs.h"
#include "platform/ProcFiles.h"
#include "platform/ProcessArguments.h"
#include "platform/SocketTable.h"
#include "projects/AgentSessions.h"
#include "projects/CommandLine.h"
#include "projects/ServerControl.h"
#include "projects/SmallTextFile.h"
#include "projects/ServerObservations.h"
#include "projects/ServerRule.h"
#include "projects/TerminalJob.h"
#include "readers/ListeningPortsReader.h"
#include "readers/ProcessReader.h"
#include "readers/ProcessRoleRules.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <future>
#include <set>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace tarnel {

namespace {

constexpr int MaxAncestors = 12;
// Fewer working folders than this are not worth a thread.
constexpr std::size_t FoldersPerThread = 256;

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string lastComponent(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isAgentVariable(const std::string& name)
{
    return name == "CLAUDE_CODE_SESSION_ID" || name.starts_with("CONDUCTOR_WORKSPACE_") || name.starts_with("CODEX_");
}

// An ordinary application bundle is not a development process, unless the bundle
// sits inside a framework folder.
bool isApplicationBundle(const std::string& path)
{
    const auto app = path.rfind(".app/");
    if (app == std::string::npos)
        return false;
    return path.substr(0, app).find(".framework/") == std::string::npos;
}

// The last `count` components of the path, joined by "/".
std::string lastComponents(const std::string& path, std::size_t count)
{
    std::size_t at = path.size();
    for (std::size_t i = 0; i < count; ++i) {
        const auto slash = at == 0 ? std::string::npos : path.rfind('/', at - 1);
        if (slash == std::string::npos || slash == 0)
            return path.starts_with('/') ? path.substr(1) : path;
        at = slash;
    }
    return path.substr(at + 1);
}

// A script named by its whole path that lies outside the project's folder; a
// relative one, read from wherever its shell stands now, is taken as inside.
bool isOutside(const std::string& script, const std::string& root)
{
    if (!script.starts_with('/'))
        return false;
    return !(script.starts_with(root) && (script.size() == root.size() || script[root.size()] == '/'));
}

// Two packages of one name (apps/web and admin/web) are told apart by the
// nearest parent folder in which their paths differ: "apps/web", "admin/web";
// "a/…/web" style names never grow longer than that folder and the name.
void distinguishNames(std::vector<Project>& projects)
{
    std::map<std::string, std::vector<Project*>> byName;
    for (auto& project : projects)
        byName[lowered(project.name)].push_back(&project);
    for (auto& [name, same] : byName) {
        if (same.size() < 2)
            continue;
        for (Project* project : same) {
            // The fewest trailing components that no other project of the name shares.
            for (std::size_t depth = 2; depth < 64; ++depth) {
                const std::string tail = lastComponents(project->path, depth);
                const bool unique = std::none_of(same.begin(), same.end(), [&](const Project* other) {
                    return other != project && lastComponents(other->path, depth) == tail;
                });
                const bool whole = tail.size() + 1 >= project->path.size();
                if (!unique && !whole)
                    continue;
                const std::string parent = lastComponents(project->path, depth);
                const std::string first = parent.substr(0, parent.find('/'));
                project->name = first + "/" + project->name;
                break;
            }
        }
    }
}

} // namespace

ProjectsReader::Environment ProjectsReader::systemEnvironment()
{
    Environment environment;
    environment.home = xdg::homeDir().string();
    environment.uid = ::getuid();
    environment.selfPid = ::getpid();
    environment.excludedFolders = ProjectRoots::defaultExcludedFolders(environment.home);
    return environment;
}

ProjectsReader::ProjectsReader()
    : ProjectsReader(systemEnvironment())
{
}

ProjectsReader::ProjectsReader(Environment environment, RoleClassifier classifier)
    : m_environment(std::move(environment))
    , m_proc(m_environment.procRoot)
    , m_classifier(classifier ? std::move(classifier) : RoleClassifier(processRole::classify))
    , m_roots(m_environment.home, m_environment.excludedFolders)
    , m_meta(m_environment.home)
    , m_ports(m_environment.procRoot)
    , m_launched(m_environment.clock())
{
    m_bootTime = m_proc.bootTime().value_or(0);
    m_ticksPerSecond = std::max<uint64_t>(ProcFs::clockTicksPerSecond(), 1);
    m_heldCwdBudget = descriptorBudget(DescriptorHolder::workingFolders);
    m_heldStatBudget = descriptorBudget(DescriptorHolder::candidateFiles);
}

std::optional<std::string> ProjectsReader::runtime(const std::string& processName)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 15> RuntimePrefixes = { {
        { "node", "node" }, { "python", "python" }, { "ruby", "ruby" }, { "java", "java" }, { "deno", "deno" },
        { "bun", "bun" }, { "php", "php" }, { "beam", "elixir" }, { "dotnet", "dotnet" }, { "cargo", "rust" },
        { "go", "go" }, { "uvicorn", "python" }, { "gunicorn", "python" }, { "rails", "ruby" }, { "puma", "ruby" },
    } };
    std::string name = lowered(processName);
    if (name.starts_with("python"))
        name = "python";
    for (const auto& [prefix, kind] : RuntimePrefixes) {
        if (name.starts_with(prefix))
            return std::string(kind);
    }
    return std::nullopt;
}

ProjectsReader::Detail ProjectsReader::processDetail(const ProcessUsage& row, const std::string& root,
    const std::unordered_map<int32_t, const ProcessUsage*>& index) const
{
    Detail detail;
    detail.name = row.name;
    if (auto arguments = processArguments(row.pid, m_environment.procRoot)) {
        detail.command = displayCommand(arguments->arguments, root, m_environment.home);
        detail.arguments = arguments->arguments;
        for (const auto& [name, value] : arguments->environment) {
            if (isAgentVariable(name))
                detail.agentEnvironment[name] = value;
        }
    }
    int32_t parent = row.ppid;
    for (int step = 0; step < MaxAncestors; ++step) {
        if (parent < 2)
            break;
        auto it = index.find(parent);
        if (it == index.end())
            break;
        if (lowered(it->second->name) == "codex" || it->second->path.find("/Codex.app/") != std::string::npos) {
            detail.viaCodex = true;
            break;
        }
        parent = it->second->ppid;
    }
    return detail;
}

std::vector<Project> ProjectsReader::scan(const std::vector<ProcessUsage>& rows, const NetworkRates& network,
    const ProjectSettings& settings, const ProcessReader::TickTable& ticks,
    const std::vector<TcpSocketPort>* established)
{
    const Date now = m_environment.clock();
    // A process's age is the kernel's own reckoning: seconds since boot less its start. The
    // boot time read at the start would put every start off by a step of the wall clock since.
    m_uptimeAtScan = m_proc.uptimeSeconds();
    // The rows by pid, made at the first process whose detail is read.
    std::unordered_map<int32_t, const ProcessUsage*> index;
    const auto rowsByPid = [&index, &rows]() -> const std::unordered_map<int32_t, const ProcessUsage*>& {
        if (index.empty()) {
            index.reserve(rows.size());
            for (const auto& row : rows)
                index[row.pid] = &row;
        }
        return index;
    };

    const ProcFs& proc = m_proc;
    std::optional<SocketTable> sockets; // read once, at the first candidate
    // With threads to share the work, the table is read beside the working
    // folders instead: nearly every scan meets a candidate.
    std::future<SocketTable> early;
    if (m_environment.readThreads > 1) {
        try {
            early = std::async(std::launch::async, [root = m_environment.procRoot] { return SocketTable::read(root); });
        } catch (const std::system_error&) {
            // No thread to be had: read at the first candidate as usual.
        }
    }
    std::map<std::string, std::vector<Pair>> byRoot;
    std::vector<std::string> rootOrder;
    std::set<uint64_t> seenDetails;
    std::unordered_set<uint64_t> seenRoles;
    std::size_t metCount = 0;

    // The working folder of every process of the user: a read per process
    // that may have changed folder, and the part that other threads may share.
    // A process met by the last scan too is read through a handle on its link,
    // which the kernel answers with the folder of the moment.
    ++m_scans;
    std::vector<std::optional<std::string>> folders(rows.size());
    std::vector<FolderLink*> link(rows.size(), nullptr);
    std::vector<ProcFs::HeldFile*> cwdFile(rows.size(), nullptr);
    std::vector<uint64_t> ran(rows.size(), 0);
    std::vector<char> readsFolder(rows.size(), 0);
    std::vector<char> folderKept(rows.size(), 0);
    std::vector<char> takesId(rows.size(), 0);
    std::vector<std::optional<FileId>> ids(rows.size());
    std::size_t heldLinks = 0;
    const double seconds = secondsSince1970(now);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        if (row.uid != m_environment.uid || row.pid == m_environment.selfPid || isApplicationBundle(row.path)
            || row.isKernelThread())
            continue;
        auto [at, added] = m_cwdFiles.try_emplace(row.pid);
        FolderLink& entry = at->second;
        if (!added && entry.metInScan == m_scans)
            continue; // a pid twice in the rows: the first one holds
        const bool same = !added && entry.startTicks == row.startTicks;
        if (!same) {
            entry = FolderLink {};
            entry.startTicks = row.startTicks;
        }
        entry.metInScan = m_scans;
        link[i] = &entry;
        const auto given = ticks.find(row.pid);
        ran[i] = given != ticks.end() ? given->second.ranNanos : 0;
        const double recheck = entry.id ? FolderWithIdRecheckSeconds : FolderRecheckSeconds;
        if (same && entry.folder && ran[i] != 0 && ran[i] == entry.ranNanos && seconds >= entry.readAt
            && seconds - entry.readAt < recheck) {
            folders[i] = entry.folder;
            folderKept[i] = 1;
            heldLinks += std::size_t(entry.file.isOpen());
            continue;
        }
        readsFolder[i] = 1;
        // A run time unknown for a moment (the rows' pass read the whole stat
        // instead) leaves the folder taken before: if the process ran
        // meanwhile, its run time will differ from the one that came with it.
        takesId[i] = ran[i] != 0;
        if (!same || heldLinks >= m_heldCwdBudget) {
            entry.file.close();
            continue; // read by path
        }
        cwdFile[i] = &entry.file;
        ++heldLinks;
    }
    parallelFor(rows.size(), m_environment.readThreads, FoldersPerThread, [&](std::size_t i) {
        if (!readsFolder[i])
            return;
        if (cwdFile[i])
            folders[i] = proc.cwd(rows[i].pid, *cwdFile[i], true);
        else
            folders[i] = proc.cwd(rows[i].pid);
        // After the path: a folder renamed in between shows at the next scan.
        if (takesId[i] && folders[i])
            ids[i] = proc.cwdId(rows[i].pid);
    });
    // What each folder path names, asked once a scan: a build's or a server's
    // hundreds of processes mostly work in one.
    std::unordered_map<std::string, std::optional<FileId>> folderIds;
    const auto idOf = [&folderIds](const std::string& folder) -> const std::optional<FileId>& {
        auto [known, added] = folderIds.try_emplace(folder);
        if (added)
            known->second = fileIdOf(folder);
        return known->second;
    };
    const auto exists = [&idOf](const std::string& folder) { return idOf(folder).has_value(); };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!link[i])
            continue;
        FolderLink& entry = *link[i];
        if (folderKept[i]) {
            // The process works in the folder it did; only its path may have moved.
            const bool moved = entry.id ? idOf(*folders[i]) != entry.id
                                        : m_roots.cachedRoot(*folders[i]) && !exists(*folders[i]);
            if (!moved)
                continue;
            folders[i] = entry.file.isOpen() ? proc.cwd(rows[i].pid, entry.file, true) : proc.cwd(rows[i].pid);
            folderKept[i] = 0;
        } else if (takesId[i]) {
            entry.ranNanos = ran[i];
            entry.id = ids[i];
        }
        entry.folder = folders[i];
        entry.readAt = seconds;
    }
    std::erase_if(m_cwdFiles, [this](const auto& item) { return item.second.metInScan != m_scans; });

    // The processes working in a project, and the sockets of those that may listen.
    struct Candidate {
        std::size_t row;
        std::string root;
        std::optional<PidStat> stat;
        uint64_t unique;
        bool folderRemoved = false;
    };
    std::vector<Candidate> candidates;
    // The stat files of this scan's candidates, kept open for the next.
    std::unordered_map<int32_t, ProcFs::HeldFile> statFiles;
    std::vector<ListeningPortsReader::ProcessKey> listeners;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& folder = folders[i];
        if (!folder || folder->empty())
            continue;
        auto root = m_roots.cachedRoot(*folder);
        if (!root)
            continue;
        std::optional<PidStat> stat;
        if (auto given = ticks.find(rows[i].pid); given != ticks.end()) {
            // Read by the rows' own pass; only their sum of processor time is used.
            stat.emplace();
            stat->startTicks = given->second.start;
            stat->userTicks = given->second.processor;
            stat->processGroup = given->second.group;
            stat->session = given->second.session;
            stat->comm = given->second.comm;
        } else {
            auto [held, added] = statFiles.try_emplace(rows[i].pid);
            if (added) {
                if (auto kept = m_statFiles.find(rows[i].pid); kept != m_statFiles.end())
                    held->second = std::move(kept->second);
            }
            stat = proc.stat(rows[i].pid, held->second, statFiles.size() <= m_heldStatBudget);
        }
        const uint64_t unique = stat ? ProcessReader::uniqueID(rows[i].pid, stat->startTicks) : 0;
        listeners.emplace_back(rows[i].pid, unique);
        // A folder missing here may only be out of sight (another mount
        // namespace); removed is what the kernel says of the process's own.
        const bool removed = !exists(*folder) && workingDirectoryRemoved(rows[i].pid, m_environment.procRoot);
        candidates.push_back({ i, std::move(*root), std::move(stat), unique, removed });
    }
    m_statFiles = std::move(statFiles);
    std::map<int32_t, ListeningPorts> listening;
    if (!listeners.empty() && !early.valid() && m_environment.procRoot == "/proc") {
        // The kernel is asked for the listening sockets, then, unless the
        // caller read them, for the connections on the ports of those a candidate holds.
        listening = m_ports.readWithConnections(listeners, {}, established);
    } else {
        if (!listeners.empty())
            sockets = early.valid() ? early.get() : SocketTable::read(m_environment.procRoot);
        listening = m_ports.read(listeners, sockets ? *sockets : SocketTable());
    }

    for (auto& candidate : candidates) {
        const auto& row = rows[candidate.row];
        const std::optional<std::string> root = std::move(candidate.root);
        const auto& stat = candidate.stat;
        const uint64_t unique = candidate.unique;

        ListeningPorts found;
        if (auto it = listening.find(row.pid); it != listening.end())
            found = it->second;
        std::vector<int64_t> ports;
        for (int64_t port : found.ports) {
            if (settings.portRange.contains(port))
                ports.push_back(port);
        }

        std::optional<std::pair<double, double>> rates;
        if (auto it = network.find(row.pid); it != network.end())
            rates = it->second;
        // Judged on the process's own clock ticks since the last scan, by the same
        // rule the command line applies across its runs.
        bool busy = stat ? m_activity.observeTicks(row.pid, stat->startTicks, stat->userTicks + stat->systemTicks, now,
                               m_ticksPerSecond, rates)
                         : ServerActivity::isBusy(row.cpu, rates);
        // With the shared record, the command line and the desktop program judge
        // by the same looks and the same clock.
        if (m_observations && stat && unique != 0) {
            busy = m_observations->observe(row.pid, stat->startTicks, stat->userTicks + stat->systemTicks, now, busy,
                row.cpu, m_observationWindow, ServerActivity::isBusy(0, rates));
            if (auto since = m_observations->lastActive(row.pid, stat->startTicks))
                m_activity.recordActivity(row.pid, unique, true, *since);
        }
        m_activity.recordActivity(row.pid, unique, busy, now);

        std::optional<Date> started;
        if (stat && (m_uptimeAtScan || m_bootTime > 0)) {
            const double startedAfterBoot = static_cast<double>(stat->startTicks) / static_cast<double>(m_ticksPerSecond);
            const double startSeconds = m_uptimeAtScan
                ? secondsSince1970(now) - std::max(*m_uptimeAtScan - startedAfterBoot, 0.0)
                : static_cast<double>(m_bootTime) + startedAfterBoot;
            started = dateFromSecondsSince1970(startSeconds);
            const double cpuSeconds = static_cast<double>(stat->userTicks + stat->systemTicks)
                / static_cast<double>(m_ticksPerSecond);
            m_activity.recordLifetime(row.pid, *started, cpuSeconds, now);
        }

        // The kept detail is used where it lies; only a new one is made here.
        Detail made;
        const Detail* detail = &made;
        if (unique != 0) {
            seenDetails.insert(unique);
            auto it = m_details.find(unique);
            const std::string comm = stat ? stat->comm : std::string();
            if (it != m_details.end() && it->second.name == row.name && it->second.comm == comm) {
                detail = &it->second;
            } else {
                made = processDetail(row, *root, rowsByPid());
                made.comm = comm;
                // A process that is starting a new program has an empty argument area
                // for a moment; keep asking until it can be read, or it would show no
                // command for the rest of its life.
                if (!made.arguments.empty())
                    detail = &m_details.insert_or_assign(unique, std::move(made)).first->second;
                else if (it != m_details.end())
                    m_details.erase(it);
            }
        }

        // The program as its user knows it (vim.basic is vim, busybox as sh is sh),
        // and what it is to a server. A shell that runs a script file (`./dev.sh`
        // looping over a server) is part of the server, not a terminal the user types in.
        const std::string program = serverRule::programName(row.name, detail->arguments);
        const serverRule::Part part = serverRule::partOf(program, detail->arguments);
        const bool shell = (serverRule::isShellProgram(program) || serverRule::isMultiplexer(program))
            && !runsScriptFile(detail->arguments);
        const auto meta = m_meta.meta(*root, now);
        std::optional<ProcessRole> role;
        if (m_classifier) {
            std::vector<int> rolePorts(ports.begin(), ports.end());
            auto known = unique != 0 ? m_roles.find(unique) : m_roles.end();
            const RoleInputs* asked = known != m_roles.end() ? &known->second.first : nullptr;
            if (asked && asked->name == program && asked->arguments == detail->arguments && asked->ports == rolePorts
                && asked->shell == shell && asked->ppid == row.ppid && asked->framework == meta.framework) {
                role = known->second.second;
            } else {
                role = m_classifier(program, detail->arguments, rolePorts, shell, row.ppid, meta.framework);
                if (unique != 0) {
                    m_roles.insert_or_assign(unique,
                        std::make_pair(RoleInputs { program, detail->arguments, std::move(rolePorts), shell,
                                           row.ppid, meta.framework },
                            role));
                }
            }
            if (unique != 0)
                seenRoles.insert(unique);
        }

        Pair pair;
        pair.item.pid = row.pid;
        pair.item.name = row.name;
        pair.item.ports = ports;
        pair.item.memory = row.memory;
        pair.item.cpu = row.cpu;
        pair.item.isShell = shell;
        pair.item.started = started;
        pair.item.ppid = row.ppid;
        pair.item.command = shell || unique == 0 ? std::nullopt : detail->command;
        pair.item.role = role;
        pair.item.connections = ports.empty() ? 0 : found.connections;
        pair.item.startTicks = stat ? stat->startTicks : 0;
        pair.busy = busy;
        pair.unique = unique;
        pair.folderRemoved = candidate.folderRemoved;
        pair.order = metCount++;
        pair.part = part;
        pair.session = stat ? stat->session : 0;
        pair.group = stat ? stat->processGroup : 0;
        if (stat && stat->processGroup > 0 && stat->processGroup != row.pid) {
            if (auto script = scriptFileArgument(detail->arguments); script && isOutside(*script, *root))
                pair.scriptGroup = stat->processGroup;
        }
        pair.listens = !found.ports.empty();
        for (const auto& word : detail->arguments)
            pair.command += (pair.command.empty() ? "" : "\x1f") + word;
        auto [slot, inserted] = byRoot.try_emplace(*root);
        if (inserted)
            rootOrder.push_back(*root);
        slot->second.push_back(std::move(pair));
    }

    std::erase_if(m_details, [&](const auto& entry) { return !seenDetails.contains(entry.first); });
    std::erase_if(m_roles, [&](const auto& entry) { return !seenRoles.contains(entry.first); });
    // A listener's job, read once for its life: the table of every process is
    // taken only in a scan that meets a new one.
    std::optional<ServerControl::ProcessTable> table;
    for (auto& [root, pairs] : byRoot) {
        for (auto& pair : pairs) {
            if (!pair.listens || pair.unique == 0 || pair.item.isShell)
                continue;
            auto known = m_typed.find(pair.unique);
            if (known == m_typed.end()) {
                if (!table)
                    table = ServerControl::processTable();
                TypedJob read;
                if (auto job = ServerControl::terminalJob(pair.item.pid, *table)) {
                    read.group = job->group;
                    read.session = job->session;
                    if (auto line = ServerControl::typedCommand(*job, *table); line.typed)
                        read.typed = line.typed->command;
                }
                known = m_typed.emplace(pair.unique, std::move(read)).first;
            }
            pair.item.typed = known->second.typed;
            pair.jobGroup = known->second.group;
            pair.jobSession = known->second.session;
        }
    }
    std::erase_if(m_typed, [&](const auto& entry) { return !seenDetails.contains(entry.first); });
    // The pass gives its rows in pid order: sorted only when they are not.
    m_livePids.clear();
    for (const auto& row : rows)
        m_livePids.push_back(row.pid);
    if (!std::is_sorted(m_livePids.begin(), m_livePids.end()))
        std::sort(m_livePids.begin(), m_livePids.end());
    m_activity.prune(m_livePids);
    if (m_observations)
        m_observations->keepOnly(m_livePids);

    // Every process of the sample, so that a wrapper's whole tree is seen;
    // only a folder with a listener asks.
    std::vector<serverRule::Node> nodes;
    std::unordered_map<int32_t, std::size_t> nodeOf;
    const bool anyListens = std::any_of(byRoot.begin(), byRoot.end(), [](const auto& item) {
        return std::any_of(item.second.begin(), item.second.end(), [](const Pair& pair) { return pair.listens; });
    });
    if (anyListens) {
        nodes.reserve(rows.size());
        for (const auto& row : rows) {
            if (nodeOf.emplace(row.pid, nodes.size()).second) {
                serverRule::Node node;
                node.pid = row.pid;
                node.ppid = row.ppid;
                nodes.push_back(std::move(node));
            }
        }
    }

    std::vector<Project> projects;
    std::set<std::string> kept;
    for (const auto& root : rootOrder) {
        auto& pairs = byRoot[root];
        assignServers(pairs, nodes, nodeOf);
        joinJobs(pairs);
        // A server's figures stand on its own share from the first on. The
        // rest of the folder's processes (a build's compilers, an editor) keep
        // the pass's figure: walking each new one's page tables here would
        // cost more than the pass spends on all processes.
        if (m_ownMemory) {
            for (auto& pair : pairs) {
                if (pair.item.server == 0)
                    continue;
                if (auto own = m_ownMemory(pair.item.pid))
                    pair.item.memory = *own;
            }
        }
        std::stable_sort(pairs.begin(), pairs.end(),
            [](const Pair& a, const Pair& b) { return a.item.memory > b.item.memory; });
        if (std::all_of(pairs.begin(), pairs.end(), [](const Pair& p) { return p.item.isShell; }))
            continue;
        projects.push_back(buildProject(root, pairs, settings, now));
        kept.insert(root);
    }
    m_activity.keepHistories(kept);
    distinguishNames(projects);
    std::stable_sort(projects.begin(), projects.end(),
        [](const Project& a, const Project& b) { return a.memory() > b.memory(); });
    return projects;
}

Project ProjectsReader::buildProject(const std::string& root, std::vector<Pair>& pairs,
    const ProjectSettings& settings, Date now)
{
    Project project;
    project.path = root;
    project.name = lastComponent(root);
    for (const auto& pair : pairs)
        project.processes.push_back(pair.item);

    const ProjectProcess* runtimeProcess = nullptr;
    for (const auto& process : project.processes) {
        if (!process.ports.empty()) {
            runtimeProcess = &process;
            break;
        }
    }
    if (!runtimeProcess) {
        for (const auto& process : project.processes) {
            if (!process.isShell) {
                runtimeProcess = &process;
                break;
            }
        }
    }
    if (runtimeProcess)
        project.kind = runtime(runtimeProcess->name);
    project.status = ProjectStatus::none();

    const auto meta = m_meta.meta(root, now);
    project.branch = meta.branch;
    project.deploys = meta.deploys;
    const bool removed = std::any_of(pairs.begin(), pairs.end(), [](const Pair& p) { return p.folderRemoved; });
    if (meta.folderMissing && removed)
        project.orphan = OrphanReason::folderDeleted;
    else if (meta.worktreeRemoved)
        project.orphan = OrphanReason::worktreeRemoved;

    std::string commands;
    for (const auto& process : project.processes) {
        if (!process.command)
            continue;
        if (!commands.empty())
            commands += ' ';
        commands += *process.command;
    }
    commands = lowered(commands);
    if (commands.find("storybook") != std::string::npos)
        project.framework = "Storybook";
    else if (meta.framework)
        project.framework = meta.framework;
    else if (commands.find("vite") != std::string::npos)
        project.framework = "Vite";

    // A database is protected whatever the user's list says: its role promises it is never stopped.
    const std::unordered_set<std::string> protectedNames(settings.protectedNames.begin(), settings.protectedNames.end());
    for (const auto& process : project.processes) {
        if (!process.isShell && processRole::isProtectedFromCleanup(process.name, process.role, protectedNames))
            project.isProtected = true;
    }
    const bool eligible = settings.cleanupMode != CleanupMode::off && !project.isProtected;
    project.orphanCleanup = eligible && settings.cleanupWorktrees;

    ServerActivity::StatusFacts facts;
    double largestLifetime = -1;
    for (const auto& pair : pairs) {
        if (!pair.item.isShell && pair.busy)
            facts.busyNonShell = true;
        if (pair.item.ports.empty())
            continue;
        facts.listening = true;
        if (auto active = m_activity.lastActive(pair.item.pid)) {
            if (!facts.latestActive || active->date > *facts.latestActive)
                facts.latestActive = active->date;
        }
        if (pair.item.started && (!facts.earliestStart || *pair.item.started < *facts.earliestStart))
            facts.earliestStart = pair.item.started;
        if (auto lifetime = m_activity.lifetimeCPU(pair.item.pid))
            largestLifetime = std::max(largestLifetime, *lifetime);
    }
    facts.quiet = largestLifetime < 0.002;
    project.status = ServerActivity::status(facts, m_launched, now);
    if (eligible) {
        const auto kind = project.status.kind();
        if (kind == ProjectStatus::Kind::barelyUsed)
            project.isIdleServer = true;
        else if (kind == ProjectStatus::Kind::idle && project.status.date()
            && std::chrono::duration<double>(now - *project.status.date()).count() >= settings.idleAfter)
            project.isIdleServer = true;
    }

    project.history = m_activity.recordHistory(root, project.memory(), project.cpu(), now);
    if (facts.listening && settings.leakEnabled)
        project.leak = ServerActivity::leak(project, settings, now);
    if (settings.linkAgents)
        project.agents = agents(pairs, root);
    return project;
}

void ProjectsReader::assignServers(std::vector<Pair>& pairs, std::vector<serverRule::Node>& nodes,
    const std::unordered_map<int32_t, std::size_t>& nodeOf)
{
    // Only a listener makes a server: without one, no process of the folder is part of one.
    if (std::none_of(pairs.begin(), pairs.end(), [](const Pair& pair) { return pair.listens; })) {
        for (auto& pair : pairs)
            pair.item.server = 0;
        return;
    }
    for (const auto& pair : pairs) {
        auto& node = nodes[nodeOf.at(pair.item.pid)];
        node.member = true;
        node.part = pair.part;
        node.session = pair.session;
        node.listens = pair.listens;
        node.command = pair.command;
        node.subshellLeftBehind = pair.scriptGroup != 0 && !nodeOf.contains(pair.scriptGroup);
    }
    const auto tops = serverRule::serverTops(nodes);
    for (auto& pair : pairs) {
        auto& node = nodes[nodeOf.at(pair.item.pid)];
        node.member = false;
        node.subshellLeftBehind = false;
        auto top = tops.find(pair.item.pid);
        pair.item.server = top == tops.end() ? 0 : top->second;
    }
}

void ProjectsReader::joinJobs(std::vector<Pair>& pairs)
{
    // A job's group, with the server its listener is part of.
    std::map<std::pair<int32_t, int32_t>, int32_t> jobs; // (session, group) -> server
    for (const auto& pair : pairs) {
        if (pair.jobGroup != 0 && pair.item.server != 0)
            jobs.emplace(std::pair(pair.jobSession, pair.jobGroup), pair.item.server);
    }
    if (jobs.empty())
        return;
    std::unordered_map<int32_t, const Pair*> byPid;
    for (const auto& pair : pairs)
        byPid.emplace(pair.item.pid, &pair);
    // The job's group and everything started from it in the folder, also what
    // put itself in a group or a session of its own (a watcher's child).
    const auto serverOf = [&](const Pair& pair) -> int32_t {
        const Pair* at = &pair;
        for (std::size_t steps = 0; at && !at->item.isShell && steps < pairs.size(); ++steps) {
            if (auto job = jobs.find(std::pair(at->session, at->group)); job != jobs.end())
                return job->second;
            auto parent = byPid.find(at->item.ppid);
            at = parent == byPid.end() ? nullptr : parent->second;
        }
        return 0;
    };
    std::vector<int32_t> joined(pairs.size(), 0);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (pairs[i].item.server == 0 && !pairs[i].item.isShell)
            joined[i] = serverOf(pairs[i]);
    }
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (joined[i] != 0)
            pairs[i].item.server = joined[i];
    }
}

std::vector<AgentLink> ProjectsReader::agents(const std::vector<Pair>& pairs, const std::string& root)
{
    std::vector<const Pair*> chosen;
    for (const auto& pair : pairs) {
        if (!pair.item.isShell && !pair.item.ports.empty())
            chosen.push_back(&pair);
    }
    if (chosen.empty()) {
        for (const auto& pair : pairs) {
            if (!pair.item.isShell)
                chosen.push_back(&pair);
        }
    }
    // In the order the scan met the processes, not the memory order.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Pair* a, const Pair* b) { return a->order < b->order; });
    std::vector<std::map<std::string, std::string>> environments;
    bool viaCodex = false;
    bool found = false;
    for (const Pair* pair : chosen) {
        auto it = m_details.find(pair->unique);
        if (pair->unique == 0 || it == m_details.end())
            continue;
        found = true;
        environments.push_back(it->second.agentEnvironment);
        viaCodex = viaCodex || it->second.viaCodex;
    }
    if (!found)
        return {};
    AgentSessions& sessions = m_environment.agents ? *m_environment.agents : AgentSessions::shared();
    return sessions.links(environments, root, viaCodex);
}

std::optional<std::string> stopProject(const Project& project, bool force)
{
    std::vector<ServerControl::ProcessRef> processes;
    for (const auto& process : project.serverProcesses())
        processes.push_back({ process.pid, process.startTicks });
    if (processes.empty())
        return std::nullopt;
    return ServerControl::stop(processes, project.name, force);
}

} // namespace tarnel
