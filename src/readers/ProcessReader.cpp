#include "readers/ProcessReader.h"

#include "base/Clock.h"
#include "base/ParallelFor.h"
#include "base/Utf8.h"
#include "platform/DescriptorBudget.h"
#include "platform/ProcessInfo.h"
#include "platform/ToolRunner.h"
#include "readers/AppComponentRules.h"

#include <algorithm>
#include <charconv>
#include <set>

#include <unistd.h>

namespace tarnel {
namespace {

// Kernel pids stay below 2^22 (PID_MAX_LIMIT), which leaves 42 bits for the
// start time: at 100 ticks a second two processes would need start times
// 1,394 years apart to share an id.
constexpr unsigned PidBits = 22;
constexpr int HostWalkSteps = 12;
// Fewer stat files than this are not worth a thread.
constexpr std::size_t StatsPerThread = 256;
// A process of one thread whose run time has not moved since its stat was read has
// not run, and what it shows did not change: its stat is read again only after this
// long. A stop, a signal or its end makes it run. What may change without it
// running is its parent, when the old one ended (its children are read in full at
// the next pass, see `sample`), and pages the kernel took back, which show this
// late at most.
constexpr double FullStatSeconds = 30;

std::string lastPathComponent(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

template <typename T>
bool parseNumber(std::string_view text, T& out)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> words(std::string_view line, char separator)
{
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(separator, pos);
        if (end == std::string_view::npos)
            end = line.size();
        if (end > pos)
            out.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

// A walk of a process's page tables for its own share costs about its
// resident pages. The passes walk the due processes, the stalest reading
// first, at this many bytes' worth for each second between them, saved up for
// at most WalkSpanSeconds: a pass with some of it left walks its stalest due
// process whatever its size, so a process larger than a pass's share still
// gets its turn, and the passes after it walk none until they have paid for
// it (at most WalkSpanSeconds' worth). A build's compilers move by more than
// a thirty-second of their size every second, and a compiler is up to a
// gigabyte: walking them all each second, or one of them each second, cost
// more than the rest of the pass together. A due process left over carries its
// last reading to a later pass. Passes further apart than WalkSpanSeconds
// (the status item's alone, every half minute, where no process's figure is
// in view) walk that span's worth each: half the rate or less, most of a
// background pass's cost otherwise.
constexpr double WalkBytesPerSecond = 32.0 * 1024 * 1024;
constexpr double WalkSpanSeconds = 15;

// A process whose own share is due for a walk this pass: its row in the
// pass's processes and its entry.
template <typename Entry>
struct MemoryWalk {
    std::size_t row;
    Entry* entry;
    int32_t pid;
    uint64_t residentPages;
    bool first = false; // one whose figure must be its own share from the first on
};

double number(std::string_view text)
{
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

} // namespace

ProcessReader::ProcessReader()
    : ProcessReader(Roots {})
{
}

ProcessReader::ProcessReader(Roots roots)
    : m_proc(roots.proc)
    , m_projectRoot(std::move(roots.projectRoot))
    , m_clock(roots.clock ? std::move(roots.clock) : std::function<uint64_t()>(monotonicNanos))
    , m_grouper(std::move(roots.applicationFolders), std::move(roots.searchPath),
          DesktopIndexOptions { roots.watchApplicationFolders }, readUserIdRange(roots.loginDefs))
{
    m_coreCount = double(activeProcessorCount());
    m_ticksPerSecond = double(ProcFs::clockTicksPerSecond());
    m_pageSize = ProcFs::pageSize();
    m_bootTime = m_proc.bootTime();
    m_heldBudget = descriptorBudget(DescriptorHolder::processFiles);
    m_user = roots.user.value_or(uint32_t(::geteuid()));
}

uint64_t ProcessReader::uniqueID(int32_t pid, uint64_t startTicks)
{
    return (startTicks << PidBits) ^ uint64_t(uint32_t(pid));
}

std::vector<int32_t> ProcessReader::allProcessIDs() const
{
    return m_proc.listPids();
}

std::string ProcessReader::executablePath(int32_t pid) const
{
    return m_proc.exe(pid).value_or(std::string());
}

std::optional<double> ProcessReader::processStartDate(int32_t pid) const
{
    auto stat = m_proc.stat(pid);
    if (!stat || !m_bootTime)
        return std::nullopt;
    return double(*m_bootTime) + double(stat->startTicks) / m_ticksPerSecond;
}

std::optional<uint64_t> ProcessReader::processUniqueID(int32_t pid) const
{
    auto stat = m_proc.stat(pid);
    if (!stat)
        return std::nullopt;
    return uniqueID(pid, stat->startTicks);
}

std::optional<uint64_t> ProcessReader::sampledStartTicks(int32_t pid) const
{
    auto found = m_entries.find(pid);
    if (found == m_entries.end())
        return std::nullopt;
    return found->second.startTicks;
}

std::optional<std::pair<int32_t, int32_t>> ProcessReader::sampledLineage(int32_t pid) const
{
    auto found = m_entries.find(pid);
    if (found == m_entries.end())
        return std::nullopt;
    return std::pair(found->second.ppid, found->second.session);
}

std::string ProcessReader::fullCommandName(int32_t pid, const PidStat& stat) const
{
    // The kernel keeps 15 bytes of a command's name. When the executable cannot be read
    // (another user's process), the first argument usually holds the whole name; one that
    // does not begin with the kernel's name was rewritten by the program and is not used.
    constexpr size_t KernelNameLength = 15;
    if (stat.comm.size() < KernelNameLength || stat.isKernelThread())
        return stat.comm;
    const auto arguments = m_proc.cmdline(pid);
    if (!arguments || arguments->empty())
        return stat.comm;
    std::string name = lastPathComponent(arguments->front());
    return name.starts_with(stat.comm) ? name : stat.comm;
}

std::string ProcessReader::shownName(int32_t pid, const PidStat& stat, const std::string& path) const
{
    // The name is what views show ("evil\u202Egnp.exe" must not read as "evilexe.png");
    // the path keeps its bytes.
    std::string name = withoutBidiControls(!path.empty() ? lastPathComponent(path) : fullCommandName(pid, stat));
    if (name.empty())
        name = "pid " + std::to_string(pid);
    return name;
}

std::optional<ProcessReader::Entry> ProcessReader::makeEntry(
    int32_t pid, const PidStat& stat, const ProcFs::HeldFile& statFile) const
{
    Entry entry;
    entry.startTicks = stat.startTicks;
    entry.uniqueID = uniqueID(pid, stat.startTicks);
    entry.ppid = stat.ppid;
    entry.kernelThread = stat.isKernelThread();
    entry.comm = stat.comm;
    ProcError exeError = ProcError::None;
    auto exe = entry.kernelThread ? std::nullopt : m_proc.exe(pid, &exeError);
    if (exeError == ProcError::Gone && stat.state != 'Z' && !m_proc.stat(pid))
        return std::nullopt; // ended since its stat was read
    ProcError ownerError = ProcError::None;
    auto owner = m_proc.owner(pid, statFile, &ownerError);
    if (ownerError == ProcError::Gone)
        return std::nullopt;
    entry.path = exe.value_or(std::string());
    entry.pathHash = std::hash<std::string>()(entry.path);
    entry.uid = owner.value_or(0);
    // Kernel threads all live in the root cgroup. Everyone else's cgroup says
    // which app scope, session or container the process runs in.
    if (!entry.kernelThread)
        entry.cgroup = m_proc.cgroup(pid).value_or(std::string());
    entry.name = shownName(pid, stat, entry.path);
    entry.responsible = pid;
    // A root process's executable is closed to us: its kernel name stands for it.
    if (const std::string& program = entry.path.empty() ? stat.comm : entry.path;
        !entry.kernelThread && mayRunScript(program, stat.comm))
        entry.script = scriptRun(pid, program, stat.comm);
    // Another user's process: its io and exe are closed to us. A kernel
    // thread has no executable, which limits nothing. Whether io opens shows
    // in the pass itself.
    entry.ioReadable = true;
    entry.limited = exeError == ProcError::Denied && entry.uid != m_user;
    return entry;
}

ProcessReader::Pass ProcessReader::sample(bool withPs)
{
    const uint64_t now = m_clock();
    if (withPs && m_statUnreadable)
        readPs(now);
    ++m_generation;
    Pass pass;
    // 1: a pid of the span of new pids, 2: one asked again; either may be a thread's.
    std::vector<char> probed;
    bool listed = false;
    MachineCounts counts = m_proc.machineCounts(m_machineStat, m_machineLoads);
    std::vector<int32_t> pids = pidsToRead(now, counts.lastPid, probed, listed);
    // The last pass's rows are filled again where they stand: an app's
    // identity, the same for most rows from one pass to the next, is copied
    // into the memory its copy of then holds.
    pass.processes = std::exchange(m_spareRows, {});
    pass.processes.reserve(pids.size());
    std::size_t rowCount = 0;
    const AppIdentity systemIdentity = AppGrouper::systemIdentity();
    const auto addRow = [&](ProcessUsage&& record, const AppIdentity& identity) {
        if (rowCount < pass.processes.size()) {
            auto& row = pass.processes[rowCount];
            row.first = std::move(record);
            row.second = identity;
        } else {
            pass.processes.emplace_back(std::move(record), identity);
        }
        ++rowCount;
    };
    pass.ticks.reserve(pids.size());
    m_statUnreadable = false;

    // The entry each pid had last pass, whose stat file is read through; a
    // pid without one opens its file into `opened`.
    std::vector<Entry*> known(pids.size(), nullptr);
    std::vector<ProcFs::HeldFile> opened(pids.size());
    std::vector<char> keep(pids.size(), 0);
    // The files the entries hold, counted on the entries this pass reads:
    // the pids are distinct, so when as many are found as there are entries,
    // they are all of them. Only an entry this pass does not read (a process
    // no pass has seen since) makes them all counted.
    const auto filesOf = [](const Entry& entry) {
        return std::size_t(entry.statFile.isOpen()) + std::size_t(entry.ioFile.isOpen())
            + std::size_t(entry.runTimeFile.isOpen());
    };
    std::size_t held = 0;
    std::size_t found = 0;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (auto entry = m_entries.find(pids[i]); entry != m_entries.end()) {
            known[i] = &entry->second;
            held += filesOf(entry->second);
            ++found;
        }
    }
    if (found != m_entries.size()) {
        held = 0;
        for (const auto& [pid, entry] : m_entries)
            held += filesOf(entry);
    }
    // A pid without an entry keeps its stat file open for the rest of the
    // pass: the new process's owner is read from it.
    std::size_t openForPass = 0;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (known[i] && known[i]->passes + 1 >= HeldFromPass && !known[i]->statFile.isOpen()
            && held < m_heldBudget) {
            keep[i] = 1;
            ++held;
        } else if (!known[i] && held + openForPass < m_heldBudget) {
            keep[i] = 1;
            ++openForPass;
        }
    }

    // A process still for a while is only asked whether it is there (see
    // RestingSeconds), and not even that when no task on the machine has
    // ended since the last pass: each was there then.
    const auto idle = counts.idle;
    const bool noneEnded = counts.endedTasks && m_lastEnded && *counts.endedTasks == *m_lastEnded;
    m_lastEnded = counts.endedTasks;
    m_machineTexts = { std::move(counts.stat), std::move(counts.loadavg) };
    std::vector<char> rests(pids.size(), 0);
    // Kernel threads rest between their readings whether they ran or not,
    // unless asked for at every pass (see setKernelThreadsEveryPass).
    for (std::size_t i = 0; i < pids.size() && m_restAllowed && !listed; ++i) {
        const Entry* entry = known[i];
        rests[i] = entry && !probed[i] && entry->lastStat && entry->statTime != 0
            && entry->passes + 1 >= HeldFromPass
            && (entry->stillReadings >= StillReadingsToRest || (entry->kernelThread && !m_kernelThreadsEveryPass))
            && now >= entry->askedTime && double(now - entry->askedTime) / 1e9 < RestingSeconds;
    }

    // A process of one thread read lately is asked first how long it has run (a
    // file a few times cheaper to make than its stat), within the budget.
    std::vector<char> askRunTime(pids.size(), 0);
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const Entry* entry = known[i];
        if (!entry || rests[i] || probed[i] || listed || !entry->lastStat || entry->lastStat->threads != 1
            || entry->passes + 1 < HeldFromPass || now < entry->statTime
            || double(now - entry->statTime) / 1e9 >= FullStatSeconds)
            continue;
        if (entry->runTimeFile.isOpen() || held < m_heldBudget) {
            held += std::size_t(!entry->runTimeFile.isOpen());
            askRunTime[i] = 1;
        }
    }

    // Every process's stat is read first: the bulk of a pass, and the part
    // that other threads may share.
    std::vector<std::optional<PidStat>>& stats = m_stats;
    stats.assign(pids.size(), std::nullopt);
    std::vector<ProcError> errors(pids.size(), ProcError::None);
    std::vector<uint64_t> runTimes(pids.size(), 0);
    // A stat not read again is the entry's last one, used where it stands.
    std::vector<char> reused(pids.size(), 0);
    const auto statOf = [&](std::size_t i) -> const PidStat* {
        if (reused[i])
            return &*known[i]->lastStat;
        return stats[i] ? &*stats[i] : nullptr;
    };
    // A pid read from the span of new pids (or listed) is the only kind that
    // may name a process other than the last pass's.
    const auto readStat = [&](std::size_t i) {
        if (rests[i]) {
            if (noneEnded || m_proc.exists(pids[i]))
                reused[i] = 1;
            else
                errors[i] = ProcError::Gone;
            return;
        }
        if (askRunTime[i]) {
            // The file is the process's own: a pid taken since by another fails here.
            Entry& entry = *known[i];
            const auto ran = m_proc.runTime(pids[i], entry.runTimeFile, true);
            if (ran && *ran == entry.runTime) {
                reused[i] = 1;
                return;
            }
            runTimes[i] = ran.value_or(0);
        } else if (known[i] && known[i]->runTimeFile.isOpen() && known[i]->lastStat
            && known[i]->lastStat->threads == 1) {
            // Read whole again, it is asked how long it has run first, through the
            // file it holds: the next pass, and those who take its run time from
            // the pass, know it still, and a run after this stat moves it.
            runTimes[i] = m_proc.runTime(pids[i], known[i]->runTimeFile, false).value_or(0);
        }
        ProcFs::HeldFile& file = known[i] ? known[i]->statFile : opened[i];
        stats[i] = m_proc.stat(pids[i], file, keep[i] != 0, &errors[i], probed[i] != 0 || listed);
    };
    parallelFor(pids.size(), m_readThreads, StatsPerThread, readStat);

    // Whether the processes read account for the machine's time since the
    // last pass: if not, one of those resting may have started to work, and
    // they are read after all.
    m_restAllowed = false;
    if (idle && m_lastIdle && idle->processors == m_lastIdle->processors && idle->ticks >= m_lastIdle->ticks
        && now > m_lastIdleTime) {
        const double seconds = double(now - m_lastIdleTime) / 1e9;
        double explained = 0;
        for (std::size_t i = 0; i < pids.size(); ++i) {
            const PidStat* stat = statOf(i);
            if (rests[i]) {
                // A resting kernel thread is taken to run at its last rate;
                // its next reading counts what it ran beyond (or short of) that.
                if (known[i]->kernelThread) {
                    explained += known[i]->tickRate * seconds;
                    known[i]->creditedTicks += known[i]->tickRate * seconds;
                }
                continue;
            }
            if (!stat)
                continue;
            const uint64_t ticks = stat->userTicks + stat->systemTicks;
            if (known[i] && known[i]->startTicks == stat->startTicks && known[i]->time != 0) {
                if (ticks >= known[i]->cpuTicks)
                    explained += double(ticks - known[i]->cpuTicks);
                explained -= known[i]->creditedTicks;
                // The children it waited for since: those that ended between two passes.
                const uint64_t children = known[i]->lastStat ? known[i]->lastStat->childTicks : 0;
                if (stat->childTicks >= children)
                    explained += double(stat->childTicks - children);
            } else if (probed[i]) {
                explained += double(ticks + stat->childTicks); // started since the last pass
            }
        }
        const double busy = seconds * idle->processors - double(idle->ticks - m_lastIdle->ticks) / m_ticksPerSecond;
        pass.unexplainedCores = (busy - explained / m_ticksPerSecond) / seconds;
        // Over a shorter span a tick per processor weighs too much to tell.
        m_restAllowed = seconds >= ShortestRestingSpan && *pass.unexplainedCores < UnexplainedCoresToRest;
    }
    m_lastIdle = idle;
    m_lastIdleTime = now;
    if (!m_restAllowed && std::find(rests.begin(), rests.end(), 1) != rests.end()) {
        std::vector<std::size_t> woken;
        for (std::size_t i = 0; i < pids.size(); ++i) {
            if (rests[i]) {
                rests[i] = 0;
                reused[i] = 0;
                stats[i].reset();
                errors[i] = ProcError::None;
                woken.push_back(i);
            }
        }
        parallelFor(woken.size(), m_readThreads, StatsPerThread, [&](std::size_t k) { readStat(woken[k]); });
    }

    std::vector<int32_t> probeAgain;
    std::vector<int32_t> ended; // pids whose process ended since the last pass
    std::vector<MemoryWalk<Entry>> walks;
    std::vector<std::size_t> programsMoved;
    const auto programMoved = [&programsMoved](const Entry& entry) {
        if (!entry.path.empty())
            programsMoved.push_back(entry.pathHash);
    };
    double span = 0; // seconds since the last pass that saw any of these processes
    bool unnamed = false; // some row's app is not known yet
    for (std::size_t i = 0; i < pids.size(); ++i) {
        const int32_t pid = pids[i];
        const ProcError error = errors[i];
        const PidStat* stat = statOf(i);
        if (probed[i] && stat && stat->isThread()) {
            errors[i] = ProcError::Gone; // not a process: left out of the list too
            continue;
        }
        if (!stat) {
            if (error == ProcError::Gone && probed[i] == 1)
                probeAgain.push_back(pid);
            if (error == ProcError::Gone)
                continue; // ended mid-read
            // Only `ps` can say anything about this one.
            m_statUnreadable = true;
            auto memory = m_psMemory.find(pid);
            if (memory == m_psMemory.end())
                continue;
            ProcessUsage record;
            record.pid = pid;
            record.name = "pid " + std::to_string(pid);
            record.memory = memory->second;
            record.cpu = m_psCPU.count(pid) ? m_psCPU[pid] : 0;
            record.limited = true;
            record.component = AppComponent::helpers;
            addRow(std::move(record), systemIdentity);
            ++pass.limited;
            continue;
        }
        // The pid's entry as the pass began: no entry is dropped before the
        // pass ends, and one made meanwhile for another pid moves none.
        Entry* found = known[i];
        // A stat not read again is copied before its entry is made again.
        std::optional<PidStat> reusedCopy;
        if (reused[i] && (!found || found->startTicks != stat->startTicks || found->comm != stat->comm))
            stat = &reusedCopy.emplace(*stat);
        if (!found || found->startTicks != stat->startTicks) {
            auto made = makeEntry(pid, *stat, opened[i]);
            // Held from a later pass only.
            opened[i].close();
            if (found) {
                programMoved(*found); // the pid's old process ended
                ended.push_back(pid);
            }
            if (!made)
                continue;
            programMoved(*made);
            // The stat file was read from this process (a reused pid's old
            // file failed and was opened again); any other belongs to the old one.
            if (known[i])
                made->statFile = std::move(known[i]->statFile);
            found = &m_entries.insert_or_assign(pid, std::move(*made)).first->second;
        } else if (found->comm != stat->comm && found->kernelThread) {
            // A kernel worker's name carries the work queue it serves at the
            // moment ("kworker/3:1-events"), and moves many times a minute;
            // it runs no program, so nothing else of it changed.
            found->comm = stat->comm;
            found->name = shownName(pid, *stat, found->path);
        } else if (found->comm != stat->comm) {
            // Same process, new command name: it ran exec (a forked shell
            // that became `node`), so its program, name and app are read
            // again; its counters and open files carry on.
            auto made = makeEntry(pid, *stat, ProcFs::HeldFile());
            if (!made)
                continue;
            Entry& old = *found;
            if (made->path != old.path) {
                programMoved(old);
                programMoved(*made);
            }
            made->cpuTicks = old.cpuTicks;
            made->diskRead = old.diskRead;
            made->diskWrite = old.diskWrite;
            made->time = old.time;
            made->ioTime = old.ioTime;
            made->passes = old.passes;
            made->statFile = std::move(old.statFile);
            made->ioFile = std::move(old.ioFile);
            old = std::move(*made);
        }
        Entry& entry = *found;
        unnamed = unnamed || !entry.identity;
        const uint64_t ticks = stat->userTicks + stat->systemTicks;
        const bool hasPrevious = entry.time != 0 && now > entry.time;
        if (rests[i]) {
            ++pass.rested;
        } else {
            if (entry.kernelThread && &entry == known[i] && entry.askedTime != 0 && now > entry.askedTime
                && ticks >= entry.cpuTicks)
                entry.tickRate = double(ticks - entry.cpuTicks) / (double(now - entry.askedTime) / 1e9);
            entry.creditedTicks = 0;
            entry.askedTime = now;
            // A process whose children's time grew is at work through them (a
            // build's driver waiting for its compilers): resting, that time
            // would go unexplained and wake every resting process.
            const bool still = hasPrevious && ticks == entry.cpuTicks
                && (!entry.lastStat || entry.lastStat->childTicks == stat->childTicks);
            entry.stillReadings = still ? entry.stillReadings + 1 : 0;
        }
        if (!reused[i]) {
            // Asked for this entry's process only; a new entry's run time is not known yet.
            entry.runTime = &entry == known[i] ? runTimes[i] : 0;
            entry.lastStat = *stat;
            entry.statTime = now;
        } else {
            ++pass.statsReused;
        }
        entry.ppid = stat->ppid; // an orphan is adopted: its parent changes
        entry.session = stat->session;
        pass.ticks.emplace(
            pid, Ticks { stat->startTicks, stat->userTicks + stat->systemTicks, stat->processGroup, stat->comm,
                     stat->session, entry.runTime });

        ProcessUsage record;
        record.pid = pid;
        record.name = entry.name;
        record.path = entry.path;
        record.uid = entry.uid;
        record.ppid = entry.ppid;
        record.startTicks = entry.startTicks;
        record.host = entry.host;
        record.component = AppComponent::helpers;
        const double seconds = hasPrevious ? double(now - entry.time) / 1e9 : 0;
        const bool ran = !hasPrevious || ticks != entry.cpuTicks;
        // Shared pages counted once per process would make a family of forked
        // processes look many times its size: each process's own share instead.
        record.memory = ownMemory(pid, entry, stat->residentPages, now);
        const bool first = entry.memoryTime == 0 && stat->residentPages != 0
            && std::binary_search(m_walkFirst.begin(), m_walkFirst.end(), pid);
        if (first
            || (entry.memoryTime != now && entry.passes + 1 >= HeldFromPass
                && memoryDue(pid, entry, stat->residentPages, now)))
            walks.push_back({ rowCount, &entry, pid, stat->residentPages, first });
        if (hasPrevious)
            span = std::max(span, seconds);
        if (hasPrevious && ticks >= entry.cpuTicks)
            record.cpu = std::min(double(ticks - entry.cpuTicks) / m_ticksPerSecond / seconds, m_coreCount);
        entry.cpuTicks = ticks;

        // A resting process's run time is the one of its last reading: its
        // catch-up waits for the end of its rest, when the run time is asked.
        const bool stillSinceIo = entry.runTime != 0 && entry.runTime == entry.ioRunTime;
        const bool ioDue = entry.ioTime == 0 || ran || now < entry.ioTime
            || (!stillSinceIo && double(now - entry.ioTime) / 1e9 >= IoCatchUpSeconds);
        if (m_readsDiskTraffic && entry.ioReadable && !entry.limited && ioDue) {
            ProcError ioError = ProcError::None;
            const bool keepIo = !entry.ioFile.isOpen() && entry.passes + 1 >= HeldFromPass && held < m_heldBudget;
            if (keepIo)
                ++held;
            if (auto io = m_proc.io(pid, entry.ioFile, keepIo, &ioError)) {
                // Everything since the last reading falls into this pass's span.
                const bool counted = hasPrevious && entry.ioTime != 0;
                if (counted && io->readBytes >= entry.diskRead)
                    record.diskRead = double(io->readBytes - entry.diskRead) / seconds;
                if (counted && io->writeBytes >= entry.diskWrite)
                    record.diskWrite = double(io->writeBytes - entry.diskWrite) / seconds;
                entry.diskRead = io->readBytes;
                entry.diskWrite = io->writeBytes;
                entry.ioTime = now;
                entry.ioRunTime = entry.runTime;
            } else if (ioError != ProcError::Gone) {
                entry.ioReadable = false;
                entry.limited = entry.uid != m_user;
            }
        }
        entry.time = now;
        if (entry.limited) {
            record.limited = true;
            ++pass.limited;
        }
        entry.generation = m_generation;
        ++entry.passes;
        addRow(std::move(record), entry.identity ? *entry.identity : systemIdentity);
    }
    pass.processes.resize(rowCount);

    // The stalest readings first (one never made before all others), within what the passes saved up.
    std::sort(walks.begin(), walks.end(), [](const auto& a, const auto& b) {
        return std::pair(a.entry->memoryTime, a.pid) < std::pair(b.entry->memoryTime, b.pid);
    });
    m_walkCredit = std::min(m_walkCredit + WalkBytesPerSecond * std::clamp(span, 1.0, WalkSpanSeconds),
        WalkBytesPerSecond * WalkSpanSeconds);
    double walked = 0;
    // Whether the process ran exec since it was forked (its program is not
    // its parent's) and forked none of its own since: no anonymous page of
    // it is another's.
    const auto execd = [&](const Entry& entry) {
        const auto parent = m_entries.find(entry.ppid);
        return !entry.path.empty() && parent != m_entries.end() && !parent->second.path.empty()
            && parent->second.path != entry.path;
    };
    // (parent, program) of every process, sorted: whether a process forked one of its own program.
    std::vector<std::pair<int32_t, std::size_t>> parents;
    const auto forked = [&](int32_t pid, const Entry& entry) {
        if (parents.empty()) {
            parents.reserve(m_entries.size());
            for (const auto& [child, item] : m_entries)
                parents.emplace_back(item.ppid, item.pathHash);
            std::sort(parents.begin(), parents.end());
        }
        return std::binary_search(parents.begin(), parents.end(), std::pair(pid, entry.pathHash));
    };
    // A new reading of a process's share, in bytes: `pages` its statm then
    // where its anonymous pages were its own; `measured` unless its resident
    // size stands in (it ended mid-walk).
    const auto take = [&](const MemoryWalk<Entry>& walk, uint64_t share, std::optional<StatmPages> pages,
                          bool measured) {
        Entry& entry = *walk.entry;
        uint64_t& memory = pass.processes[walk.row].first.memory; // what the last reading carried here
        if (measured && entry.memoryTime != 0) {
            const uint64_t gap = share > memory ? share - memory : memory - share;
            entry.memoryCatchUp = gap * MemoryDriftShare <= std::max(share, memory)
                ? std::min(entry.memoryCatchUp * 2, MemoryCatchUpLongestSeconds)
                : MemoryCatchUpSeconds;
        }
        entry.memoryAnonymousPrivate = pages.has_value();
        entry.memoryShared = pages ? pages->shared : 0;
        entry.memory = share;
        entry.memoryPages = walk.residentPages;
        entry.memoryTime = now;
        memory = entry.memory;
    };
    // Processes of one program whose anonymous pages are all their own and
    // whose resident and shared pages are the same to the page hold the same
    // share within a few pages (a hundred idle copies of one
    // helper): the same pages of the same files, mapped by as many others.
    // One walk of this pass serves them all.
    struct Twin {
        std::size_t program;
        uint64_t resident;
        uint64_t shared;
        uint64_t share;
    };
    std::vector<Twin> twins;
    const auto twinned = [&](const Entry& entry) {
        return std::any_of(twins.begin(), twins.end(), [&](const Twin& twin) { return twin.program == entry.pathHash; });
    };
    // Matched on statm alone: stat's resident pages may lag it by what the
    // kernel still counts per processor.
    const auto twinOf = [&](const MemoryWalk<Entry>& walk, const StatmPages& pages) -> const Twin* {
        const auto found = std::find_if(twins.begin(), twins.end(), [&](const Twin& twin) {
            return twin.program == walk.entry->pathHash && twin.resident == pages.resident
                && twin.shared == pages.shared;
        });
        return found == twins.end() ? nullptr : &*found;
    };
    // Due ones left for the credit whose anonymous pages are their own, with
    // their pages where read: a twin walked later in the pass may still serve.
    std::vector<std::pair<const MemoryWalk<Entry>*, std::optional<StatmPages>>> waiting;
    for (const auto& walk : walks) {
        const double bytes = double(walk.residentPages) * double(m_pageSize);
        Entry& entry = *walk.entry;
        // Whether none of its anonymous pages is another's: its program ran
        // exec (first walk) or its last walk said so, and it forked none since.
        const bool ownAnonymous = !walk.first && !entry.path.empty()
            && (entry.memoryTime == 0 ? execd(entry) : entry.memoryAnonymousPrivate) && !forked(walk.pid, entry);
        // Read for the shortcut below, or once a twin may serve. One that
        // waits for its first walk is asked again for the shortcut only once
        // it grew past what the shared pages found last allow.
        auto pages = ownAnonymous && entry.memoryTime == 0
                && walk.residentPages >= entry.sharedUnwalked * MemoryDriftShare
            ? m_proc.statm(walk.pid)
            : std::nullopt;
        if (pages)
            entry.sharedUnwalked = pages->shared;
        if (pages && entry.memoryTime == 0 && pages->resident >= pages->shared
            && pages->shared * MemoryDriftShare <= pages->resident) {
            entry.memory = (pages->resident - pages->shared + pages->shared / 2) * m_pageSize;
            entry.memoryAnonymousPrivate = true;
            entry.memoryShared = pages->shared;
            entry.memoryPages = walk.residentPages;
            entry.memoryTime = now;
            entry.memoryCatchUp = MemoryCatchUpSeconds;
            pass.processes[walk.row].first.memory = entry.memory;
            continue;
        }
        if (ownAnonymous && !pages && twinned(entry))
            pages = m_proc.statm(walk.pid);
        if (pages) {
            if (const Twin* twin = twinOf(walk, *pages)) {
                take(walk, twin->share, pages, true);
                continue;
            }
        }
        if (!walk.first && (m_walkCredit <= 0 || (walked > 0 && bytes > m_walkCredit))) {
            if (ownAnonymous)
                waiting.emplace_back(&walk, pages);
            continue; // a smaller one may still fit
        }
        if (walk.first) {
            const auto made = m_walksMade.find(walk.pid);
            if (made != m_walksMade.end() && made->second.startTicks == entry.startTicks) {
                // Walked already, a moment ago: carried from there as any walk is.
                const WalkMade& taken = made->second;
                uint64_t& memory = pass.processes[walk.row].first.memory;
                entry.memoryAnonymousPrivate = taken.share.anonymousPrivate;
                entry.memoryShared = taken.sharedPages;
                entry.memory = taken.share.pss;
                entry.memoryPages = taken.residentPages;
                entry.memoryTime = now;
                const int64_t moved = (int64_t(walk.residentPages) - int64_t(taken.residentPages)) * int64_t(m_pageSize);
                memory = moved < 0 && uint64_t(-moved) > entry.memory ? 0 : uint64_t(int64_t(entry.memory) + moved);
                continue;
            }
        }
        walked += bytes;
        m_walkCredit = std::max(m_walkCredit - bytes, -WalkBytesPerSecond * WalkSpanSeconds);
        const auto share = m_proc.ownMemory(walk.pid);
        const auto after = share && share->anonymousPrivate ? m_proc.statm(walk.pid) : std::nullopt;
        take(walk, share ? share->pss : walk.residentPages * m_pageSize, after, share.has_value());
        if (after && !entry.path.empty() && !twinOf(walk, *after))
            twins.push_back({ entry.pathHash, after->resident, after->shared, entry.memory });
    }
    for (auto& [walk, pages] : waiting) {
        if (!twinned(*walk->entry))
            continue;
        if (!pages)
            pages = m_proc.statm(walk->pid);
        if (const Twin* twin = pages ? twinOf(*walk, *pages) : nullptr)
            take(*walk, twin->share, pages, true);
    }

    m_walksMade.clear();

    // The list for a next pass that finds no process started: without the ended.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pids.size(); ++i) {
        if (errors[i] != ProcError::Gone)
            pids[kept++] = pids[i];
    }
    pids.resize(kept);
    m_pids = std::move(pids);
    m_probeAgain = std::move(probeAgain);

    if (pass.processes.size() < m_entries.size()) {
        std::erase_if(m_entries, [&](const auto& item) {
            if (item.second.generation == m_generation)
                return false;
            programMoved(item.second);
            ended.push_back(item.first);
            return true;
        });
        if (m_grouper.wantsPrune(m_entries.size())) {
            std::set<uint64_t> live;
            for (const auto& [pid, entry] : m_entries)
                live.insert(entry.uniqueID);
            m_grouper.prune(live);
        }
    }
    std::sort(programsMoved.begin(), programsMoved.end());
    programsMoved.erase(std::unique(programsMoved.begin(), programsMoved.end()), programsMoved.end());
    m_programsMoved = std::move(programsMoved);
    // The children of a process that ended were given another parent without
    // running: their stat is read in full at the next pass.
    if (!ended.empty()) {
        std::sort(ended.begin(), ended.end());
        for (auto& [pid, entry] : m_entries) {
            if (std::binary_search(ended.begin(), ended.end(), entry.ppid))
                entry.statTime = 0;
        }
    }
    if (pass.processes.empty())
        return pass;
    identityPass(pass, unnamed);
    componentPass(pass);
    return pass;
}

std::vector<int32_t> ProcessReader::pidsToRead(
    uint64_t now, std::optional<int32_t> lastPid, std::vector<char>& probed, bool& listed)
{
    const auto previous = m_lastPid;
    m_lastPid = lastPid;
    const bool listingDue = m_lastListing == 0 || now < m_lastListing
        || double(now - m_lastListing) / 1e9 >= FullListingSeconds;
    if (!lastPid || !previous || *lastPid < *previous || *lastPid - *previous > MostProbedPids || listingDue) {
        m_lastListing = now;
        m_probeAgain.clear();
        listed = true;
        std::vector<int32_t> pids = allProcessIDs();
        probed.assign(pids.size(), 0);
        return pids;
    }
    // The span's pids and those asked again, each marked, merged into the
    // last list (which may hold some already: it was listed after the last
    // pid was read).
    listed = false;
    std::vector<std::pair<int32_t, char>> asked;
    asked.reserve(m_pids.size() + m_probeAgain.size() + std::size_t(*lastPid - *previous));
    for (int32_t pid : m_pids)
        asked.emplace_back(pid, 0);
    for (int32_t pid : m_probeAgain)
        asked.emplace_back(pid, 2);
    for (int32_t pid = *previous + 1; pid <= *lastPid; ++pid)
        asked.emplace_back(pid, 1);
    std::sort(asked.begin(), asked.end());
    std::vector<int32_t> pids;
    pids.reserve(asked.size());
    probed.clear();
    probed.reserve(asked.size());
    for (const auto& [pid, mark] : asked) {
        if (!pids.empty() && pids.back() == pid) {
            probed.back() = std::max(probed.back(), mark);
            continue;
        }
        pids.push_back(pid);
        probed.push_back(mark);
    }
    return pids;
}

bool ProcessReader::memoryDue(int32_t pid, Entry& entry, uint64_t residentPages, uint64_t now) const
{
    if (entry.memoryTime == 0 || now < entry.memoryTime)
        return true;
    // A fork shares its anonymous pages with its family; processes started on
    // their own share only the program's files, whose share a sibling more or
    // less barely moves.
    if (!entry.memoryAnonymousPrivate && !m_programsMoved.empty()
        && std::binary_search(m_programsMoved.begin(), m_programsMoved.end(), entry.pathHash))
        entry.memoryCatchUp = MemoryCatchUpSeconds;
    if (double(now - entry.memoryTime) / 1e9 >= entry.memoryCatchUp)
        return true;
    const auto moved = [&](uint64_t from, uint64_t to) {
        const uint64_t drift = from > to ? from - to : to - from;
        return drift * MemoryDriftShare > std::max(residentPages, entry.memoryPages);
    };
    if (!moved(entry.memoryPages, residentPages))
        return false;
    if (!entry.memoryAnonymousPrivate)
        return true;
    // Anonymous pages gained or dropped are carried exactly: only the others count.
    const auto pages = m_proc.statm(pid);
    return !pages || moved(entry.memoryShared, pages->shared);
}

void ProcessReader::reuseRows(std::vector<std::pair<ProcessUsage, AppIdentity>> rows)
{
    m_spareRows = std::move(rows);
}

std::pair<std::string, std::string> ProcessReader::takeMachineTexts()
{
    return std::exchange(m_machineTexts, {});
}

bool ProcessReader::memoryWalked(int32_t pid) const
{
    const auto found = m_entries.find(pid);
    return found != m_entries.end() && found->second.memoryTime != 0;
}

std::optional<uint64_t> ProcessReader::ownMemoryUnlessWalked(int32_t pid) const
{
    if (memoryWalked(pid))
        return std::nullopt;
    return m_proc.ownMemoryBytes(pid);
}

void ProcessReader::walkFirst(std::vector<int32_t> pids)
{
    std::sort(pids.begin(), pids.end());
    m_walkFirst = std::move(pids);
}

void ProcessReader::walkMade(int32_t pid, const WalkMade& walk)
{
    m_walksMade.insert_or_assign(pid, walk);
}

std::optional<ProcessReader::WalkMade> ProcessReader::walkNow(int32_t pid) const
{
    // The pages first: what the share walked then moved by is carried from there.
    const auto pages = m_proc.statm(pid);
    const auto stat = m_proc.stat(pid);
    if (!pages || !stat)
        return std::nullopt;
    const auto share = m_proc.ownMemory(pid);
    if (!share)
        return std::nullopt;
    return WalkMade { stat->startTicks, *share, pages->resident, share->anonymousPrivate ? pages->shared : 0 };
}

uint64_t ProcessReader::ownMemory(int32_t, Entry& entry, uint64_t residentPages, uint64_t now) const
{
    if (residentPages == 0) {
        entry.memory = 0;
        entry.memoryPages = 0;
        entry.memoryTime = now;
        return 0;
    }
    // A process shows its resident size until its first walk: most end
    // before a walk of their page tables would pay off. Whether a walk is due
    // is the pass's to weigh (see WalkBytesPerSecond); one walked young (a
    // dev server, see walkFirst) carries its walk like any other.
    if (entry.memoryTime == 0)
        return residentPages * m_pageSize;
    // Pages a process gains or drops are nearly all its own (its heap and
    // stack), so the last reading moved by them is close to a new one.
    const int64_t moved = (int64_t(residentPages) - int64_t(entry.memoryPages)) * int64_t(m_pageSize);
    return moved < 0 && uint64_t(-moved) > entry.memory ? 0 : uint64_t(int64_t(entry.memory) + moved);
}

AppGrouper::ProcessRef ProcessReader::refOf(int32_t pid, const Entry& entry) const
{
    return AppGrouper::ProcessRef { pid, entry.uniqueID, entry.path, entry.name, entry.ppid, entry.responsible,
        entry.uid, entry.cgroup, entry.kernelThread, entry.script };
}

std::optional<ScriptRun> ProcessReader::scriptRun(int32_t pid, const std::string& program, const std::string& comm) const
{
    const auto arguments = m_proc.cmdline(pid);
    if (!arguments)
        return std::nullopt;
    const auto script = scriptArgument(program, comm, *arguments);
    if (!script)
        return std::nullopt;
    // Another user's working folder is closed to us: a relative script stays as written.
    const std::optional<std::string> cwd = m_proc.cwd(pid);
    ScriptRun run;
    if (script->module) {
        run.key = program + " -m " + script->text;
        run.name = script->text;
    } else {
        std::filesystem::path path = script->text;
        if (path.is_relative() && cwd)
            path = (std::filesystem::path(*cwd) / path).lexically_normal();
        run.path = path.string();
        run.key = run.path;
        run.name = withoutBidiControls(lastPathComponent(run.path));
    }
    // The project the script lies in, else the one it works in.
    std::optional<std::string> root;
    if (m_projectRoot && !run.path.empty() && run.path.starts_with('/'))
        root = m_projectRoot(std::filesystem::path(run.path).parent_path().string());
    if (m_projectRoot && !root && cwd)
        root = m_projectRoot(*cwd);
    if (root) {
        run.key = *root;
        run.name = withoutBidiControls(lastPathComponent(*root));
    }
    if (run.name.empty())
        return std::nullopt;
    return run;
}

void ProcessReader::identityPass(Pass& pass, bool anyNew)
{
    if (m_grouper.refresh()) {
        for (auto& [pid, entry] : m_entries) {
            entry.identity.reset();
            entry.host.reset();
            entry.component.reset();
        }
        anyNew = true;
    }
    if (!anyNew)
        return;

    // The first process of each app scope is what the launch started: it is
    // responsible for everything else in the scope. Keyed by the entries' own
    // scopes, which outlive the map: no scope's name is copied for it.
    std::unordered_map<std::string_view, std::pair<uint64_t, int32_t>> leaders;
    auto lead = [&](int32_t pid, const Entry& entry) {
        if (!AppGrouper::isAppScope(entry.cgroup))
            return;
        auto [it, inserted] = leaders.try_emplace(entry.cgroup, entry.startTicks, pid);
        if (!inserted && std::pair(entry.startTicks, pid) < it->second)
            it->second = { entry.startTicks, pid };
    };
    for (const auto& [pid, entry] : m_entries)
        lead(pid, entry);
    std::unordered_map<int32_t, AppGrouper::ProcessRef> refs;
    auto refFor = [&](int32_t pid) -> const AppGrouper::ProcessRef* {
        if (auto cached = refs.find(pid); cached != refs.end())
            return &cached->second;
        auto found = m_entries.find(pid);
        if (found == m_entries.end())
            return nullptr;
        auto ref = refOf(pid, found->second);
        if (auto leader = leaders.find(found->second.cgroup); leader != leaders.end())
            ref.responsible = leader->second.second;
        return &refs.emplace(pid, std::move(ref)).first->second;
    };

    for (auto& [record, identity] : pass.processes) {
        auto found = m_entries.find(record.pid);
        if (found == m_entries.end())
            continue;
        Entry& entry = found->second;
        if (entry.identity)
            continue;
        const AppGrouper::ProcessRef* ref = refFor(record.pid);
        entry.identity = m_grouper.cached(*ref, refFor, 0);
        identity = *entry.identity;
        if (identity.kind == AppIdentity::Kind::tool) {
            // The app a tool runs under: the nearest ancestor that is an app's program.
            int32_t ancestor = entry.ppid;
            for (int step = 0; step < HostWalkSteps && ancestor >= 2; ++step) {
                auto parent = m_entries.find(ancestor);
                if (parent == m_entries.end())
                    break;
                if (auto app = m_grouper.appForExecutable(parent->second.path)) {
                    entry.host = app;
                    break;
                }
                ancestor = parent->second.ppid;
            }
        }
        record.host = entry.host;
    }
}

void ProcessReader::componentPass(Pass& pass)
{
    for (auto& [record, identity] : pass.processes) {
        if (identity.kind != AppIdentity::Kind::app)
            continue;
        auto found = m_entries.find(record.pid);
        if (found == m_entries.end())
            continue;
        Entry& entry = found->second;
        if (!entry.component) {
            bool isMain = m_grouper.isMainExecutable(identity, record.path);
            auto arguments = m_proc.cmdline(record.pid).value_or(std::vector<std::string>());
            std::string label = record.name + " " + lastPathComponent(record.path);
            entry.component = appComponent::classify(label, arguments, appComponent::isBrowser(identity), isMain);
        }
        record.component = *entry.component;
    }
}

std::optional<ProcessReader::PsLine> ProcessReader::parsePsLine(std::string_view line)
{
    auto pieces = words(line, ' ');
    if (pieces.size() < 3)
        return std::nullopt;
    PsLine parsed;
    if (!parseNumber(pieces[0], parsed.pid) || !parseNumber(pieces[1], parsed.rssKiB))
        return std::nullopt;
    parsed.seconds = psCPUSeconds(pieces[2]);
    return parsed;
}

double ProcessReader::psCPUSeconds(std::string_view text)
{
    double days = 0;
    std::string_view rest = text;
    if (size_t dash = text.find('-'); dash != std::string_view::npos) {
        days = number(text.substr(0, dash));
        rest = text.substr(dash + 1);
    }
    double value = 0;
    for (auto piece : words(rest, ':'))
        value = value * 60 + number(piece);
    return days * 86400 + value;
}

void ProcessReader::readPs(uint64_t now)
{
    auto out = runTool("/bin/ps", { "-e", "-o", "pid=,rss=,time=" }, 5.0, false);
    if (!out)
        return;
    std::unordered_map<int32_t, uint64_t> memory;
    std::unordered_map<int32_t, std::pair<double, uint64_t>> previous;
    std::unordered_map<int32_t, double> cpu;
    for (auto line : words(*out, '\n')) {
        auto parsed = parsePsLine(line);
        if (!parsed || parsed->rssKiB > UINT64_MAX / 1024)
            continue;
        memory[parsed->pid] = parsed->rssKiB * 1024;
        previous[parsed->pid] = { parsed->seconds, now };
        auto old = m_psPrevious.find(parsed->pid);
        if (old != m_psPrevious.end() && now > old->second.second && old->second.first <= parsed->seconds)
            cpu[parsed->pid] = (parsed->seconds - old->second.first) / (double(now - old->second.second) / 1e9);
        else
            cpu[parsed->pid] = m_psCPU.count(parsed->pid) ? m_psCPU[parsed->pid] : 0;
    }
    m_psPrevious = std::move(previous);
    m_psCPU = std::move(cpu);
    m_psMemory = std::move(memory);
}

} // namespace tarnel
