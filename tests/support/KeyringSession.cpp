/*
 * Starts a private bus and then gnome-keyring-daemon on it, once per process. A step that fails
 * leaves m_keyring at -1 and a reason in m_skipReason, so running() stays false. The order
 * matters: the daemon's environment is copied from this process after the bus address has been put
 * there, and the constructor then waits until the Secret Service name has an owner.
 */
#include "support/KeyringSession.h"

#include "support/Spawn.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;

namespace tarnel::test {

namespace {

// Whether a name has an owner on the bus, asked with gdbus.
bool busNameOwned(const std::string& name)
{
    const std::string command = "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                                "--method org.freedesktop.DBus.NameHasOwner "
        + name + " 2>/dev/null | grep -q true";
    // The status is that of grep, the last command in the pipe, so a missing gdbus or a failed
    // call counts as not owned.
    return std::system(command.c_str()) == 0;
}

} // namespace

KeyringSession& KeyringSession::shared()
{
    static KeyringSession session;
    return session;
}

KeyringSession::KeyringSession()
{
    const char* daemon = "/usr/bin/gnome-keyring-daemon";
    if (::access(daemon, X_OK) != 0) {
        m_skipReason = "gnome-keyring-daemon is not installed (apt-get install gnome-keyring)";
        return;
    }
    std::string address;
    m_bus = spawnPrivateBus(m_home / "bus", address);
    if (m_bus <= 0) {
        m_skipReason = "no private session bus could be started";
        return;
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    std::filesystem::create_directories(m_home / "runtime");
    std::filesystem::create_directories(m_home / "data");

    // The daemon reads the unlock password on standard input and keeps its files in the home given.
    int input[2];
    // Close-on-exec keeps the write end out of the daemon; otherwise the daemon would never see
    // the end of its input after the close here.
    if (::pipe2(input, O_CLOEXEC) != 0) {
        m_skipReason = "no pipe";
        return;
    }
    std::vector<std::string> environment;
    // The old values are left out because a name listed twice leaves it open which one the daemon
    // reads.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_RUNTIME_DIR=", 0) != 0
            && entry.rfind("XDG_DATA_HOME=", 0) != 0)
            environment.push_back(entry);
    }
    environment.push_back("HOME=" + m_home.path().string());
    environment.push_back("XDG_RUNTIME_DIR=" + (m_home / "runtime").string());
    environment.push_back("XDG_DATA_HOME=" + (m_home / "data").string());
    // These pointers aim into the strings of environment, which must not change until the spawn is
    // done.
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments { daemon, "--foreground", "--unlock", "--components=secrets" };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, daemon, &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    const char* password = "testpw";
    [[maybe_unused]] auto written = ::write(input[1], password, 6);
    ::close(input[1]);
    if (pid <= 0) {
        m_skipReason = "gnome-keyring-daemon did not start";
        return;
    }
    m_keyring = pid;
    // Up to 200 waits of 50 ms: ten seconds, plus the time the gdbus calls take.
    for (int i = 0; i < 200 && !busNameOwned("org.freedesktop.secrets"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!busNameOwned("org.freedesktop.secrets")) {
        stopChild(m_keyring);
        m_keyring = -1;
        m_skipReason = "gnome-keyring-daemon did not take the Secret Service name";
    }
}

KeyringSession::~KeyringSession()
{
    // The daemon goes before the bus it is connected to, and both before m_home is destroyed.
    stopChild(m_keyring);
    stopChild(m_bus);
}

} // namespace tarnel::test
