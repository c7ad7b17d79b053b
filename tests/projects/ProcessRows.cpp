/*
 * Samples running processes, spawns children for live tests and finds them a port and an
 * interpreter. A child's pid and reaped flag tie its methods together: the constructor sets the
 * pid, waitForExit sets the flag once it has collected the exit, and the destructor kills and
 * waits only while the flag is unset. The port search keeps its counter between calls.
 */
#include "ProcessRows.h"

#include "readers/ProcessReader.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace tarnel::test {

std::vector<ProcessUsage> processRows()
{
    // A fresh reader each time: a reader keeps the name it first saw for a process,
    // and the test's server children change theirs when they start their program.
    ProcessReader reader;
    std::vector<ProcessUsage> rows;
    for (auto& [usage, identity] : reader.sample(false).processes)
        rows.push_back(std::move(usage));
    return rows;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& directory)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // File actions run in the child in the order they were added, so this stays after the three
    // opens: it closes everything from 3 up, and the child holds no socket or file of the test.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (auto& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const int result = ::posix_spawn(&m_pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0)
        throw std::runtime_error("could not start " + argv[0]);
}

ChildProcess::~ChildProcess()
{
    // Once reaped, the pid may belong to another process, so a signal sent then could hit a
    // stranger.
    if (!m_reaped && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout)
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!m_reaped) {
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_reaped = true;
            break;
        }
        // Checked after the poll, so even a zero timeout looks at the child once.
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int freeLoopbackPort()
{
    // Below the ephemeral range, and inside the default development port range.
    static unsigned next = 20000 + static_cast<unsigned>(::getpid()) % 15000;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        // With pid 4242 the counter starts at 24242, and 24242 % 15000 + 20000 gives 29242. The
        // next try or call takes 29243, so two calls in a row give different ports though neither
        // port is held.
        const int port = static_cast<int>(next++ % 15000) + 20000;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        if (free)
            return port;
    }
    return 0;
}

std::string systemPython()
{
    for (const char* path : { "/usr/bin/python3", "/usr/local/bin/python3" }) {
        if (::access(path, X_OK) == 0)
            return path;
    }
    return {};
}

} // namespace tarnel::test
