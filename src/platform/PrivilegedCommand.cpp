/*
 * Spawns a launcher with a program's path and arguments, collects both output streams and turns
 * the way the child ended into one status. The order matters: create the pipes, spawn, close the
 * parent's write ends, drain, and only then wait. A separate check walks from a file up to the
 * root folder and tests owner and write permission at each step; runPrivileged does not call it.
 */
#include "platform/PrivilegedCommand.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnel::platform {

namespace {

// Entries still at -1 are skipped, so a pair that was never opened may be passed.
void closePipe(int fds[2])
{
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0)
            ::close(fds[i]);
}

// Reads both pipes until both reach their end.
void drain(int outFd, int errFd, std::string& out, std::string& err)
{
    pollfd fds[2] = { { outFd, POLLIN, 0 }, { errFd, POLLIN, 0 } };
    std::string* sinks[2] = { &out, &err };
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not just POLLIN: a closed write end can show up as
            // POLLHUP alone, and the read that returns 0 is what ends the pipe.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, size_t(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                // poll ignores a negative descriptor, so this retires one pipe while the other is
                // still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
}

} // namespace

PrivilegedRun runPrivileged(const std::string& executable, const std::vector<std::string>& arguments,
    const std::string& launcher)
{
    PrivilegedRun run;
    std::vector<std::string> argv { launcher, executable };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers lead into argv's strings, so argv must not change from here until the spawn.
    for (auto& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    int outPipe[2] = { -1, -1 };
    int errPipe[2] = { -1, -1 };
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        run.error = std::strerror(errno);
        closePipe(outPipe);
        closePipe(errPipe);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // The child inherits nothing of ours but the standard streams.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, launcher.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // posix_spawn returns its error number instead of setting errno.
    if (rc != 0) {
        run.error = std::strerror(rc);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return run;
    }
    run.started = true;
    // A pipe reaches its end only when no write end is open, hence the parent's copies are closed
    // before this call.
    drain(outPipe[0], errPipe[0], run.output, run.errorOutput);
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // Death by a signal becomes 128 plus its number, so SIGKILL (9) gives 137. If waitpid failed,
    // exitStatus stays -1.
    if (waited == pid && WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    else if (waited == pid && WIFSIGNALED(status))
        run.exitStatus = 128 + WTERMSIG(status);
    run.dismissed = run.exitStatus == 126;
    run.notAuthorized = run.exitStatus == 127;
    return run;
}

bool isSafeForAdministrator(const std::string& path)
{
    char resolved[PATH_MAX];
    if (path.empty() || !::realpath(path.c_str(), resolved))
        return false;
    std::string at = resolved;
    struct stat st { };
    if (::stat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    for (;;) {
        if (::stat(at.c_str(), &st) != 0 || st.st_uid != 0)
            return false;
        // Group-writable only counts when the group is root's own; a sticky
        // folder (/tmp) lets nobody but the owner replace root's entries.
        const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
        if (!sticky && ((st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && st.st_gid != 0)))
            return false;
        if (at == "/")
            return true;
        const auto slash = at.rfind('/');
        // For /usr/bin/tool the steps are /usr/bin, then /usr, and once the slash is at 0 the root
        // folder itself.
        at = slash == 0 ? "/" : at.substr(0, slash);
    }
}

} // namespace tarnel::platform
