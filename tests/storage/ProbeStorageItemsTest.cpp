/*
 * Runs the built tarnel-probe program and checks what its storage commands print and how they
 * exit. HomeTree points HOME at a temp folder first, and the child inherits that environment, so
 * the scans see only the files written here. Each JSON reply is parsed after its exit status is
 * checked.
 */
#include "StorageHomeTree.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

namespace tarnel::test {
namespace {

// Runs the probe with the test's HOME; its exit status and standard output.
std::pair<int, std::string> probe(const std::string& arguments)
{
    // The arguments reach the shell as given, so callers quote their own paths. Standard error is
    // dropped to keep the output pure JSON.
    const std::string command = "'" TARNEL_BINARY_DIR "/tests/tarnel-probe' storage " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return { -1, {} };
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    // A child that ended by a signal has no exit status and reports -1, like a pipe that failed to
    // open.
    return { WIFEXITED(status) ? WEXITSTATUS(status) : -1, output };
}

TEST(ProbeStorageItems, PrintsScansAsJson)
{
    HomeTree t;
    t.write("stuff/big.bin", std::string(2000, 'b'));
    t.write("stuff/small.bin", "s");
    t.write(".cache/some-tool/x", std::string(300, 'c'));

    auto [status, output] = probe("files '" + t.home + "/stuff' --min 1000");
    ASSERT_EQ(status, 0) << output;
    auto files = nlohmann::json::parse(output);
    ASSERT_EQ(files["files"].size(), 1u);
    EXPECT_EQ(files["files"][0]["path"], t.home + "/stuff/big.bin");
    EXPECT_EQ(files["files"][0]["bytes"], 2000);

    std::tie(status, output) = probe("cleanup");
    ASSERT_EQ(status, 0) << output;
    auto cleanup = nlohmann::json::parse(output);
    ASSERT_EQ(cleanup["files"].size(), 1u);
    EXPECT_EQ(cleanup["files"][0]["path"], t.home + "/.cache/some-tool");
    EXPECT_EQ(cleanup["files"][0]["note"], "App ownership isn't confirmed. Inspect this item in Files.");

    std::tie(status, output) = probe("apps");
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(nlohmann::json::parse(output)["apps"].is_array());

    // A folder the scan refuses exits with 1, a command line it can't accept with 64.
    EXPECT_EQ(probe("files /usr").first, 1);
    EXPECT_EQ(probe("files '" + t.home + "' --min -5").first, 64);
    EXPECT_EQ(probe("everything").first, 64);
}

} // namespace
} // namespace tarnel::test
