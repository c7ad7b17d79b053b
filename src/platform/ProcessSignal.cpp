#include "platform/ProcessSignal.h"

#include "platform/ProcFs.h"

#include <cerrno>
#include <csignal>

#include <sys/syscall.h>
#include <unistd.h>

namespace tarnel {
namespace {

int pidfdOpen(int32_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSendSignal(int pidfd, int signal)
{
    return int(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

} // namespace

int signalProcess(int32_t pid, uint64_t startTicks, int signal, const std::filesystem::path& procRoot)
{
    // pid 0 and negative pids would address process groups with kill(2);
    // nothing here ever means that.
    if (pid <= 0)
        return ESRCH;
    int pidfd = pidfdOpen(pid);
    if (pidfd < 0)
        return errno == ESRCH ? ESRCH : errno;
    // The pidfd now holds the process that owns the pid at this moment; if its
    // start time is the sampled one, it is the sampled process, and it stays
    // that process for as long as the descriptor is open.
    ProcFs proc(procRoot);
    ProcError error = ProcError::None;
    auto stat = proc.stat(pid, &error);
    int result = 0;
    if (!stat)
        result = error == ProcError::Denied ? EPERM : ESRCH;
    else if (stat->startTicks != startTicks)
        result = ESRCH;
    else if (pidfdSendSignal(pidfd, signal) != 0)
        result = errno;
    ::close(pidfd);
    return result;
}

} // namespace tarnel
