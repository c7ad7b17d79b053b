#include "updater/UpdateInstaller.h"

#include "base/Clock.h"
#include "platform/ToolRunner.h"
#include "updater/InstallFolder.h"
#include "updater/UpdateFeed.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel {

namespace {

constexpr const char* UpdatedFromArgument = "--tarnel-updated-from";

int installerRename(int parent, const std::string& from, const std::string& to, unsigned flags)
{
    return int(::syscall(SYS_renameat2, parent, from.c_str(), parent, to.c_str(), flags));
}

bool installerIsFolder(int parent, const std::string& name)
{
    struct stat st {};
    return ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool installerExists(int parent, const std::string& name)
{
    struct stat st {};
    return ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The folder holding them and each of the three entries (where there is one) are
// owned by the user we run as. Aimed at anyone else's folder, the swap would
// replace, start and delete that user's files.
bool installerOwnsFolders(int parent, const std::string& name, const std::string& staged, const std::string& previous)
{
    const uid_t self = ::geteuid();
    struct stat st {};
    if (::fstat(parent, &st) != 0 || st.st_uid != self)
        return false;
    for (const std::string* entry : { &name, &staged, &previous }) {
        if (::fstatat(parent, entry->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                return false;
        } else if (st.st_uid != self) {
            return false;
        }
    }
    return true;
}

// Blocks until the process has ended (a zombie counts as ended).
void waitForExit(int pid)
{
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd entry { pidfd, POLLIN, 0 };
        while (::poll(&entry, 1, -1) < 0 && errno == EINTR) { }
        ::close(pidfd);
        return;
    }
    if (errno == ESRCH)
        return;
    // No pidfd (an old kernel): ask again every 0.2 s.
    while (::kill(pid, 0) == 0 || errno == EPERM)
        ::usleep(200'000);
}

// Another process (not us, not the one we waited for) runs the program in FOLDER.
bool copyIsRunning(const InstallRequest& request, const std::filesystem::path& procRoot)
{
    const std::string program = (request.folder / "bin" / "tarnel").native();
    DIR* proc = ::opendir(procRoot.c_str());
    if (!proc)
        return false;
    bool running = false;
    const int self = int(::getpid());
    while (const dirent* entry = ::readdir(proc)) {
        const auto pid = parseDecimalInteger(entry->d_name);
        if (!pid || *pid <= 0 || *pid == self || *pid == request.pid)
            continue;
        std::error_code error;
        const auto exe = std::filesystem::read_symlink(procRoot / entry->d_name / "exe", error);
        if (!error && exe.native() == program) {
            running = true;
            break;
        }
    }
    ::closedir(proc);
    return running;
}

// Replaces the folder `name` by `staged` and keeps the old one as `previous`; on any
// failure the folder is as it was. Prefers one atomic exchange; where the file
// system has none, two renames with the first undone when the second fails.
bool swapFolders(int parent, const std::string& name, const std::string& staged, const std::string& previous)
{
    if (installerRename(parent, staged, name, RENAME_EXCHANGE) == 0) {
        if (installerRename(parent, staged, previous, RENAME_NOREPLACE) == 0)
            return true;
        installerRename(parent, staged, name, RENAME_EXCHANGE);
        return false;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (installerRename(parent, name, previous, RENAME_NOREPLACE) != 0)
        return false;
    if (installerRename(parent, staged, name, RENAME_NOREPLACE) == 0)
        return true;
    installerRename(parent, previous, name, RENAME_NOREPLACE);
    return false;
}

// Puts the old program back from `previous` and deletes the one that failed.
void swapBack(int parent, const std::string& name, const std::string& previous)
{
    if (installerRename(parent, previous, name, RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return;
        const std::string failed = name + ".failed";
        removeTreeAt(parent, failed);
        if (installerRename(parent, name, failed, RENAME_NOREPLACE) != 0)
            return;
        if (installerRename(parent, previous, name, RENAME_NOREPLACE) != 0) {
            installerRename(parent, failed, name, RENAME_NOREPLACE);
            return;
        }
        removeTreeAt(parent, failed);
        return;
    }
    removeTreeAt(parent, previous);
}

void startInBackground(const std::filesystem::path& program)
{
    // Hidden, as a login launch: the user did not ask for a window.
    if (auto pid = spawnDetached(program.native(), {}, { "TARNEL_BACKGROUND=1" })) {
        std::thread([child = *pid] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        }).detach();
    }
}

enum class StartResult { tookOver, failed, stillStarting };

// Watches the relaunched program: it took over once it removed `previous`; it failed
// when it ended before that.
StartResult watchStart(int parent, const std::string& previous, int child, double seconds)
{
    const uint64_t deadline = monotonicNanos() + uint64_t(seconds * 1e9);
    const int pidfd = int(::syscall(SYS_pidfd_open, child, 0));
    StartResult result = StartResult::stillStarting;
    for (;;) {
        if (!installerExists(parent, previous)) {
            result = StartResult::tookOver;
            break;
        }
        int status = 0;
        const pid_t reaped = ::waitpid(child, &status, WNOHANG);
        if (reaped == child || (reaped < 0 && errno == ECHILD)) {
            // It may have removed the folder just before it ended.
            result = installerExists(parent, previous) ? StartResult::failed : StartResult::tookOver;
            break;
        }
        const uint64_t now = monotonicNanos();
        if (now >= deadline)
            break;
        const int wait = int(std::min<uint64_t>(100, (deadline - now) / 1'000'000 + 1));
        if (pidfd >= 0) {
            pollfd entry { pidfd, POLLIN, 0 };
            ::poll(&entry, 1, wait);
        } else {
            ::poll(nullptr, 0, wait);
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    if (result == StartResult::stillStarting) {
        // Still running: it is on its way and removes the old program at its start.
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        }).detach();
    }
    return result;
}

} // namespace

std::optional<InstallRequest> parseInstallArguments(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 4)
        return std::nullopt;
    const auto pid = parseDecimalInteger(arguments[0]);
    if (!pid || *pid <= 0 || *pid > INT32_MAX || arguments[0].front() == '+')
        return std::nullopt;
    InstallRequest request;
    request.pid = int(*pid);
    request.folder = arguments[1];
    if (!request.folder.is_absolute() || !installFolderOf(request.folder / "bin" / "tarnel"))
        return std::nullopt;
    request.version = arguments[2];
    if (arguments[3] == "relaunch")
        request.relaunch = true;
    else if (arguments[3] != "stay")
        return std::nullopt;
    return request;
}

InstallOutcome installUpdate(const InstallRequest& request, const InstallOptions& options)
{
    waitForExit(request.pid);
    if (copyIsRunning(request, options.procRoot))
        return InstallOutcome::runningCopy;

    const int parent = ::open(request.folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return InstallOutcome::swapFailed;
    const std::string name = request.folder.filename().native();
    const std::string staged = stagedFolderOf(request.folder).filename().native();
    const std::string previous = previousFolderOf(request.folder).filename().native();

    if (!installerOwnsFolders(parent, name, staged, previous)) {
        ::close(parent);
        return InstallOutcome::notOwned;
    }

    InstallOutcome outcome = InstallOutcome::installed;
    struct stat program {};
    if (!installerIsFolder(parent, staged)
        || ::fstatat(parent, (staged + "/bin/tarnel").c_str(), &program, AT_SYMLINK_NOFOLLOW) != 0
        || !S_ISREG(program.st_mode)) {
        outcome = InstallOutcome::nothingStaged;
    } else if (!installerIsFolder(parent, name) || !removeTreeAt(parent, previous)
        || !swapFolders(parent, name, staged, previous)) {
        outcome = InstallOutcome::swapFailed;
    }
    const auto executable = request.folder / "bin" / "tarnel";
    if (outcome != InstallOutcome::installed && request.relaunch) {
        // The user asked for a restart: the program that is still in place comes back.
        startInBackground(executable);
    } else if (outcome == InstallOutcome::installed) {
        ::fsync(parent);
        if (request.relaunch) {
            const auto child = spawnDetached(executable.native(), { UpdatedFromArgument, request.version });
            const StartResult started
                = child ? watchStart(parent, previous, *child, options.startSeconds) : StartResult::failed;
            if (started == StartResult::failed) {
                swapBack(parent, name, previous);
                ::fsync(parent);
                startInBackground(executable);
                outcome = InstallOutcome::rolledBack;
            }
        }
    }
    ::close(parent);
    return outcome;
}

int runUpdateInstaller(int argc, char** argv)
{
    // The quitting program's end must not end us half-way.
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::vector<std::string> arguments;
    for (int i = 2; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    const auto request = parseInstallArguments(arguments);
    if (!request) {
        std::fputs("tarnel: --tarnel-install takes PID FOLDER VERSION relaunch|stay\n", stderr);
        return 2;
    }
    installUpdate(*request);
    return 0;
}

} // namespace tarnel
