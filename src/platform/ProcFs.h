#pragma once

#include "platform/FileId.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The fields of /proc/[pid]/stat that the process readers use (proc(5)).
struct PidStat {
    std::string comm;        // field 2, without its parentheses; may hold spaces and ')'
    char state = '?';        // field 3
    int32_t ppid = 0;        // field 4
    uint64_t userTicks = 0;  // field 14, utime, in clock ticks
    uint64_t systemTicks = 0; // field 15, stime
    // Fields 16 and 17, cutime and cstime: the processor time of the children
    // it has waited for (a build's compilers land in their make's).
    uint64_t childTicks = 0;
    uint64_t startTicks = 0; // field 22, starttime: clock ticks after boot
    uint64_t residentPages = 0; // field 24, rss: the kernel's running count, which may differ from statm's resident by a few pages
    uint32_t flags = 0;      // field 9; PF_KTHREAD marks a kernel thread
    int32_t processGroup = 0; // field 5, the process group id
    int32_t session = 0;     // field 6, the session id
    int32_t terminal = 0;    // field 7, tty_nr: the controlling terminal's device; 0 for none
    uint32_t threads = 0;    // field 20, num_threads
    // Field 38, exit_signal: -1 for a thread other than its process's first,
    // which the kernel shows under its own id too when asked by number
    // (never in the listing); absent from a short line, which counts 0.
    int32_t exitSignal = 0;
    bool isKernelThread() const { return (flags & 0x00200000u) != 0; }
    bool isThread() const { return exitSignal == -1; }
};

// Cumulative storage traffic from /proc/[pid]/io.
struct ProcIo {
    uint64_t readBytes = 0;  // read_bytes: what reached the block layer
    uint64_t writeBytes = 0; // write_bytes
};

// How a read of a process file went: vanished processes are skipped, denied
// ones are "limited" (another user's), and the rest did not happen.
enum class ProcError { None, Gone, Denied, Malformed };

// Parses the stat line. The command name sits in parentheses and may itself
// hold spaces and ')', so the fields are read after the LAST ')'.
std::optional<PidStat> parsePidStat(std::string_view line);
std::optional<ProcIo> parseProcIo(std::string_view text);
// The real user id: the first number of the "Uid:" line of status.
std::optional<uint32_t> parseStatusUid(std::string_view text);
// The resident pages of statm (second field).
std::optional<uint64_t> parseStatmResident(std::string_view text);
// The resident pages of statm less its shared ones (third field): what the
// process alone holds, near enough, when smaps_rollup can't be read.
std::optional<uint64_t> parseStatmUnshared(std::string_view text);
// The "Pss:" line of smaps_rollup, in bytes: the process's resident memory with
// each shared page divided among the processes that map it.
std::optional<uint64_t> parseSmapsRollupPss(std::string_view text);

// What one walk of a process's page tables (smaps_rollup) tells of its memory.
struct MemoryShare {
    uint64_t pss = 0; // "Pss:", in bytes
    // "Pss_Anon:" equals "Anonymous:": none of its anonymous pages is mapped
    // by another process too (no fork shares them), so an anonymous page it
    // gains or drops afterwards moves its share by exactly one page. False
    // where a kernel gives neither line.
    bool anonymousPrivate = false;
};
std::optional<MemoryShare> parseSmapsRollup(std::string_view text);

// statm's resident pages and the shared ones among them: pages of files and
// of shared memory. The rest are the anonymous ones.
struct StatmPages {
    uint64_t resident = 0;
    uint64_t shared = 0;
};
std::optional<StatmPages> parseStatm(std::string_view text);
// cmdline is NUL-separated; a trailing NUL ends the last argument. Bytes that
// are not UTF-8 are replaced, so the texts are always valid.
std::vector<std::string> parseCmdline(std::string_view bytes);
// The cgroup a process lives in: the unified hierarchy's ("0::") path, else
// systemd's named hierarchy ("name=systemd"), else empty.
std::string parseCgroupPath(std::string_view text);
// The "btime" line of /proc/stat: boot time in seconds since 1970.
std::optional<uint64_t> parseBootTime(std::string_view text);
// The machine's processor time spent on no process so far, from /proc/stat:
// idle, waiting for a disk, in interrupts, or taken by the host (the "cpu"
// line's idle, iowait, irq, softirq and steal), in clock ticks, and the
// processors online. With a tickless kernel the idle times are measured, not
// sampled at each tick as the rest is: the processors' time less this is the
// processes' time to within a tick per processor.
struct MachineIdle {
    uint64_t ticks = 0;
    uint32_t processors = 0;
};
std::optional<MachineIdle> parseMachineIdle(std::string_view text);
// The last field of /proc/loadavg: the pid the kernel handed out last.
std::optional<int32_t> parseLastPid(std::string_view text);
// The "processes" line of /proc/stat: the tasks (processes and threads) the
// machine has made since boot.
std::optional<uint64_t> parseTasksMade(std::string_view text);
// The fourth field of /proc/loadavg ("running/total"): the total, the tasks
// that exist now (a zombie's among them until it is reaped).
std::optional<uint64_t> parseTasksAlive(std::string_view text);
// The tasks ended since boot, less a constant (see MachineCounts::endedTasks),
// from /proc/stat read between two readings of /proc/loadavg of the top pid
// namespace, where every task the machine makes takes a pid: the same last pid
// on both sides says no pid was handed out in between, and the same tasks
// alive that no task made earlier was counted in between either (its pid is
// handed out a moment before it counts). None when either moved.
std::optional<uint64_t> parseEndedTasks(std::string_view loadavgBefore, std::string_view stat, std::string_view loadavgAfter);

// What a pass asks of the whole machine at its start (see ProcFs::machineCounts).
struct MachineCounts {
    std::optional<int32_t> lastPid; // as ProcFs::lastPid()
    std::optional<MachineIdle> idle; // as ProcFs::machineIdle()
    // The tasks ended since boot, less a constant: those made less those
    // alive, at one moment. Equal at two readings, not one task on the
    // machine was reaped in between, so a process there at the first is
    // there still (perhaps a zombie). None when no task could be told to
    // have been made at neither side of the reading of those alive, and for
    // a proc that is no mount of the kernel's own.
    std::optional<uint64_t> endedTasks;
    // The texts read, for other readers of the same files at the same moment.
    std::string stat;    // /proc/stat, the later reading
    std::string loadavg; // /proc/loadavg, the later reading
};
// /proc/uptime's first figure: seconds since boot.
std::optional<double> parseUptime(std::string_view text);

// Reads /proc (or a fixture tree laid out like it). Every read is relative to
// one descriptor of the root, kept open, so a pass costs no path walks.
class ProcFs {
public:
    explicit ProcFs(std::filesystem::path root = "/proc");
    ~ProcFs();
    ProcFs(const ProcFs&) = delete;
    ProcFs& operator=(const ProcFs&) = delete;

    const std::filesystem::path& root() const { return m_root; }

    // Numeric entries of the root, ascending; empty when the root cannot be read.
    std::vector<int32_t> listPids() const;

    std::optional<PidStat> stat(int32_t pid, ProcError* error = nullptr) const;
    std::optional<ProcIo> io(int32_t pid, ProcError* error = nullptr) const;
    std::optional<uint32_t> uid(int32_t pid, ProcError* error = nullptr) const;
    // The owner of the process's folder: its effective user id (as ps shows
    // it), for one system call instead of generating the whole status file.
    std::optional<uint32_t> owner(int32_t pid, ProcError* error = nullptr) const;
    std::optional<uint64_t> residentBytes(int32_t pid, ProcError* error = nullptr) const;
    // The number of descriptors the process holds open, from the size the
    // kernel gives its fd folder (since Linux 6.2; 0 before, and below a copy
    // laid out in an ordinary folder), for one system call instead of a walk.
    std::optional<uint64_t> descriptorCount(int32_t pid, ProcError* error = nullptr) const;
    // The memory a process holds without shared pages counted again for every
    // process that maps them: Pss from smaps_rollup where it can be read (own
    // processes, or with the right to trace), else resident less shared from
    // statm. Summed over many processes it stays within the memory in use, where
    // resident sizes count a shared library or a forked parent's pages once per
    // process. What every per-app and per-server memory figure is made of.
    std::optional<uint64_t> ownMemoryBytes(int32_t pid, ProcError* error = nullptr) const;
    // As ownMemoryBytes(), with what the walk told of the anonymous pages
    // (never private where statm stood in).
    std::optional<MemoryShare> ownMemory(int32_t pid, ProcError* error = nullptr) const;
    std::optional<StatmPages> statm(int32_t pid, ProcError* error = nullptr) const;
    // The executable's path (" (deleted)" stripped), raw bytes as the kernel gives them.
    std::optional<std::string> exe(int32_t pid, ProcError* error = nullptr) const;
    std::optional<std::vector<std::string>> cmdline(int32_t pid, ProcError* error = nullptr) const;
    std::optional<std::string> cgroup(int32_t pid, ProcError* error = nullptr) const;
    // The working folder, as workingDirectory (ProcFiles.h) reads it, without
    // walking the path to the root for every process.
    std::optional<std::string> cwd(int32_t pid) const;
    // The working folder itself (the link followed), to tell later whether a
    // path still names it.
    std::optional<FileId> cwdId(int32_t pid) const;
    std::optional<uint64_t> bootTime() const;
    // See parseMachineIdle.
    std::optional<MachineIdle> machineIdle() const;
    // /proc/loadavg, /proc/stat and /proc/loadavg again (see parseEndedTasks),
    // where this process's pid namespace is the top one; elsewhere, or when
    // a task was made meanwhile, /proc/stat once more: the tasks made, read on
    // both sides of the tasks alive, say whether a task was made in between,
    // which would make the count of those ended wrong by one.
    MachineCounts machineCounts() const;
    // Whether the pid still names a process (or a zombie): one lookup, no file
    // made. False also for a pid that never was.
    bool exists(int32_t pid) const;
    // Seconds since boot, by the kernel's own clock (/proc/uptime): a process's age is this
    // less its start, whatever the wall clock did since it started.
    std::optional<double> uptimeSeconds() const;
    // The pid most recently handed out in this pid namespace, to a process or
    // a thread. While it stands still, no process has been started. None for
    // a proc of another pid namespace, whose count the kernel does not give.
    std::optional<int32_t> lastPid() const;

    // A process file kept open from one pass to the next. Each read starts
    // again at offset 0, which the kernel answers afresh, so a pass costs no
    // open and close per file. The descriptor stays tied to the process it was
    // opened for: once that one is gone, a read through it fails even when the
    // pid has been handed to a new process, and the file is opened again by
    // path, which reaches the new one.
    class HeldFile {
    public:
        HeldFile() = default;
        ~HeldFile() { close(); }
        HeldFile(HeldFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
        HeldFile& operator=(HeldFile&& other) noexcept;
        HeldFile(const HeldFile&) = delete;
        HeldFile& operator=(const HeldFile&) = delete;

        bool isOpen() const { return m_fd >= 0; }
        void close();

    private:
        friend class ProcFs;
        int m_fd = -1;
    };

    // machineCounts() through /proc/stat and /proc/loadavg held open in
    // `stat` and `loadavg` from one call to the next, for a caller that asks
    // every second: each read of a held file is a fresh one, without its open.
    MachineCounts machineCounts(HeldFile& stat, HeldFile& loadavg) const;

    // As stat() and io(), reading through `held` when it is open. `keep`: a
    // file that had to be opened stays open in `held` afterwards (a caller
    // watching its descriptor budget passes false). Only the kernel's proc
    // regenerates a file on every read: below a copy laid out in an ordinary
    // folder, where a rewritten file is a new one, nothing is held.
    // `reopen` false: a held stat file that fails is not opened again by
    // path, for a caller that knows the pid has not been handed out since.
    std::optional<PidStat> stat(
        int32_t pid, HeldFile& held, bool keep, ProcError* error = nullptr, bool reopen = true) const;
    std::optional<ProcIo> io(int32_t pid, HeldFile& held, bool keep, ProcError* error = nullptr) const;
    // The nanoseconds the process's first thread has run (schedstat's first figure), through
    // `held` as stat(); none where the kernel keeps no such figure (it shows 0).
    std::optional<uint64_t> runTime(int32_t pid, HeldFile& held, bool keep, ProcError* error = nullptr) const;
    // As owner(), from a file of the process opened by path a moment ago
    // (its owner is the process's, as of the opening) when `opened` is open;
    // a file owned by root is confirmed by the folder.
    std::optional<uint32_t> owner(int32_t pid, const HeldFile& opened, ProcError* error = nullptr) const;
    // As cwd(), through a handle on the process's cwd link held in `held`:
    // the kernel resolves the link afresh on every read, so a folder changed
    // since shows, and the path to the link is not walked again. The handle
    // stays tied to its process; once that one is gone it fails and the link
    // is reached again by path (a reused pid's new process).
    std::optional<std::string> cwd(int32_t pid, HeldFile& held, bool keep) const;

    static uint64_t clockTicksPerSecond();
    static uint64_t pageSize();

    // One process's folder, held open while several of its files are read,
    // so the pid is looked up once instead of once per file.
    class Folder {
    public:
        Folder(const ProcFs& proc, int32_t pid);
        ~Folder();
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;

        bool isOpen() const { return m_fd >= 0; }
        std::optional<PidStat> stat(ProcError* error = nullptr) const;
        std::optional<ProcIo> io(ProcError* error = nullptr) const;
        std::optional<uint32_t> owner(ProcError* error = nullptr) const;
        std::optional<std::string> exe(ProcError* error = nullptr) const;
        std::optional<std::string> cgroup(ProcError* error = nullptr) const;

    private:
        int m_fd = -1;
    };

private:
    std::filesystem::path m_root;
    int m_rootFd = -1;
    bool m_isProc = false; // the root is a mount of the kernel's proc
    bool m_ownNamespace = false; // ... of this process's own pid namespace
    bool m_topNamespace = false; // ... which is the machine's top one
};

} // namespace tarnel
