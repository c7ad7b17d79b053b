#include "support/TempDir.h"
#include "readers/ThermalStateReader.h"
#include "sampling/HistoryStore.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel::test {
namespace {

// The probe's sampler over this machine: snapshots as JSON lines, the history
// file under XDG_DATA_HOME, timing lines with TARNEL_PROFILE.
TEST(ProbeSampler, SamplesThisMachineAndWritesHistory)
{
    TempDir dir;
    const std::string probe = TARNEL_BINARY_DIR "/tests/tarnel-probe";
    const std::string command = "XDG_DATA_HOME='" + (dir / "data").string() + "' TARNEL_PROFILE= '" + probe
        + "' sample --seconds 120 --every 0.1 --until-snapshots 2 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0) << output;

    std::istringstream lines(output);
    std::string line;
    int snapshots = 0;
    int profiles = 0;
    while (std::getline(lines, line)) {
        if (line.starts_with("tick avg ")) {
            ++profiles;
            continue;
        }
        auto json = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(json.is_discarded()) << line;
        EXPECT_GT(json["processCount"].get<int64_t>(), 0);
        EXPECT_TRUE(json["appsFresh"].get<bool>()) << "every tick at the window cadence is a full pass";
        if (!ThermalStateReader().read()) {
            EXPECT_TRUE(json["thermal"].is_null()) << "no thermal source here: the state stays absent";
        }
        ++snapshots;
    }
    // The run ends once two snapshots and the first timing report (after twenty ticks) are
    // out, however slow a busy machine makes the ticks; two minutes at the most.
    EXPECT_GE(snapshots, 2);
    EXPECT_GE(profiles, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "tarnel" / "History.sqlite"));
}

// A stopped recorder writes its open minute: the probe ends on SIGTERM well
// inside the first minute of history, which is then on disk.
TEST(ProbeSampler, WritesThePendingMinuteWhenTerminated)
{
    TempDir dir;
    const std::string probe = TARNEL_BINARY_DIR "/tests/tarnel-probe";
    const std::string data = (dir / "data").string();
    // Everything the child needs is made before fork: only exec-safe calls after it.
    std::vector<std::string> environment { "XDG_DATA_HOME=" + data };
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with("XDG_DATA_HOME="))
            environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execle(probe.c_str(), probe.c_str(), "sample", "--seconds", "600", "--every", "0.8", nullptr, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Two snapshots: the first is no measurement, the second is the pending one.
    FILE* lines = ::fdopen(out[0], "r");
    ASSERT_NE(lines, nullptr);
    int snapshots = 0;
    char buffer[1 << 16];
    while (snapshots < 2 && std::fgets(buffer, sizeof buffer, lines))
        snapshots += std::string_view(buffer).starts_with("{") ? 1 : 0;
    ::kill(child, SIGTERM);
    while (std::fgets(buffer, sizeof buffer, lines)) { }
    std::fclose(lines);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(snapshots, 2);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    HistoryStore::Options options;
    options.path = dir / "data" / "tarnel" / "History.sqlite";
    HistoryStore store(options);
    EXPECT_TRUE(store.oldestDate().has_value());
}

} // namespace
} // namespace tarnel::test
