/*
 * Reads process records below procRoot and takes pid plus start time as a process's identity.
 * readProcessStat hands the file's text to parseProcessStat, and both identity checks build on it:
 * isSameLiveProcess compares for that moment only, while signalIfSameProcess first pins the
 * process with a pidfd, so the comparison still holds when the signal goes out. No state is kept
 * between calls.
 */
#include "platform/ProcessStat.h"

#include "platform/ProcFiles.h"

#include <dirent.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

namespace tarnel {

namespace {

template <typename T>
bool parseNumber(std::string_view text, T& value)
{
    // from_chars stops at the first character it can't use, so ptr must reach the end: "12"
    // passes, "12a" and an empty text are refused.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

} // namespace

std::optional<ProcessStat> parseProcessStat(std::string_view line)
{
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::nullopt;
    ProcessStat stat;
    int pid = 0;
    // The blank before "(" is cut off: in "42 (sh) S" open is 3, so the pid text is the first 2
    // bytes, "42".
    if (!parseNumber(line.substr(0, open == 0 ? 0 : open - 1), pid))
        return std::nullopt;
    stat.pid = pid;
    stat.name = std::string(line.substr(open + 1, close - open - 1));
    // Fields from 3 (state) on, separated by single blanks (proc(5)).
    std::string_view rest = line.substr(close + 1);
    std::vector<std::string_view> fields;
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            break;
        rest.remove_prefix(start);
        const auto end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    // fields[0] is field 3 of proc(5): state 3, ppid 4, utime 14, stime 15, starttime 22.
    if (fields.size() < 20 || fields[0].size() != 1)
        return std::nullopt;
    stat.state = fields[0][0];
    int ppid = 0;
    uint64_t utime = 0, stime = 0;
    // Field n of proc(5) sits at index n - 3: 14 gives 11, 15 gives 12 and 22 gives 19, which is
    // why at least 20 entries are needed.
    if (!parseNumber(fields[1], ppid) || !parseNumber(fields[11], utime) || !parseNumber(fields[12], stime)
        || !parseNumber(fields[19], stat.startTicks))
        return std::nullopt;
    stat.ppid = ppid;
    stat.cpuTicks = utime + stime;
    return stat;
}

std::optional<ProcessStat> readProcessStat(pid_t pid, const std::filesystem::path& procRoot)
{
    auto text = readProcFile(procRoot / std::to_string(pid) / "stat");
    if (!text)
        return std::nullopt;
    return parseProcessStat(*text);
}

std::vector<pid_t> listPids(const std::filesystem::path& procRoot)
{
    std::vector<pid_t> pids;
    DIR* dir = ::opendir(procRoot.c_str());
    if (!dir)
        return pids;
    while (dirent* entry = ::readdir(dir)) {
        int pid = 0;
        // Names such as "self" fail the full-text parse, so only the numbered folders are left.
        if (parseNumber(std::string_view(entry->d_name), pid) && pid > 0)
            pids.push_back(pid);
    }
    ::closedir(dir);
    return pids;
}

bool isSameLiveProcess(pid_t pid, uint64_t startTicks, const std::filesystem::path& procRoot)
{
    auto stat = readProcessStat(pid, procRoot);
    // A zombie keeps its pid and start time until it is reaped, so the state has to be tested as
    // well.
    return stat && stat->startTicks == startTicks && stat->state != 'Z' && stat->state != 'X';
}

int signalIfSameProcess(pid_t pid, uint64_t startTicks, int signal, const std::filesystem::path& procRoot)
{
    if (pid < 1)
        return ESRCH;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0)
        return errno;
    // The pidfd holds the process that had the pid when it was opened; the start
    // time read after that tells whether it is still the one we mean.
    auto stat = readProcessStat(pid, procRoot);
    int result = 0;
    if (!stat || stat->startTicks != startTicks)
        result = ESRCH;
    else if (::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) != 0)
        result = errno;
    ::close(pidfd);
    return result;
}

} // namespace tarnel
