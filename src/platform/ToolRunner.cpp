#include "platform/ToolRunner.h"

#include "base/Clock.h"
#include "base/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <string_view>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarnel {
namespace {

constexpr size_t OutputReserve = 98'304;
constexpr size_t ReadChunk = 65'536;
// An hour; every caller passes between 4 and 120 seconds.
constexpr double LongestTimeoutSeconds = 3600.0;

// Owns the spawn attributes, file actions and argv copies of one spawn.
class SpawnSetup {
public:
    SpawnSetup(const std::string& path, const std::vector<std::string>& arguments)
    {
        m_ok = posix_spawn_file_actions_init(&m_actions) == 0;
        if (!m_ok)
            return;
        m_actionsInitialised = true;
        m_ok = posix_spawnattr_init(&m_attributes) == 0;
        if (!m_ok)
            return;
        m_attributesInitialised = true;
        m_strings.reserve(arguments.size() + 1);
        m_strings.push_back(path);
        m_strings.insert(m_strings.end(), arguments.begin(), arguments.end());
        for (auto& text : m_strings)
            m_argv.push_back(text.data());
        m_argv.push_back(nullptr);
    }
    ~SpawnSetup()
    {
        if (m_actionsInitialised)
            posix_spawn_file_actions_destroy(&m_actions);
        if (m_attributesInitialised)
            posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ok() const { return m_ok; }
    void require(bool success) { m_ok = m_ok && success; }

    bool chdir(const std::string& folder)
    {
        require(posix_spawn_file_actions_addchdir_np(&m_actions, folder.c_str()) == 0);
        return m_ok;
    }
    bool openNull(int fd, int flags)
    {
        require(posix_spawn_file_actions_addopen(&m_actions, fd, "/dev/null", flags, 0) == 0);
        return m_ok;
    }
    bool dup2(int from, int to)
    {
        require(posix_spawn_file_actions_adddup2(&m_actions, from, to) == 0);
        return m_ok;
    }
    // The child inherits nothing beyond 0, 1 and 2, whatever the rest of the
    // program has open (and whether or not it set close-on-exec).
    bool closeTheRest()
    {
        require(posix_spawn_file_actions_addclosefrom_np(&m_actions, 3) == 0);
        return m_ok;
    }
    bool setFlags(short flags)
    {
        require(posix_spawnattr_setflags(&m_attributes, flags) == 0);
        return m_ok;
    }
    bool setProcessGroup(pid_t group)
    {
        require(posix_spawnattr_setpgroup(&m_attributes, group) == 0);
        return m_ok;
    }
    // 0 and the child's pid on success, else the error number.
    int spawn(pid_t& pid, char* const* environment = environ)
    {
        return posix_spawn(&pid, m_strings.front().c_str(), &m_actions, &m_attributes, m_argv.data(), environment);
    }

private:
    posix_spawn_file_actions_t m_actions {};
    posix_spawnattr_t m_attributes {};
    bool m_actionsInitialised = false;
    bool m_attributesInitialised = false;
    bool m_ok = false;
    std::vector<std::string> m_strings;
    std::vector<char*> m_argv;
};

void closeQuietly(int fd)
{
    if (fd >= 0)
        ::close(fd);
}

// Milliseconds until the deadline, rounded up, at least 1; the time-out is
// capped, so this fits an int.
int millisecondsUntil(uint64_t deadline, uint64_t now)
{
    return int((deadline - now) / 1'000'000ull) + 1;
}

// Kills the child's whole process group. Only ever called while the child is
// not yet reaped: its pid, and so its group id, cannot have been reused.
void killGroup(pid_t child)
{
    ::kill(-child, SIGKILL);
    ::kill(child, SIGKILL); // in case it left the group
}

void reapBlocking(pid_t child, int& status)
{
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
}

// Reaps the child, waiting no later than the deadline; at the deadline the
// group is killed first. Returns false when the child had to be killed.
bool reapBefore(pid_t child, uint64_t deadline, int& status)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
    for (;;) {
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == child) {
            closeQuietly(pidfd);
            return true;
        }
        if (reaped < 0 && errno != EINTR) {
            closeQuietly(pidfd);
            return true; // nothing left to reap
        }
        const uint64_t now = monotonicNanos();
        if (now >= deadline)
            break;
        if (pidfd >= 0) {
            pollfd entry { pidfd, POLLIN, 0 };
            ::poll(&entry, 1, millisecondsUntil(deadline, now));
        } else {
            // No pidfd (an old kernel): look again shortly.
            ::poll(nullptr, 0, std::min(10, millisecondsUntil(deadline, now)));
        }
    }
    closeQuietly(pidfd);
    killGroup(child);
    reapBlocking(child, status);
    return false;
}

enum class ReadOutcome { succeeded, failed, timedOut };

ReadOutcome readUntil(int fd, uint64_t deadline, std::string& output)
{
    std::string chunk(ReadChunk, '\0');
    for (;;) {
        const uint64_t now = monotonicNanos();
        if (now >= deadline)
            return ReadOutcome::timedOut;
        pollfd entry { fd, POLLIN, 0 };
        const int ready = ::poll(&entry, 1, millisecondsUntil(deadline, now));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return ReadOutcome::timedOut;
        }
        if (ready == 0)
            return ReadOutcome::timedOut;
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count > 0) {
            output.append(chunk.data(), size_t(count));
        } else if (count == 0) {
            return ReadOutcome::succeeded;
        } else if (errno != EINTR) {
            return ReadOutcome::failed;
        }
    }
}

// A new session with stdin/stdout/stderr on /dev/null and nothing else inherited;
// `environment` entries ("NAME=value") are added to, or replace, the program's own.
std::optional<int> startDetached(const std::string& path, const std::vector<std::string>& arguments,
    const std::string& workingDirectory, const std::vector<std::string>& environment)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('=') + 1);
        const bool replaced = std::any_of(environment.begin(), environment.end(),
            [&](const std::string& added) { return added.starts_with(name); });
        if (!replaced)
            entries.emplace_back(text);
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& text : entries)
        envp.push_back(text.data());
    envp.push_back(nullptr);

    SpawnSetup setup(path, arguments);
    if (!workingDirectory.empty())
        setup.chdir(workingDirectory);
    setup.openNull(STDIN_FILENO, O_RDONLY);
    setup.openNull(STDOUT_FILENO, O_WRONLY);
    setup.openNull(STDERR_FILENO, O_WRONLY);
    setup.closeTheRest();
    setup.setFlags(POSIX_SPAWN_SETSID);
    pid_t child = -1;
    if (!setup.ok() || setup.spawn(child, envp.data()) != 0)
        return std::nullopt;
    return int(child);
}

// What the child of spawnTied needs, all prepared before the fork: between vfork
// and exec the child shares our memory and may only make system calls.
struct TiedChild {
    const char* path = nullptr;
    char* const* argv = nullptr;
    int outputEnd = -1;
    int errorEnd = -1;
    int devNull = -1;
    pid_t parent = -1;
    const sigset_t* mask = nullptr;
    bool defaultSignals = false;
    volatile int error = 0; // set by the child when it could not exec
};

[[noreturn]] void execTied(TiedChild& setup)
{
    // Handlers the program installed must not run here, in its memory; what
    // it ignores stays ignored, as exec would leave it, unless the caller asked
    // for SIGPIPE and SIGTERM at their defaults.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        const bool toDefault = setup.defaultSignals && (signal == SIGPIPE || signal == SIGTERM);
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_DFL
            && (toDefault || current.sa_handler != SIG_IGN)) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            ::sigaction(signal, &fallback, nullptr);
        }
    }
    // Dies with the thread that started it (see spawnTied); a parent that died
    // before this took effect would never send the signal, so look once more.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != setup.parent) {
        setup.error = ECHILD;
        ::_exit(127);
    }
    if (::setpgid(0, 0) != 0 || ::dup2(setup.devNull, STDIN_FILENO) < 0
        || ::dup2(setup.outputEnd, STDOUT_FILENO) < 0
        || ::dup2(setup.errorEnd >= 0 ? setup.errorEnd : setup.devNull, STDERR_FILENO) < 0) {
        setup.error = errno;
        ::_exit(127);
    }
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    ::sigprocmask(SIG_SETMASK, setup.mask, nullptr);
    ::execve(setup.path, setup.argv, environ);
    setup.error = errno;
    ::_exit(127);
}

// Starts the tool with its standard output on a new pipe, whose read end it
// hands back; stdin and stderr are /dev/null. Its own process group lets an
// end by kill also reach grandchildren that inherited the pipe.
bool spawnWithOutputPipe(const std::string& path, const std::vector<std::string>& arguments, pid_t& child,
    int& readEnd)
{
    int pipeEnds[2] = { -1, -1 };
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    const bool started = spawnTied(path, arguments, TiedSpawn { pipeEnds[1] }, child) == 0;
    closeQuietly(pipeEnds[1]); // end of file arrives once the child side closes
    if (!started) {
        closeQuietly(pipeEnds[0]);
        return false;
    }
    readEnd = pipeEnds[0];
    return true;
}

} // namespace

// posix_spawn can't tie the child to us, hence vfork: the child borrows our memory
// until exec and makes only async-signal-safe calls. The tie is to the calling
// thread, not the process: runTool's caller waits for the child in that same
// thread, a running tool (startTool) is started and ended by its owner's thread,
// which lives as long as the tool does (the connection measurement's own thread),
// and a log command waits for its child in the thread that started it.
int spawnTied(const std::string& path, const std::vector<std::string>& arguments, const TiedSpawn& how, pid_t& child)
{
    std::vector<std::string> strings;
    strings.reserve(arguments.size() + 1);
    strings.push_back(path);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return errno;

    // No signal handler may run in the child while it shares our memory.
    sigset_t all;
    sigset_t previous;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    TiedChild setup;
    setup.path = strings.front().c_str();
    setup.argv = argv.data();
    setup.outputEnd = how.outputEnd;
    setup.errorEnd = how.errorEnd;
    setup.devNull = devNull;
    setup.parent = ::getpid();
    setup.mask = how.defaultSignals ? &none : &previous;
    setup.defaultSignals = how.defaultSignals;
    const pid_t pid = ::vfork();
    if (pid == 0)
        execTied(setup);
    const int forkError = pid < 0 ? errno : 0;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    closeQuietly(devNull);
    if (pid < 0)
        return forkError;
    if (setup.error != 0) {
        const int error = setup.error;
        int status = 0;
        reapBlocking(pid, status);
        return error;
    }
    child = pid;
    return 0;
}


std::optional<std::string> runTool(const std::string& path, const std::vector<std::string>& arguments,
    double timeoutSeconds, bool requireSuccess)
{
    pid_t child = -1;
    int readEnd = -1;
    if (!spawnWithOutputPipe(path, arguments, child, readEnd))
        return std::nullopt;

    const double seconds = std::isfinite(timeoutSeconds) ? std::clamp(timeoutSeconds, 0.0, LongestTimeoutSeconds) : 0.0;
    const uint64_t deadline = monotonicNanos() + uint64_t(seconds * 1e9);

    std::string output;
    output.reserve(OutputReserve);
    const ReadOutcome outcome = readUntil(readEnd, deadline, output);
    closeQuietly(readEnd);

    int status = 0;
    bool reapedInTime = true;
    if (outcome == ReadOutcome::timedOut) {
        killGroup(child);
        reapBlocking(child, status);
        reapedInTime = false;
    } else {
        reapedInTime = reapBefore(child, deadline, status);
    }

    if (outcome != ReadOutcome::succeeded || !reapedInTime)
        return std::nullopt;
    if (requireSuccess && status != 0)
        return std::nullopt;
    return toValidUtf8(output);
}

std::optional<RunningTool> startTool(const std::string& path, const std::vector<std::string>& arguments)
{
    pid_t child = -1;
    int readEnd = -1;
    if (!spawnWithOutputPipe(path, arguments, child, readEnd))
        return std::nullopt;
    if (::fcntl(readEnd, F_SETFL, O_NONBLOCK) != 0) {
        closeQuietly(readEnd);
        killGroup(child);
        int status = 0;
        reapBlocking(child, status);
        return std::nullopt;
    }
    return RunningTool { child, readEnd };
}

void endTool(RunningTool& tool)
{
    if (tool.pid > 0) {
        killGroup(tool.pid);
        int status = 0;
        reapBlocking(tool.pid, status);
    }
    closeQuietly(tool.output);
    tool = RunningTool {};
}

bool launchDetached(const std::string& path, const std::vector<std::string>& arguments)
{
    return launchDetached(path, arguments, std::string());
}

bool launchDetached(const std::string& path, const std::vector<std::string>& arguments,
    const std::string& workingDirectory)
{
    const auto child = startDetached(path, arguments, workingDirectory, {});
    if (!child)
        return false;
    // Nobody waits for it, but it must not stay a zombie for the rest of our
    // run: a thread of its own reaps it whenever it ends.
    std::thread([pid = pid_t(*child)] {
        int status = 0;
        reapBlocking(pid, status);
    }).detach();
    return true;
}

std::optional<int> spawnDetached(const std::string& path, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment)
{
    return startDetached(path, arguments, std::string(), environment);
}

} // namespace tarnel
