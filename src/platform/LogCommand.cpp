#include "platform/LogCommand.h"

#include "platform/ToolRunner.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tarnel {
namespace {

constexpr size_t ReadBlock = 65536;

std::string programName(const std::string& program)
{
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? program : program.substr(slash + 1);
}

void closeFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

std::string collectErrorText(int fd)
{
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (text.size() < LogCommand::ErrorTextLimit)
            text.append(chunk, static_cast<size_t>(n));
    }
    return text;
}

} // namespace

LogCommand::Result LogCommand::run(const std::string& program, const std::vector<std::string>& args,
    Priority priority, const LineSink& sink)
{
    int out[2] = { -1, -1 };
    int err[2] = { -1, -1 };
    if (::pipe2(out, O_CLOEXEC) != 0)
        return { -1, "Couldn't start the log tool." };
    if (::pipe2(err, O_CLOEXEC) != 0) {
        closeFd(out[0]);
        closeFd(out[1]);
        return { -1, "Couldn't start the log tool." };
    }

    // Tied to this thread, which waits for it: a program that crashed or was killed leaves no
    // log tool following the journal behind. The child leads a process group of its own, so a
    // cancel also reaches anything it started that still holds our pipe.
    pid_t child = 0;
    const int spawned = spawnTied(program, args, TiedSpawn { out[1], err[1], true }, child);
    closeFd(out[1]);
    closeFd(err[1]);
    if (spawned != 0) {
        closeFd(out[0]);
        closeFd(err[0]);
        return { -1, "Couldn't start " + programName(program) + ": " + std::strerror(spawned) + "." };
    }

    // A live stream is background work: let it yield the processor to what the user does.
    if (priority == Priority::Utility)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(child), 10);

    bool cancelledEarly = false;
    {
        std::lock_guard guard(m_lock);
        m_pid = child;
        cancelledEarly = m_cancelled;
    }
    if (cancelledEarly)
        ::kill(-child, SIGTERM);

    std::string errorText;
    std::thread errorReader([fd = err[0], &errorText] { errorText = collectErrorText(fd); });

    // Lines are split on bytes; complete lines inside a block go to the sink in place,
    // and only a line cut by the block's end is carried over.
    std::vector<char> buffer(ReadBlock);
    std::string pending;
    bool dropping = false; // inside a line that outgrew LineLimit
    for (;;) {
        const ssize_t n = ::read(out[0], buffer.data(), buffer.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        const char* data = buffer.data();
        size_t start = 0;
        const auto count = static_cast<size_t>(n);
        for (;;) {
            const void* found = std::memchr(data + start, '\n', count - start);
            if (!found)
                break;
            const size_t i = static_cast<size_t>(static_cast<const char*>(found) - data);
            if (dropping) {
                dropping = false;
            } else if (!pending.empty()) {
                pending.append(data + start, i - start);
                sink(pending);
                pending.clear();
            } else if (i > start) {
                sink(std::string_view(data + start, i - start));
            }
            start = i + 1;
        }
        if (start < count && !dropping) {
            if (pending.size() + (count - start) > LineLimit) {
                pending.clear();
                pending.shrink_to_fit();
                dropping = true;
            } else {
                pending.append(data + start, count - start);
            }
        }
    }
    if (!pending.empty() && !dropping)
        sink(pending);
    closeFd(out[0]);

    {
        // From here a cancel no longer signals the child: its pid may be reused once reaped.
        std::lock_guard guard(m_lock);
        m_pid = 0;
    }
    int status = 0;
    pid_t waited = 0;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    errorReader.join();
    closeFd(err[0]);

    int exitStatus = -1;
    if (waited == child && WIFEXITED(status))
        exitStatus = WEXITSTATUS(status);
    return { exitStatus, errorText };
}

void LogCommand::cancel()
{
    pid_t pid = 0;
    {
        std::lock_guard guard(m_lock);
        m_cancelled = true;
        pid = m_pid;
    }
    // The group is signalled only while its leader is unreaped, so its id cannot
    // have been reused.
    if (pid >= 1)
        ::kill(-pid, SIGTERM);
}

bool LogCommand::isCancelled() const
{
    std::lock_guard guard(m_lock);
    return m_cancelled;
}

} // namespace tarnel
