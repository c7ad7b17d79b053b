#pragma once

#include "model/AppComponent.h"
#include "model/AppIdentity.h"
#include "model/ProcessUsage.h"
#include "platform/ProcFs.h"
#include "readers/AppGrouper.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tarnel {

// Takes one reading of every process: name, path, owner, parent, memory, and,
// from the difference to its previous reading, processor use and disk
// throughput. A process is known by (pid, start time), so a reused pid starts
// afresh. Other users' processes whose io or executable this user may not read
// are "limited": their processor and memory figures are still exact from stat,
// their disk figures 0. This user's own closed ones (ping, which has file
// capabilities; a zombie) lose their disk figures alone. Not safe for two
// threads at once.
class ProcessReader {
public:
    struct Roots {
        std::filesystem::path proc = "/proc";
        std::vector<std::filesystem::path> applicationFolders = DesktopIndex::systemApplicationFolders();
        std::vector<std::filesystem::path> searchPath = DesktopIndex::systemSearchPath();
        // Off for a process that lives for one or two passes (see DesktopIndexOptions).
        bool watchApplicationFolders = true;
        // UID_MIN and UID_MAX: which processes are a person's.
        std::filesystem::path loginDefs = "/etc/login.defs";
        // Monotonic nanoseconds; monotonicNanos when empty. Tests pass their own.
        std::function<uint64_t()> clock;
        // The user this program runs as; the effective user when empty.
        std::optional<uint32_t> user;
        // The project a folder lies in, if any: a script is named after its project.
        // Without it scripts are named after themselves.
        std::function<std::optional<std::string>(const std::string& folder)> projectRoot;
    };

    // A process's start (clock ticks after boot), processor time so far
    // (user and system, in clock ticks), process group and command name, as
    // the pass read them from stat.
    struct Ticks {
        uint64_t start = 0;
        uint64_t processor = 0;
        int32_t group = 0;
        std::string comm {};
        int32_t session = 0;
        // For a process of one thread, how long it has run in nanoseconds, when
        // this pass read it; 0 when not. Unlike the processor ticks, it moves
        // whenever the process ran at all.
        uint64_t ranNanos = 0;
    };
    // Every process's Ticks by pid, kept in pid order in one block: a pass
    // fills it in that order, and a few hundred entries cost one allocation
    // instead of one each.
    class TickTable {
    public:
        using value_type = std::pair<int32_t, Ticks>;
        using iterator = std::vector<value_type>::iterator;
        using const_iterator = std::vector<value_type>::const_iterator;

        TickTable() = default;
        TickTable(std::initializer_list<value_type> items)
        {
            for (const auto& item : items)
                emplace(item.first, item.second);
        }
        // Like a map's: an entry already there for `pid` stays.
        void emplace(int32_t pid, Ticks ticks)
        {
            if (m_items.empty() || m_items.back().first < pid) {
                m_items.emplace_back(pid, std::move(ticks));
                return;
            }
            auto at = lowerBound(pid);
            if (at == m_items.end() || at->first != pid)
                m_items.emplace(at, pid, std::move(ticks));
        }
        Ticks& operator[](int32_t pid)
        {
            auto at = lowerBound(pid);
            if (at == m_items.end() || at->first != pid)
                at = m_items.emplace(at, pid, Ticks {});
            return at->second;
        }
        iterator find(int32_t pid)
        {
            auto at = lowerBound(pid);
            return at != m_items.end() && at->first == pid ? at : m_items.end();
        }
        const_iterator find(int32_t pid) const { return const_cast<TickTable*>(this)->find(pid); }
        bool contains(int32_t pid) const { return find(pid) != end(); }
        iterator begin() { return m_items.begin(); }
        iterator end() { return m_items.end(); }
        const_iterator begin() const { return m_items.begin(); }
        const_iterator end() const { return m_items.end(); }
        std::size_t size() const { return m_items.size(); }
        bool empty() const { return m_items.empty(); }
        void reserve(std::size_t count) { m_items.reserve(count); }

    private:
        iterator lowerBound(int32_t pid)
        {
            return std::lower_bound(m_items.begin(), m_items.end(), pid,
                [](const value_type& item, int32_t key) { return item.first < key; });
        }

        std::vector<value_type> m_items;
    };

    struct Pass {
        std::vector<std::pair<ProcessUsage, AppIdentity>> processes; // in pid order
        int limited = 0;
        TickTable ticks; // of every process read from stat, by pid
        std::size_t statsReused = 0; // processes that had not run, whose stat was not read again
        std::size_t rested = 0;      // of those, the ones only asked whether they are still there
        // The machine's processor time since the last pass that no process read
        // in this pass accounts for, in cores; none when it could not be told.
        std::optional<double> unexplainedCores;
    };

    // A `ps` line: pid, resident KiB, cumulative processor time.
    struct PsLine {
        int32_t pid = 0;
        uint64_t rssKiB = 0;
        double seconds = 0;
    };

    ProcessReader();
    explicit ProcessReader(Roots roots);

    // `withPs`: also take a `ps` snapshot, but only when /proc could not give
    // some process's figures in the previous pass.
    Pass sample(bool withPs);
    // A pass's rows, done with: the next pass fills the same memory instead
    // of asking for (and touching) as much afresh.
    void reuseRows(std::vector<std::pair<ProcessUsage, AppIdentity>> rows);

    // Disk throughput costs a read of a process's io file; a caller that shows
    // no disk figures turns it off. Without it disk figures are 0, and a
    // process is limited only when its executable is closed to us.
    //
    // A process whose processor time stood still since the last pass has done
    // next to nothing, so its io file waits: it is read when the process runs
    // again, and at the latest IoCatchUpSeconds after its last reading. The
    // counters are cumulative, so the wait loses no byte: a pass that reads
    // them puts everything since the last reading into its own span (the
    // time since the previous pass), and a pass that does not shows 0. Summed
    // over the passes, rate × span gives the counters' growth exactly. A
    // process of one thread whose run time stands where it stood at its last
    // io reading has not run since, and its counters move only with its own
    // work: its io waits without a catch-up until its run time moves (an idle
    // daemon, most of a busy machine's processes).
    void setReadsDiskTraffic(bool reads) { m_readsDiskTraffic = reads; }
    // Threads that read the processes' stat files at once; 1 (the default)
    // reads them on the calling thread. For a caller that waits on one pass.
    void setReadThreads(unsigned threads) { m_readThreads = threads; }
    // Kernel threads (per-processor workers, interrupt and RCU threads) run a
    // little all the time, so they never rest as still processes do; yet
    // where no view shows a kernel thread's own row, nothing needs their time
    // more often than a resting process's. Off, they are read RestingSeconds
    // apart (and when the rule of resting wakes every process), their rows
    // standing at 0 in between, and a reading puts all they ran since the last
    // into its own span, as for a process waking from rest. In between their
    // last rate counts as explained for the resting rule, so a kernel thread
    // that starts to work hard leaves the machine's time unexplained and is
    // read at once. On (the default), they are read at every pass.
    void setKernelThreadsEveryPass(bool every) { m_kernelThreadsEveryPass = every; }

    std::vector<int32_t> allProcessIDs() const;
    std::string executablePath(int32_t pid) const;
    // Seconds since 1970.
    std::optional<double> processStartDate(int32_t pid) const;
    // (start time, pid) folded into one number that no other process of this boot shares.
    std::optional<uint64_t> processUniqueID(int32_t pid) const;
    // The start time (clock ticks after boot) of the process that the last
    // pass saw under this pid; what signals are pinned to.
    std::optional<uint64_t> sampledStartTicks(int32_t pid) const;
    // The parent pid and session id the last pass read for this pid.
    std::optional<std::pair<int32_t, int32_t>> sampledLineage(int32_t pid) const;

    AppGrouper& grouper() { return m_grouper; }

    // /proc/stat and /proc/loadavg as the last pass read them at its start,
    // handed over once, for a reader of the same files in the same tick;
    // empty texts when taken already or not read.
    std::pair<std::string, std::string> takeMachineTexts();

    // A process's own share of memory, read now: what a pass reports once the
    // process has lived a few passes (before, its resident size stands in).
    // None when the process is gone.
    std::optional<uint64_t> ownMemoryBytes(int32_t pid) const { return m_proc.ownMemoryBytes(pid); }
    // Whether the last pass's figure of the process is its own share, walked
    // out of its page tables (or carried from such a walk), rather than its
    // resident size standing in.
    bool memoryWalked(int32_t pid) const;
    // The own share, read now, of a process whose last figure was its
    // resident size standing in; none when that figure was its own share
    // already (or the process is gone).
    std::optional<uint64_t> ownMemoryUnlessWalked(int32_t pid) const;
    // Processes whose own share is walked at their first pass, whatever the
    // pass's budget: those whose figures are shown beside the command line's
    // (the dev servers), which reads their own share from the first figure on.
    void walkFirst(std::vector<int32_t> pids);
    // A walk made elsewhere of a process this reader has not walked yet (the
    // dev servers' scan reads a new server's share for its own figures): the
    // next pass takes it as that process's first walk instead of making its
    // own, carried by the resident pages it gained or dropped since. A walk
    // of another process under the pid (its start differs) is dropped.
    struct WalkMade {
        uint64_t startTicks = 0;
        MemoryShare share;
        uint64_t residentPages = 0; // at the walk
        uint64_t sharedPages = 0;   // at the walk, where its anonymous pages were its own
    };
    void walkMade(int32_t pid, const WalkMade& walk);
    // What walkMade hands over, read now; none when the process is gone.
    std::optional<WalkMade> walkNow(int32_t pid) const;

    static std::optional<PsLine> parsePsLine(std::string_view line);
    // [dd-][hh:]mm:ss.ss → seconds; a piece that is not a number counts 0.
    static double psCPUSeconds(std::string_view text);
    static uint64_t uniqueID(int32_t pid, uint64_t startTicks);

    static constexpr double IoCatchUpSeconds = 10;
    // Most processes of a busy machine sleep: a process whose readings showed
    // it still StillReadingsToRest times in a row rests, and a pass asks it
    // only whether it still exists (which costs no file; nor even that when no
    // task on the machine ended since the last pass), reading it at the
    // latest RestingSeconds after its last reading. Resting holds only while
    // the processes read account for the machine's processor time since the
    // last pass (see parseMachineIdle) within UnexplainedCoresToRest: a resting
    // process that starts to work leaves time unexplained, and the same pass
    // reads the resting ones after all (and the next one reads every process
    // at once). One that works less shows its time at its next reading, no
    // more than RestingSeconds late, all of it in that pass: no tick is lost.
    static constexpr uint32_t StillReadingsToRest = 3;
    static constexpr double RestingSeconds = 5;
    static constexpr double UnexplainedCoresToRest = 0.1;
    static constexpr double ShortestRestingSpan = 0.5;
    // A process's own share of memory is walked out of its page tables, which
    // costs far more than its stat line (most for a busy program with a large
    // heap). It is read from a process's HeldFromPass-th pass on (its
    // resident size stands in before), then again once its resident size
    // moved by more than 1/MemoryDriftShare since the last reading, and at
    // least every MemoryCatchUpSeconds (others' exits move its share of pages
    // it shares with them). In between the last reading carries the pages
    // gained or dropped since.
    //
    // Two readings are spared where they could not tell more than the carried
    // figure. A process whose anonymous pages were all its own at the last
    // walk gains or drops exactly the anonymous pages it allocates or frees
    // (a compiler's or a build's heap): only a move of its other pages (files,
    // shared memory) by more than the drift share makes it due. And a walk
    // that found the carried figure within the drift share doubles the wait
    // for the next catch-up, up to MemoryCatchUpLongestSeconds; one that did
    // not brings it back to MemoryCatchUpSeconds, and so does a start or an
    // end of another process of the same program for a fork (workers and
    // backends share most of their pages with their siblings). Idle processes, most of a
    // loaded machine's, are then walked a few times an hour instead of twice
    // a minute.
    //
    // The first walk of a process that ran exec since its fork (its program
    // is not its parent's) and has no fork of its own is spared where its
    // pages of files and shared memory are at most 1/MemoryDriftShare of its
    // resident ones (a large compiler's heap): exec left it no anonymous page
    // shared, so its share is those pages exactly and half of the others,
    // within half the drift share of a walk. The first catch-up walks it as
    // any other.
    //
    // And processes of one program, none of whose anonymous pages is
    // another's, whose resident and shared pages are the same to the page
    // (many idle copies of one helper, each exec'd on its own) share one walk
    // of the pass: the first of them due is walked, and its share is theirs,
    // for a first walk or a catch-up alike.
    static constexpr double MemoryCatchUpSeconds = 30;
    static constexpr double MemoryCatchUpLongestSeconds = 240;
    static constexpr uint64_t MemoryDriftShare = 32;
    static constexpr double FullListingSeconds = 30;
    // Most processes that end within seconds of their start (a build's
    // compilers and scripts) would be read through a held file only once or
    // twice, and whoever holds the last file of an ended process tears down
    // its /proc entries: their files are opened for each read until they have
    // lived this many passes.
    static constexpr uint32_t HeldFromPass = 3;
    // A span of new pids wider than this is listed instead.
    static constexpr int32_t MostProbedPids = 256;

private:
    struct Entry {
        uint64_t uniqueID = 0;
        uint64_t startTicks = 0;
        std::string comm; // the kernel's command name when the entry was made
        std::string name;
        std::string path;
        std::size_t pathHash = 0; // of `path`
        std::string cgroup;
        uint32_t uid = 0;
        int32_t ppid = 0;
        int32_t session = 0;
        int32_t responsible = 0;
        bool kernelThread = false;
        bool ioReadable = false;
        bool limited = false;
        std::optional<AppIdentity> identity;
        std::optional<ScriptRun> script;
        std::optional<std::string> host;
        std::optional<AppComponent> component;
        uint64_t cpuTicks = 0;
        uint64_t diskRead = 0;
        uint64_t diskWrite = 0;
        uint64_t time = 0;   // the last pass that saw the process
        uint64_t ioTime = 0; // the last reading of its io file; 0: none yet
        uint64_t ioRunTime = 0; // its run time as known at that reading; 0: unknown
        uint64_t memory = 0;      // the last reading of its own share
        uint64_t memoryPages = 0; // its resident pages when `memory` was read
        uint64_t memoryTime = 0;  // when `memory` was read; 0: not yet
        uint64_t memoryShared = 0; // statm's shared pages then
        bool memoryAnonymousPrivate = false; // then (MemoryShare); false when unknown
        double memoryCatchUp = MemoryCatchUpSeconds; // from `memoryTime` to the next catch-up walk
        uint64_t sharedUnwalked = 0; // statm's shared pages as last read before its first walk
        uint64_t generation = 0;
        uint32_t passes = 0; // the passes that saw it
        uint32_t stillReadings = 0; // readings in a row that found its processor time unchanged
        uint64_t askedTime = 0;     // the last reading of its stat or run time
        // A kernel thread's processor ticks a second between its last two
        // readings, and the ticks counted as explained at that rate since the
        // last reading (see setKernelThreadsEveryPass).
        double tickRate = 0;
        double creditedTicks = 0;
        // stat and io stay open from the process's HeldFromPass-th pass on,
        // within m_heldBudget.
        ProcFs::HeldFile statFile;
        ProcFs::HeldFile ioFile;
        // A process of one thread that has not run since its stat was last read
        // (its run time the same) is not read again (see FullStatSeconds): the
        // stat of then, when, and the run time then (0: unknown).
        std::optional<PidStat> lastStat;
        uint64_t statTime = 0;
        uint64_t runTime = 0;
        ProcFs::HeldFile runTimeFile;
    };

    // `statFile`: when open, the stat file this pass opened by path for it.
    std::optional<Entry> makeEntry(int32_t pid, const PidStat& stat, const ProcFs::HeldFile& statFile) const;
    // The name views show for a process running `path` (empty when unknown).
    std::string shownName(int32_t pid, const PidStat& stat, const std::string& path) const;
    // The name of a process whose executable cannot be read.
    std::string fullCommandName(int32_t pid, const PidStat& stat) const;
    // Whether the process's own share is due for a walk this pass (see MemoryCatchUpSeconds).
    bool memoryDue(int32_t pid, Entry& entry, uint64_t residentPages, uint64_t now) const;
    // The process's own share of memory for this pass (see MemoryCatchUpSeconds).
    uint64_t ownMemory(int32_t pid, Entry& entry, uint64_t residentPages, uint64_t now) const;
    void readPs(uint64_t now);
    // `anyNew`: some row's entry has no app yet.
    void identityPass(Pass& pass, bool anyNew);
    void componentPass(Pass& pass);
    AppGrouper::ProcessRef refOf(int32_t pid, const Entry& entry) const;
    // The script a process runs through an interpreter, named after its project or itself.
    std::optional<ScriptRun> scriptRun(int32_t pid, const std::string& program, const std::string& comm) const;

    ProcFs m_proc;
    std::function<std::optional<std::string>(const std::string& folder)> m_projectRoot;
    std::function<uint64_t()> m_clock;
    // Which pids a pass reads. The kernel hands out pids in rising order
    // until it wraps around, so every process started since the last pass
    // has a pid above the last one handed out then, up to the last one
    // handed out now: the last pass's list with those few pids added serves
    // instead of listing the whole folder (which costs more than reading the
    // processes' stat files). A pid of that span may belong to a thread (it
    // is then left out) or to a process not yet in the folder (a fork in
    // progress: it is asked once more at the next pass). A wrap, a span too
    // wide, another pid namespace and every FullListingSeconds list the
    // folder. `listed`: whether it did. `lastPid`: see ProcFs::lastPid.
    std::vector<int32_t> pidsToRead(
        uint64_t now, std::optional<int32_t> lastPid, std::vector<char>& probed, bool& listed);

    std::vector<int32_t> m_pids;          // the last pass's, without the ended
    std::vector<int32_t> m_probeAgain;    // of the last span, not found in the folder yet
    std::optional<int32_t> m_lastPid;     // the last pid handed out before the last pass
    uint64_t m_lastListing = 0;           // when the folder was last listed; 0: never
    // The machine's idle ticks at the last pass and when; whether the processes read then accounted for the rest, so this
    // pass may let some rest (see RestingSeconds).
    std::optional<MachineIdle> m_lastIdle;
    uint64_t m_lastIdleTime = 0;
    std::optional<uint64_t> m_lastEnded; // the machine's ended tasks at the last pass (see MachineCounts)
    std::pair<std::string, std::string> m_machineTexts; // see takeMachineTexts
    bool m_restAllowed = false;
    AppGrouper m_grouper;
    std::unordered_map<int32_t, Entry> m_entries;
    // Hashes of the paths of programs a process of which started or ended
    // since the last pass, sorted (see MemoryCatchUpLongestSeconds).
    std::vector<std::size_t> m_programsMoved;
    std::vector<std::pair<ProcessUsage, AppIdentity>> m_spareRows; // see reuseRows
    // Each pass's stat readings, a list as long as the machine's processes,
    // filled where the last pass's stood rather than in memory taken afresh.
    std::vector<std::optional<PidStat>> m_stats;
    // /proc/stat and /proc/loadavg, read at the start of every pass.
    ProcFs::HeldFile m_machineStat;
    ProcFs::HeldFile m_machineLoads;
    std::vector<int32_t> m_walkFirst; // sorted
    std::unordered_map<int32_t, WalkMade> m_walksMade; // until the next pass
    uint64_t m_generation = 0;
    std::unordered_map<int32_t, std::pair<double, uint64_t>> m_psPrevious;
    std::unordered_map<int32_t, double> m_psCPU;
    std::unordered_map<int32_t, uint64_t> m_psMemory;
    bool m_readsDiskTraffic = true;
    bool m_kernelThreadsEveryPass = true;
    unsigned m_readThreads = 1;
    bool m_statUnreadable = false; // some process's stat could not be read last pass
    // Descriptors the entries may hold open: a share of the process's limit,
    // so a table of many thousand processes cannot use them all up.
    std::size_t m_heldBudget = 0;
    // Bytes' worth of page tables the passes may still walk (see WalkBytesPerSecond);
    // below 0 while they pay for a walk larger than a pass's share.
    double m_walkCredit = 0;
    uint32_t m_user = 0;
    double m_coreCount = 1;
    double m_ticksPerSecond = 100;
    uint64_t m_pageSize = 4096;
    std::optional<uint64_t> m_bootTime;
};

} // namespace tarnel
