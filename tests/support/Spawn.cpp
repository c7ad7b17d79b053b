#include "support/Spawn.h"

#include <chrono>
#include <fstream>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnel::test {

namespace {

// The children of `parent`, a process the test started, read from its own threads' lists
// (each thread lists the children it started), so no other process is looked at.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(parent) + "/task", error)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;)
            children.push_back(child);
    }
    return children;
}


// Output discarded; `keep`, when given, is handed to the program as fd 3.
pid_t spawnDiscardingOutput(const std::vector<std::string>& arguments, int keep = -1)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (keep >= 0)
        posix_spawn_file_actions_adddup2(&actions, keep, 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts a server that writes a line to fd 3 once it takes connections, and waits for that
// line; on failure the server is stopped and -1 returned.
pid_t spawnUntilReady(const std::vector<std::string>& arguments, std::string& line)
{
    line.clear();
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = spawnDiscardingOutput(arguments, ends[1]);
    ::close(ends[1]);
    std::string read;
    // A limit only a hung server reaches: a loaded machine or a sanitizer run can take seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid > 0 && (read.empty() || read.back() != '\n') && std::chrono::steady_clock::now() < deadline) {
        pollfd ready { ends[0], POLLIN, 0 };
        if (::poll(&ready, 1, 200) <= 0)
            continue;
        char chunk[256];
        const ssize_t got = ::read(ends[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        read.append(chunk, static_cast<size_t>(got));
    }
    ::close(ends[0]);
    if (pid > 0 && (read.empty() || read.back() != '\n')) {
        stopChild(pid);
        return -1;
    }
    if (pid > 0)
        line = read.substr(0, read.size() - 1);
    return pid;
}

} // namespace

pid_t spawnQuiet(const std::vector<std::string>& arguments)
{
    return spawnDiscardingOutput(arguments);
}

pid_t spawnXvfb(const std::vector<std::string>& arguments, std::string& display)
{
    display.clear();
    // The server writes the number it took to fd 3 once it listens.
    std::vector<std::string> all = { "/usr/bin/Xvfb", "-displayfd", "3" };
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::string number;
    const pid_t pid = spawnUntilReady(all, number);
    if (pid > 0)
        display = ":" + number;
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
    // The daemon prints its address once it listens: a socket file alone may not yet take
    // connections.
    std::string printed;
    return spawnUntilReady({ "/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address,
                               "--print-address=3" },
        printed);
}

bool childEndsWhenKilled(pid_t parent, std::string& problem)
{
    using namespace std::chrono;
    std::vector<pid_t> children;
    const auto deadline = steady_clock::now() + seconds(20);
    while (children.empty() && steady_clock::now() < deadline) {
        children = childrenOf(parent);
        if (children.empty())
            std::this_thread::sleep_for(milliseconds(20));
    }
    const int child = children.size() == 1 ? int(::syscall(SYS_pidfd_open, children.front(), 0)) : -1;
    ::kill(parent, SIGKILL);
    int status = 0;
    ::waitpid(parent, &status, 0);
    if (children.size() != 1) {
        problem = std::to_string(children.size()) + " children where one was expected";
        return false;
    }
    if (child < 0) {
        problem = "the child could not be watched";
        return false;
    }
    // Readable once the child has ended, whoever reaps it.
    pollfd ended { child, POLLIN, 0 };
    const bool gone = ::poll(&ended, 1, 30'000) == 1 && (ended.revents & POLLIN);
    if (!gone) {
        ::kill(children.front(), SIGKILL);
        problem = "the child outlived its parent";
    }
    ::close(child);
    return gone;
}

int exitStatusOfChild(const std::function<int()>& body, int thrown)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        try {
            ::_exit(body());
        } catch (...) {
            ::_exit(thrown);
        }
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace tarnel::test
