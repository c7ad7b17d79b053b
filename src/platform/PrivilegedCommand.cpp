#include "platform/PrivilegedCommand.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnel::platform {

PrivilegedRun runPrivileged(const std::string& executable, const std::vector<std::string>& arguments,
    const std::string& launcher)
{
    PrivilegedRun run;
    std::vector<std::string> argv { launcher, executable };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    for (auto& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child inherits nothing of ours but the standard streams.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, launcher.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        run.error = std::strerror(rc);
        return run;
    }
    run.started = true;
    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == pid && WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    else if (waited == pid && WIFSIGNALED(status))
        run.exitStatus = 128 + WTERMSIG(status);
    run.dismissed = run.exitStatus == 126;
    run.notAuthorized = run.exitStatus == 127;
    return run;
}

} // namespace tarnel::platform
