#pragma once

#include "model/Date.h"
#include "model/ProcessRole.h"
#include "model/ProcessUsage.h"
#include "model/Project.h"
#include "model/ProjectSettings.h"
#include "platform/FileId.h"
#include "platform/ProcFs.h"
#include "projects/ProjectMetaReader.h"
#include "projects/ProjectRoots.h"
#include "projects/ServerActivity.h"
#include "projects/ServerRule.h"
#include "readers/ListeningPortsReader.h"
#include "readers/ProcessReader.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnel {

class AgentSessions;
class ServerObservations;

// Turns one sample of the user's processes into development projects: the
// processes working inside a project folder, grouped by folder, with their ports,
// connections, status, idle, orphan and leak flags, history and agent links.
// Keeps caches and activity records between scans; one thread at a time.
class ProjectsReader {
public:
    // What the reader needs of the system; tests point it at their own folders.
    struct Environment {
        std::string home;
        uint32_t uid = 0;
        int32_t selfPid = 0;
        std::filesystem::path procRoot = "/proc";
        std::vector<std::string> excludedFolders;
        AgentSessions* agents = nullptr; // the shared sessions reader when null
        std::function<Date()> clock = currentDate;
        // Threads that read the processes' working folders at once; for a
        // caller that waits on one scan.
        unsigned readThreads = 1;
    };

    // The developer-process classifier: name, arguments, kept ports, shell flag,
    // parent pid and the folder's framework. It is asked again for a process
    // only when one of these changed.
    using RoleClassifier = std::function<std::optional<ProcessRole>(const std::string&,
        const std::vector<std::string>&, const std::vector<int>&, bool, int32_t, const std::optional<std::string>&)>;

    // Per process, read once per process lifetime.
    struct Detail {
        // The process's name when these were read: a process that runs exec keeps
        // its pid and start time but not its name, and is read again.
        std::string name;
        // And the kernel's command name then: a program that retitles itself once it
        // is up (npm's "npm run dev" over "node /usr/bin/npm run dev") keeps its name
        // but not this, and is read again with the words it now shows.
        std::string comm;
        std::optional<std::string> command;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> agentEnvironment;
        bool viaCodex = false;
        bool operator==(const Detail&) const = default;
    };

    // pid -> (bytes in, bytes out) per second.
    using NetworkRates = std::unordered_map<int32_t, std::pair<double, double>>;

    static Environment systemEnvironment();

    ProjectsReader();
    // Without a classifier the process readers' role rules are used.
    explicit ProjectsReader(Environment environment, RoleClassifier classifier = {});

    // `ticks`: the start and processor times of the rows as their pass read
    // them; a candidate found there is not read again. `established`: the
    // machine's established TCP sockets, read a moment ago by the caller (see
    // ListeningPortsReader::readWithConnections); the servers' connections are
    // counted against them instead of the kernel being asked.
    std::vector<Project> scan(const std::vector<ProcessUsage>& rows, const NetworkRates& network,
        const ProjectSettings& settings, const ProcessReader::TickTable& ticks = {},
        const std::vector<TcpSocketPort>* established = nullptr);

    Detail processDetail(const ProcessUsage& row, const std::string& root,
        const std::unordered_map<int32_t, const ProcessUsage*>& index) const;

    // The runtime of a process name ("node", "python" ...), absent when unknown.
    static std::optional<std::string> runtime(const std::string& name);

    // Observations kept between runs (the command line's): with them, whether a
    // process is busy is judged over the time since the last run, and its last
    // activity is known from before this reader existed. `windowSeconds`: how long
    // the rows' processor figures were measured over. Null: none.
    void setObservations(ServerObservations* observations, double windowSeconds)
    {
        m_observations = observations;
        m_observationWindow = windowSeconds;
    }

    // A server process's own share of memory where its row carries its
    // resident size instead: every figure of a server (its rows, history and
    // leak) then stands on one basis from its first pass on. Asked only for
    // the processes a scan keeps as part of a server (its job included); none
    // keeps the row's figure. Empty: not asked.
    using OwnMemory = std::function<std::optional<uint64_t>(int32_t pid)>;
    void setOwnMemory(OwnMemory ownMemory) { m_ownMemory = std::move(ownMemory); }

    Date launched() const { return m_launched; }
    const ServerActivity& activity() const { return m_activity; }
    std::size_t detailCount() const { return m_details.size(); }

private:
    struct Pair {
        ProjectProcess item;
        bool busy = false;
        uint64_t unique = 0;
        std::size_t order = 0; // when the scan met it
        bool folderRemoved = false; // the kernel says its working folder was removed
        serverRule::Part part = serverRule::Part::program;
        int32_t session = 0;
        int32_t group = 0; // its process group
        // The group and session of the terminal job it serves in, for a
        // listener typed at a shell with job control; 0 otherwise.
        int32_t jobGroup = 0;
        int32_t jobSession = 0;
        // Its process group when it is a shell running a script file from outside
        // the project (a whole path) and leads no group of its own; 0 otherwise.
        int32_t scriptGroup = 0;
        bool listens = false; // on any port, inside the listed range or not
        std::string command;  // its argument words, joined
    };

    // Marks each process with the server it is part of, if any.
    static void assignServers(std::vector<Pair>& pairs, std::vector<serverRule::Node>& nodes,
        const std::unordered_map<int32_t, std::size_t>& nodeOf);
    // Makes the rest of a listener's terminal job part of its server: what
    // keeps it (a watcher, a make) and the other commands of its pipeline
    // (a tee), which stopping the job ends too.
    static void joinJobs(std::vector<Pair>& pairs);

    std::vector<AgentLink> agents(const std::vector<Pair>& pairs, const std::string& root);
    Project buildProject(const std::string& root, std::vector<Pair>& pairs, const ProjectSettings& settings, Date now);

    Environment m_environment;
    ProcFs m_proc;
    RoleClassifier m_classifier;
    ProjectRoots m_roots;
    ProjectMetaReader m_meta;
    ServerActivity m_activity;
    ListeningPortsReader m_ports;
    std::unordered_map<int32_t, ProcFs::HeldFile> m_statFiles; // by pid, for the candidates
    // The processes whose working folder a scan read, by pid, with a handle on
    // the link kept from their second scan on (within m_heldCwdBudget
    // descriptors): most processes of a build end before it. Kept from scan to
    // scan; an entry no scan met is dropped.
    struct FolderLink {
        uint64_t startTicks = 0;
        ProcFs::HeldFile file;
        // The folder last read and when. A process that has not run since
        // cannot have changed folder; a folder renamed under it moves without it.
        std::optional<std::string> folder;
        double readAt = 0;
        // How long the process had run (0: not known) when `id`, the folder
        // itself, was taken after it. While the run time stays the same, the
        // process works in that very folder: its path is `folder` for as long
        // as that path names it, which is asked once a scan per folder; without
        // an id the folder is read again after FolderRecheckSeconds.
        uint64_t ranNanos = 0;
        std::optional<FileId> id;
        uint64_t metInScan = 0;
    };
    static constexpr double FolderRecheckSeconds = 30;
    static constexpr double FolderWithIdRecheckSeconds = 300;
    std::unordered_map<int32_t, FolderLink> m_cwdFiles;
    uint64_t m_scans = 0;
    std::vector<int32_t> m_livePids; // this scan's, ascending; kept for its room
    std::size_t m_heldCwdBudget = 0;
    std::size_t m_heldStatBudget = 0; // candidates' stat files held between scans
    std::unordered_map<uint64_t, Detail> m_details;
    // What the classifier was last given for a process, and its answer.
    struct RoleInputs {
        std::string name;
        std::vector<std::string> arguments;
        std::vector<int> ports;
        bool shell = false;
        int32_t ppid = 0;
        std::optional<std::string> framework;
    };
    std::unordered_map<uint64_t, std::pair<RoleInputs, std::optional<ProcessRole>>> m_roles;
    // By a listener's unique id: its job, and the job's command line as typed, read once.
    struct TypedJob {
        int32_t group = 0;
        int32_t session = 0;
        std::optional<std::string> typed;
    };
    std::unordered_map<uint64_t, TypedJob> m_typed;
    Date m_launched;
    ServerObservations* m_observations = nullptr;
    double m_observationWindow = 0;
    OwnMemory m_ownMemory;
    uint64_t m_bootTime = 0;
    std::optional<double> m_uptimeAtScan; // the kernel's seconds since boot at this scan
    uint64_t m_ticksPerSecond = 100;
};

// Stops a project's non-shell processes (pinned to the start times the scan saw)
// through the server control. Absent when every signal went out or there was
// nothing to stop; else the sentence for the user.
std::optional<std::string> stopProject(const Project& project, bool force);

} // namespace tarnel
