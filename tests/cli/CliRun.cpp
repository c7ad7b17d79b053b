/*
 * Starts programs for the command-line tests, waits for them, and finds, kills and hands files to
 * the processes of a test's user. The starting functions share one fork-and-exec path and differ
 * in the setup step they pass to it, which wires the child's descriptors and folder before its
 * identity changes. Process status is turned into one number in one place, so a run to the end and
 * a later wait report alike. Killing and changing file ownership act only for an isolated user.
 */
#include "CliRun.h"

#include "platform/ProcFs.h"
#include "platform/SockDiag.h"
#include "projects/ServerControl.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace tarnel::test {
namespace {

// The result borrows the strings' buffers, so `words` must outlive it and stay unchanged. The
// closing null is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& words)
{
    std::vector<char*> out;
    for (auto& word : words)
        out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

std::vector<std::string> environmentWords(const std::map<std::string, std::string>& environment)
{
    std::vector<std::string> words;
    for (const auto& [name, value] : environment)
        words.push_back(name + "=" + value);
    return words;
}

// In the child between fork and exec: only async-signal-safe calls.
void becomeUser(const RunAs& user)
{
    if (!user.isolated)
        return;
    // Groups go first and the uid last: once the uid is no longer root, the process may not change
    // its groups. A failed step ends the child, so the program never runs with root's identity by
    // mistake.
    if (::setgroups(0, nullptr) != 0 || ::setgid(user.gid) != 0 || ::setuid(user.uid) != 0)
        ::_exit(126);
}

// A program that exits with 3 gives 3; one ended by SIGKILL (9) gives 137.
int statusOf(int raw)
{
    if (WIFEXITED(raw))
        return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw))
        return 128 + WTERMSIG(raw);
    return -1;
}

} // namespace

RunAs RunAs::forThisTest()
{
    RunAs user;
    if (::geteuid() != 0) {
        user.uid = ::getuid();
        user.gid = ::getgid();
        return user;
    }
    // Live pids are unique, so no two test programs share a user.
    user.uid = static_cast<uid_t>(1000000 + ::getpid());
    // For pid 4321 both ids are 1004321.
    user.gid = user.uid;
    user.isolated = true;
    return user;
}

pid_t spawnAs(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
    const RunAs& user, const std::function<void()>& prepare)
{
    // Copied because execve wants writable char pointers, and built before the fork because
    // allocating memory in the child is not async-signal-safe.
    std::vector<std::string> words = argv;
    auto args = pointers(words);
    std::vector<std::string> envWords = environmentWords(environment);
    auto env = pointers(envWords);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Runs before the user changes, so opening a terminal or entering a folder still has the
        // caller's rights.
        prepare();
        becomeUser(user);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    return pid;
}

RunResult runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
    const RunAs& user, const std::string& input, std::chrono::seconds timeout)
{
    int in[2], out[2], err[2];
    // dup2 clears close-on-exec on 0, 1 and 2, while the originals vanish at exec. Otherwise the
    // program would hold the write end of its own stdin and never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = spawnAs(argv, environment, user, [&] {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
    });
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // The input is small: it fits the pipe, so writing it first cannot block.
    if (!input.empty())
        [[maybe_unused]] auto written = ::write(in[1], input.data(), input.size());
    ::close(in[1]);

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool outOpen = true, errOpen = true;
    // Ends when both streams reach end of file, not when the program exits: a background child
    // that inherited stdout keeps this waiting, up to the deadline.
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        // poll skips a descriptor of -1 and leaves its revents at 0, so a finished stream is not
        // read again.
        pollfd fds[2] = { { outOpen ? out[0] : -1, POLLIN, 0 }, { errOpen ? err[0] : -1, POLLIN, 0 } };
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        char buffer[4096];
        for (int i = 0; i < 2; ++i) {
            // A hang-up may come without POLLIN; the read then returns 0 and marks the stream
            // finished.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0)
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
            else
                (i == 0 ? outOpen : errOpen) = false;
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) { }
    result.status = statusOf(raw);
    return result;
}

pid_t startProgram(const std::vector<std::string>& argv, const std::filesystem::path& directory,
    const std::map<std::string, std::string>& environment, const RunAs& user)
{
    return spawnAs(argv, environment, user, [&] {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close_range(3, ~0u, 0);
        if (::chdir(directory.c_str()) != 0)
            ::_exit(126);
    });
}

pid_t startOnTerminal(const std::vector<std::string>& argv, const std::filesystem::path& directory,
    const std::map<std::string, std::string>& environment, const RunAs& user, int& master)
{
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        return -1;
    // ptsname returns a static buffer, so the name is copied before the fork.
    const std::string terminal = ::ptsname(master);
    return spawnAs(argv, environment, user, [&] {
        ::setsid();
        // Needs the setsid before it: only a session leader without a terminal can take this one
        // as its controlling terminal.
        const int slave = ::open(terminal.c_str(), O_RDWR);
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, 0);
        ::dup2(slave, 1);
        ::dup2(slave, 2);
        ::close_range(3, ~0u, 0);
        if (::chdir(directory.c_str()) != 0)
            ::_exit(126);
    });
}

std::optional<int> waitChild(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        // Looks before checking the deadline, so a timeout of 0 still reaps a child that has
        // already ended. A pid that is not an unreaped child gives none at once.
        const pid_t done = ::waitpid(pid, &raw, WNOHANG);
        if (done == pid)
            return statusOf(raw);
        if (done < 0 && errno != EINTR)
            return std::nullopt;
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool portListens(int port)
{
    // From the socket table: a test that connected to a closed port over and
    // over could connect to itself and hold the port against the server.
    return !listenersOnPort(port).empty();
}

bool waitForPort(int port, bool listening, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (portListens(port) != listening) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::vector<pid_t> processesOf(const RunAs& user)
{
    std::vector<pid_t> found;
    if (!user.isolated)
        return found;
    ProcFs proc;
    for (int32_t pid : proc.listPids()) {
        auto stat = proc.stat(pid);
        // A process can vanish between the listing and this look, so its stat may be empty;
        // zombies have already ended and don't count.
        if (proc.owner(pid) == user.uid && stat && stat->state != 'Z')
            found.push_back(pid);
    }
    return found;
}

void killAllOf(const RunAs& user)
{
    for (pid_t pid : processesOf(user))
        ::kill(pid, SIGKILL);
    // Takes any ended child, so a later waitChild on one reaped here finds no status.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) { }
}

void adoptOrphans()
{
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
}

std::vector<pid_t> ownProcesses(const RunAs& user)
{
    if (user.isolated)
        return processesOf(user);
    std::vector<pid_t> found;
    ProcFs proc;
    // Goes by parentage, so a server whose parent has ended is found only if adoptOrphans ran
    // earlier.
    for (pid_t pid : ServerControl::descendants({ ::getpid() }, ServerControl::processTable())) {
        auto stat = proc.stat(pid);
        if (stat && stat->state != 'Z')
            found.push_back(pid);
    }
    return found;
}

void giveTo(const std::filesystem::path& path, const RunAs& user)
{
    if (!user.isolated)
        return;
    std::error_code ignored;
    // lchown changes a symlink itself: a virtualenv's link to the system python must not hand over
    // the real binary.
    [[maybe_unused]] int result = ::lchown(path.c_str(), user.uid, user.gid);
    for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        result = ::lchown(it->path().c_str(), user.uid, user.gid);
}

} // namespace tarnel::test
