/*
 * Runs platform::runPrivileged against small shell scripts in place of pkexec, to check how
 * arguments reach the launcher and how its end is reported.
 */
#include "platform/PrivilegedCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

using namespace tarnel;

TEST(PrivilegedCommand, PassesAnArgumentVectorThatNoShellReads)
{
    test::TempDir dir;
    // A stand-in for pkexec that records its arguments, NUL-separated.
    const auto launcher = dir.write("fake-pkexec", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$(dirname \"$0\")/args\"\nexit 3\n");
    ::chmod(launcher.c_str(), 0755);
    const std::vector<std::string> args { "--root", "/a b/$(touch pwned)", "'quoted'" };
    const auto run = platform::runPrivileged("/usr/bin/tarnel", args, launcher.string());
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 3);
    std::ifstream in(dir / "args", std::ios::binary);
    const std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The explicit length keeps the embedded NULs, at which a plain literal would end: 16 + 7 + 20
    // + 9 = 52 bytes, each argument with its terminator.
    EXPECT_EQ(recorded, std::string("/usr/bin/tarnel\0--root\0/a b/$(touch pwned)\0'quoted'\0", 52));
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(PrivilegedCommand, ReportsPkexecRefusalsAndMissingLaunchers)
{
    test::TempDir dir;
    // pkexec exits with 126 when the user closes the authentication dialog, so this status must
    // come back as dismissed.
    const auto dismissed = dir.write("dismiss", "#!/bin/sh\nexit 126\n");
    ::chmod(dismissed.c_str(), 0755);
    const auto run = platform::runPrivileged("/bin/true", {}, dismissed.string());
    EXPECT_TRUE(run.dismissed);
    // A launcher that cannot be executed yields no exit status, only started == false and an error
    // text.
    const auto missing = platform::runPrivileged("/bin/true", {}, (dir / "no-such-launcher").string());
    EXPECT_FALSE(missing.started);
    EXPECT_FALSE(missing.error.empty());
}
