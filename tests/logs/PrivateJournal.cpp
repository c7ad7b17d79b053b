/*
 * Runs a separate journald under a unique namespace and offers ways to write to it and wait for
 * what was written. The constructor starts the daemon and polls for its sockets; the destructor
 * stops it and deletes its folders. Writes return before the entry is stored, so a test writes,
 * then waits, then reads. Both waits ask journalctl itself, so success means a reader can already
 * see the entry.
 */
#include "PrivateJournal.h"

#include "platform/LogCommand.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tarnel::test {
namespace {

constexpr const char* Journald = "/lib/systemd/systemd-journald";

// The machine id is part of the journal folder's name; an unreadable file gives an empty string.
std::string machineId()
{
    std::ifstream in("/etc/machine-id");
    std::string id;
    std::getline(in, id);
    return id;
}

// Starts a program with its standard streams on /dev/null and all higher descriptors closed, so it
// neither clutters the test output nor holds the test's files open. The first word must be a path,
// as posix_spawn doesn't search PATH. Returns -1 on failure; otherwise the caller must reap the
// child with waitExit.
pid_t spawnQuiet(const std::vector<std::string>& args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // argv needs writable strings that live until the spawn, hence the copy. The pointers are
    // taken only after it is complete.
    std::vector<std::string> storage = args;
    std::vector<char*> argv;
    for (auto& a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

int waitExit(pid_t pid)
{
    int status = 0;
    // A signal can interrupt the wait; without the retry the child would stay unreaped and its
    // status unknown.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

PrivateJournal::PrivateJournal()
{
    // Returning here or below leaves the name empty and the pid at -1, so the destructor has
    // nothing to stop or delete.
    if (::geteuid() != 0) {
        m_whyNot = "a private journald namespace needs root";
        return;
    }
    if (::access(Journald, X_OK) != 0) {
        m_whyNot = "systemd-journald is not installed";
        return;
    }
    static std::atomic<int> counter { 0 };
    // The pid separates test processes running at once, the counter instances within one. The "x"
    // keeps the numbers apart: pid 12 with 3 and pid 1 with 23 would otherwise give the same name.
    m_name = "tarnel" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
    m_runtime = "/run/systemd/journal." + m_name;
    const std::string id = machineId();
    // Persistent storage when /var/log/journal exists, volatile otherwise.
    m_storage = std::filesystem::exists("/var/log/journal") ? "/var/log/journal/" + id + "." + m_name
                                                            : "/run/log/journal/" + id + "." + m_name;
    m_pid = spawnQuiet({ Journald, m_name });
    if (m_pid <= 0) {
        m_whyNot = "systemd-journald did not start";
        return;
    }
    const std::string socket = m_runtime + "/socket";
    // Up to 200 checks 50 ms apart, about 10 s. Both sockets must exist, since send() uses one and
    // logger() the other.
    for (int i = 0; i < 200; ++i) {
        if (std::filesystem::exists(socket) && std::filesystem::exists(m_runtime + "/dev-log"))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    m_whyNot = "systemd-journald made no socket";
}

PrivateJournal::~PrivateJournal()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        // journald must be gone before its folders are deleted, or it could still write into them.
        waitExit(m_pid);
    }
    std::error_code error;
    // Without a name the paths below would not belong to this instance.
    if (!m_name.empty()) {
        const std::string id = machineId();
        // Clears both the persistent and the volatile place, whichever was used. The error code
        // keeps a missing folder or failed delete from throwing out of the destructor.
        for (const auto& path : { m_runtime, "/var/log/journal/" + id + "." + m_name, "/run/log/journal/" + id + "." + m_name })
            std::filesystem::remove_all(path, error);
    }
}

bool PrivateJournal::send(const std::map<std::string, std::string>& fields) const
{
    std::string datagram;
    for (const auto& [key, value] : fields) {
        if (value.find('\n') == std::string::npos) {
            datagram += key + "=" + value + "\n";
        } else {
            // A value holding a line feed goes as its name, a newline, a 64-bit size and the bytes.
            datagram += key + "\n";
            // The size lets the value hold any bytes: "a\nb" goes as the number 3 in eight bytes,
            // then those three bytes and a closing newline.
            uint64_t size = value.size();
            datagram.append(reinterpret_cast<const char*>(&size), sizeof size);
            datagram += value + "\n";
        }
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string path = m_runtime + "/socket";
    // Copies at most one byte less than the field, which was zeroed above, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const auto sent = ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    return sent == static_cast<ssize_t>(datagram.size());
}

// True means that logger exited with 0, not that the entry is stored; use waitForMessage() for
// that.
bool PrivateJournal::logger(const std::string& tag, const std::string& message, const std::string& priority) const
{
    const pid_t pid = spawnQuiet({ "/usr/bin/logger", "-u", m_runtime + "/dev-log", "-t", tag, "-p", priority, message });
    return pid > 0 && waitExit(pid) == 0;
}

bool PrivateJournal::waitForEntries(size_t count) const
{
    for (int i = 0; i < 200; ++i) {
        // One line per entry: a message holding a line feed must not count twice.
        size_t lines = 0;
        // Each round reads the namespace from the start with a new command, so the count is a
        // total and not an addition to the last round.
        LogCommand command;
        command.run("/usr/bin/journalctl", { "--namespace=" + m_name, "--output=json", "--no-pager" },
            LogCommand::Priority::UserInitiated, [&](std::string_view) { ++lines; });
        if (lines >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

bool PrivateJournal::waitForMessage(const std::string& message) const
{
    for (int i = 0; i < 200; ++i) {
        bool found = false;
        LogCommand command;
        // The cat format prints the message alone, so a whole line can be compared. A message with
        // a line feed would arrive as several lines and never match.
        command.run("/usr/bin/journalctl", { "--namespace=" + m_name, "--output=cat", "--no-pager" },
            LogCommand::Priority::UserInitiated, [&](std::string_view line) { found = found || line == message; });
        if (found)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace tarnel::test
