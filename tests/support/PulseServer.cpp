/*
 * Runs a PulseAudio daemon inside a temporary runtime folder and starts clients against it. The
 * constructor calls start(), which passes the devices as module arguments and then tries the
 * native socket until a connection succeeds. Daemon and clients get the same replacement
 * environment, built from the runtime folder, so they agree on one socket. start() and stop()
 * share m_pid, which is positive while a daemon is held and -1 otherwise; each returns early when
 * it has nothing to do. A separate helper writes a silent WAV file.
 */
#include "support/PulseServer.h"

#include "support/Spawn.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnel::test {

namespace {

// Connecting tells a server that is listening from a socket file that merely exists.
bool socketAnswers(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The struct starts zeroed and its last byte is never copied over, so sun_path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

// Starts arguments[0] with exactly the given environment. Standard output goes to `out`, or to
// /dev/null when `out` is negative; -1 is returned when the spawn fails.
pid_t spawnWith(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, int out)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 leaves descriptor 1 without the close-on-exec flag, so a pipe end opened with O_CLOEXEC
    // survives as standard output while its original number closes at exec.
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

PulseServer::PulseServer(std::vector<Device> devices)
    : m_devices(std::move(devices))
    , m_address("unix:" + (m_runtime.path() / "pulse" / "native").string())
{
    start();
}

PulseServer::~PulseServer()
{
    stop();
    ::unsetenv("PULSE_SERVER");
}

std::vector<std::string> PulseServer::environment() const
{
    std::string runtime = m_runtime.path().string();
    std::vector<std::string> environment {
        "PATH=/usr/bin:/bin",
        "HOME=" + runtime,
        "XDG_RUNTIME_DIR=" + runtime,
        "XDG_CONFIG_HOME=" + runtime + "/config",
        "PULSE_STATE_PATH=" + runtime + "/state",
        "PULSE_RUNTIME_PATH=" + runtime + "/pulse",
        "PULSE_COOKIE=" + runtime + "/cookie",
        "PULSE_SERVER=" + m_address,
    };
    return environment;
}

bool PulseServer::start()
{
    if (m_pid > 0)
        return true;
    // Staying in the foreground makes the spawned pid the daemon's own, which waitpid and
    // stopChild depend on. `-n` skips the default script, so just the modules listed here are
    // loaded, and the idle time of -1 keeps the daemon alive without clients.
    std::vector<std::string> arguments { "pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--system=false", "-n",
        "--use-pid-file=no", "--disable-shm=yes" };
    // No shell is involved, so the quotes reach PulseAudio's own parser. A sink described as My
    // Speaker gives sink_properties='device.description="My Speaker"', where the inner quotes hold
    // the space together.
    for (const Device& device : m_devices) {
        // The null source takes its description directly; the null sink through its properties.
        arguments.push_back(device.source
                ? "--load=module-null-source source_name=" + device.name + " description='" + device.description + "'"
                : "--load=module-null-sink sink_name=" + device.name + " sink_properties='device.description=\""
                    + device.description + "\"'");
    }
    arguments.push_back("--load=module-native-protocol-unix");
    arguments.push_back("--log-target=file:" + (m_runtime.path() / "pulse.log").string());
    m_pid = spawnWith(arguments, environment(), -1);
    if (m_pid <= 0)
        return false;
    ::setenv("PULSE_SERVER", m_address.c_str(), 1);
    const std::string socket = (m_runtime.path() / "pulse" / "native").string();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (socketAnswers(socket))
            return true;
        // This also reaps a daemon that exited early. m_pid must be cleared then, since the system
        // may give the number to another process that stop() would signal.
        if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The daemon still runs at this point, and m_pid keeps its pid so that stop() can end it.
    return false;
}

void PulseServer::stop()
{
    if (m_pid <= 0)
        return;
    stopChild(m_pid);
    m_pid = -1;
    // A socket file left over must not be there for the next start(). With an error code, remove
    // does not throw when the daemon has already deleted it.
    std::error_code ignored;
    std::filesystem::remove(m_runtime.path() / "pulse" / "native", ignored);
}

pid_t PulseServer::spawn(const std::vector<std::string>& arguments) const
{
    return spawnWith(arguments, environment(), -1);
}

std::string PulseServer::output(const std::vector<std::string>& arguments) const
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    // The parent's write end is closed right after the spawn, because read reports the end of the
    // output only when nobody holds that end any more. After a failed spawn the loop therefore
    // ends at once with empty text.
    pid_t pid = spawnWith(arguments, environment(), pipeFds[1]);
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Reading to the end comes before waitpid: a client that fills the pipe blocks until somebody
    // reads, and would never exit.
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return text;
}

void writeSilentWav(const std::string& path, int seconds)
{
    const uint32_t rate = 8000;
    // Two bytes a sample, one channel: 2 seconds give 8000 * 2 * 2 = 32000 bytes.
    const uint32_t dataBytes = rate * 2 * static_cast<uint32_t>(seconds);
    std::ofstream out(path, std::ios::binary);
    // Both helpers write the integer's memory as it is, which matches WAV's little-endian fields
    // on a little-endian host.
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header counts as 36. One
    // second gives 36 + 16000 = 16036.
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    // The format chunk is 16 bytes long: PCM, one channel, sample rate, bytes per second, bytes
    // per frame and bits per sample, in that order.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    std::string zeros(dataBytes, '\0');
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

} // namespace tarnel::test
