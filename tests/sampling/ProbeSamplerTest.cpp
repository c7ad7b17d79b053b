#include "support/TempDir.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace tarnel::test {
namespace {

// The probe's sampler over this machine: snapshots as JSON lines, the history
// file under XDG_DATA_HOME, timing lines with TARNEL_PROFILE.
TEST(ProbeSampler, SamplesThisMachineAndWritesHistory)
{
    TempDir dir;
    const std::string probe = TARNEL_BINARY_DIR "/tests/tarnel-probe";
    const std::string command = "XDG_DATA_HOME='" + (dir / "data").string() + "' TARNEL_PROFILE= '" + probe
        + "' sample --seconds 6 --every 0.1 2>/dev/null";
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
        ++snapshots;
    }
    // Six seconds leave room on a busy machine. Ticks 0.1 s apart mostly fall inside
    // the 0.7 s spacing: about one in seven runs,
    // and every dropped one still counts toward the timing report of twenty.
    EXPECT_GE(snapshots, 2);
    EXPECT_GE(profiles, 1);
    EXPECT_TRUE(std::filesystem::exists(dir / "data" / "tarnel" / "History.sqlite"));
}

} // namespace
} // namespace tarnel::test
