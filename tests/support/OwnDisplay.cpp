/*
 * Runs a chosen test of the current program a second time, in a child process whose window system
 * is a freshly started Xvfb. The parent gives the child a newly built environment that holds a
 * marker variable, and the child's run recognises itself by that marker. The parent waits with a
 * time limit, stops the server, deletes the temporary home and only then turns the child's exit
 * status into a gtest result.
 */
#include "support/OwnDisplay.h"

#include "support/Spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tarnel::test {

namespace {

const char* const OwnDisplayFlag = "TARNEL_ON_OWN_DISPLAY";

} // namespace

bool onOwnDisplay()
{
    return std::getenv(OwnDisplayFlag) != nullptr;
}

std::optional<std::string> ownDisplayMissing(const std::vector<std::string>& tools)
{
    std::vector<std::string> all = { "/usr/bin/Xvfb" };
    all.insert(all.end(), tools.begin(), tools.end());
    // These are paths, not names looked up in PATH. The first one not found ends the search, so
    // the message names one tool even when several are missing.
    for (const std::string& tool : all)
        if (!std::filesystem::exists(tool))
            return tool + " missing";
    return std::nullopt;
}

void runOnOwnDisplay(const std::string& filter, const std::string& screen)
{
    std::string display;
    const pid_t server = spawnXvfb({ "-nolisten", "tcp", "-noreset", "-screen", "0", screen }, display);
    ASSERT_GT(server, 0) << "Xvfb did not start";

    const std::string home = std::filesystem::temp_directory_path() / ("tarnel-display-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    // It is also the runtime folder, which only its owner may enter.
    std::filesystem::permissions(home, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    // This list replaces the parent's environment altogether: a variable of the desktop session,
    // such as WAYLAND_DISPLAY, does not reach the child unless it is added here.
    std::vector<std::string> env = { "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", std::string(OwnDisplayFlag) + "=1",
        "HOME=" + home, "XDG_RUNTIME_DIR=" + home, "XDG_CONFIG_HOME=" + home + "/config",
        "XDG_DATA_HOME=" + home + "/data", "XDG_STATE_HOME=" + home + "/state", "XDG_CACHE_HOME=" + home + "/cache",
        "PATH=/usr/bin:/bin" };
    for (const char* name : { "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS" }) // a sanitizer run's settings
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    std::vector<std::string> args = { "/proc/self/exe", "--gtest_filter=" + filter };
    // These pointers lead into `args` and `env`, so neither vector may change before posix_spawn
    // has returned.
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), envp.data());
    int status = 0;
    bool ended = false;
    if (spawned == 0) {
        // Well inside the test's own CTest limit, so a hung display side is still reported here.
        const auto childDeadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
        // waitpid has no timeout of its own, so it is polled. `ended` turns true only once the
        // child is reaped, which is also when `status` holds its result.
        while (!ended && std::chrono::steady_clock::now() < childDeadline) {
            ended = ::waitpid(child, &status, WNOHANG) == child;
            if (!ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
    }
    // Cleanup has to come before the assertions: a failing ASSERT returns from the function at
    // once and would leave the server and the folder behind.
    stopChild(server);
    std::filesystem::remove_all(home);
    ASSERT_EQ(spawned, 0);
    ASSERT_TRUE(ended) << "the display side did not finish";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the display side failed";
}

} // namespace tarnel::test
