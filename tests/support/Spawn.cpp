#include "support/Spawn.h"

#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tarnel::test {

pid_t spawnQuiet(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void runQuiet(const std::vector<std::string>& arguments)
{
    const pid_t pid = spawnQuiet(arguments);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
}

void stopChild(pid_t pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

pid_t spawnPrivateBus(const std::filesystem::path& socket, std::string& address)
{
    address = "unix:path=" + socket.string();
    const pid_t daemon
        = spawnQuiet({ "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address });
    for (int i = 0; daemon > 0 && i < 200 && !std::filesystem::exists(socket); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (daemon > 0 && !std::filesystem::exists(socket)) {
        stopChild(daemon);
        return -1;
    }
    return daemon;
}

} // namespace tarnel::test
