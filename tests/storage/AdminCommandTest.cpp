#include "storage/AdminCommand.h"
#include "platform/PrivilegedCommand.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnel;
namespace fs = std::filesystem;

namespace {

fs::path script(const test::TempDir& dir, const std::string& name, const std::string& body)
{
    const auto path = dir.write(name, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    return path;
}

} // namespace

TEST(AdminCommand, MapsPkexecStatusesAndDrainsALongErrorFirst)
{
    test::TempDir dir;
    // Each stand-in writes 200 KB to standard error before anything else: a runner
    // that read standard output to its end first would wait for ever.
    const std::string flood = "head -c 204800 /dev/zero | tr '\\0' e >&2\n";
    struct Case {
        std::string body;
        std::optional<AdminCommand::Failure::Kind> failure;
        std::string text;
    };
    const std::vector<Case> cases {
        { flood + "echo out\nexit 0\n", std::nullopt, "out\n" },
        { flood + "exit 126\n", AdminCommand::Failure::Kind::cancelled, "Cancelled." },
        { "echo '  Error executing command as another user: Not authorized  ' >&2\nexit 127\n",
            AdminCommand::Failure::Kind::failed, "Error executing command as another user: Not authorized" },
        { "exit 127\n", AdminCommand::Failure::Kind::failed, "The administrator task failed." },
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto launcher = script(dir, "pkexec" + std::to_string(i), cases[i].body);
        try {
            const auto output = AdminCommand::run("/bin/true", {}, "prompt", launcher.string());
            EXPECT_FALSE(cases[i].failure) << i;
            EXPECT_EQ(output, cases[i].text);
        } catch (const AdminCommand::Failure& failure) {
            ASSERT_TRUE(cases[i].failure) << i << failure.what();
            EXPECT_EQ(failure.kind(), *cases[i].failure) << i;
            if (cases[i].text.size() < 200)
                EXPECT_EQ(failure.what(), cases[i].text) << i;
        }
    }
    const auto flooded = script(dir, "flooded", flood + "exit 3\n");
    try {
        AdminCommand::run("/bin/true", {}, "", flooded.string());
        ADD_FAILURE();
    } catch (const AdminCommand::Failure& failure) {
        EXPECT_EQ(std::string(failure.what()).size(), 204800u);
        EXPECT_EQ(failure.exitStatus(), 3);
    }
}

TEST(AdminCommand, NeverHandsPkexecAFileAUserCanChange)
{
    test::TempDir dir;
    const auto launcher = script(dir, "pkexec", "touch \"$(dirname \"$0\")/ran\"\n");
    const auto own = script(dir, "tarnel", "exit 0\n");
    fs::create_directories(dir.path() / "open");
    ::chmod((dir.path() / "open").c_str(), 0777);
    const auto inOpenFolder = script(dir, "open/tarnel", "exit 0\n");
    const auto writable = script(dir, "writable", "exit 0\n");
    ::chmod(writable.c_str(), 0777);
    std::vector<std::string> refused { writable.string(), inOpenFolder.string(), (dir.path() / "missing").string() };
    if (::geteuid() != 0)
        refused.push_back(own.string()); // owned by the user, not root
    for (const auto& path : refused) {
        try {
            AdminCommand::run(path, {}, "", launcher.string());
            ADD_FAILURE() << path;
        } catch (const AdminCommand::Failure& failure) {
            EXPECT_STREQ(failure.what(), AdminCommand::NotInstalledText);
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "ran"));
    EXPECT_TRUE(platform::isSafeForAdministrator("/bin/sh"));
}
