/*
 * Runs AdminCommand::run against small shell scripts that stand in for pkexec, and checks how
 * their exit status and standard error become returned text or a Failure. One test shows that
 * unsuitable programs are refused before the launcher starts at all. Two tests that need root
 * start the built tarnel program through such a script, with a result file made by AdminLensScan,
 * and parse what the child wrote there. The last test compares the built policy file with the
 * argument that starts a scan.
 */
#include "storage/AdminCommand.h"
#include "platform/PrivilegedCommand.h"
#include "storage/AdminLensScan.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnel;
namespace fs = std::filesystem;

namespace {

// The shebang goes in front of the body and mode 0755 makes the file executable. No write bit is
// left for group or others, so a refusal of such a file has to come from its owner or its folder.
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
    // With no failure kind, run must return and text is the expected standard output. Otherwise
    // text is the expected message of the Failure.
    struct Case {
        std::string body;
        std::optional<AdminCommand::Failure::Kind> failure;
        std::string text;
    };
    // The scripts never start the program they are given; only their status and standard error
    // count. Status 126 gives the fixed text even after a flood of error output, 127 gives
    // standard error with the outer spaces and newline trimmed, and 127 with nothing on standard
    // error falls back to a general message.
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
            // Reached only when run returned, so a case that expects a failure fails here.
            EXPECT_FALSE(cases[i].failure) << i;
            EXPECT_EQ(output, cases[i].text);
        } catch (const AdminCommand::Failure& failure) {
            ASSERT_TRUE(cases[i].failure) << i << failure.what();
            EXPECT_EQ(failure.kind(), *cases[i].failure) << i;
            if (cases[i].text.size() < 200) {
                EXPECT_EQ(failure.what(), cases[i].text) << i;
            }
        }
    }
    // Status 3 is neither 126 nor 127, so the message is the whole of standard error. head gives
    // 204800 zero bytes and tr turns each into one letter without adding a newline, hence exactly
    // 204800 characters: nothing is cut off and nothing is trimmed.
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
    // Leaves a file named ran beside itself when it starts, so the absence of that file at the end
    // proves that each refusal came before the launcher.
    const auto launcher = script(dir, "pkexec", "touch \"$(dirname \"$0\")/ran\"\n");
    const auto own = script(dir, "tarnel", "exit 0\n");
    fs::create_directories(dir.path() / "open");
    ::chmod((dir.path() / "open").c_str(), 0777);
    // The file itself has mode 0755. What disqualifies it is its folder, where anybody could put
    // another file in its place.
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
            // A missing program and a changeable one give the same text.
            EXPECT_STREQ(failure.what(), AdminCommand::NotInstalledText);
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "ran"));
    // The counterpart to the refusals: a system program passes, so the check doesn't simply turn
    // everything down.
    EXPECT_TRUE(platform::isSafeForAdministrator("/bin/sh"));
}

// The real child, started as root through a pkexec stand-in that sets PKEXEC_UID
// the way pkexec does, measures a folder for an ordinary user and hands the
// result back through that user's runtime folder.
TEST(AdminCommand, TheRealChildRunsAsRootForThePkexecCaller)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // The same number appears as PKEXEC_UID in the launcher script and as the owner in the
    // request. The child refuses a request in which the two differ, so change them together.
    const uid_t caller = 65534;
    const fs::path runtime = fs::path("/run/user") / std::to_string(caller);
    // An existing folder must not be used, because the cleanup below deletes the whole folder when
    // the test ends.
    if (!fs::is_directory("/run/user") || fs::exists(runtime))
        GTEST_SKIP() << "the caller's runtime folder is not ours to make";
    test::TempDir dir;
    dir.write("measured/a/file", std::string(3000, 'x'));
    const auto launcher = script(dir, "pkexec", "PKEXEC_UID=65534 exec \"$@\"\n");
    fs::create_directory(runtime);
    // A destructor, because a failed ASSERT returns from the test early and the folder under
    // /run/user must still go.
    struct Cleanup {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup { runtime };
    ASSERT_EQ(::chown(runtime.c_str(), caller, caller), 0);
    ::chmod(runtime.c_str(), 0700);
    const auto result = AdminLensScan::createResultFile(runtime.string());
    ASSERT_TRUE(result);
    // The test runs as root, so the new file belongs to root until it is handed over; the child
    // accepts only a file of the caller.
    ASSERT_EQ(::chown(result->c_str(), caller, caller), 0);

    AdminLensScan::Request request;
    request.roots = { (dir.path() / "measured").string() };
    request.output = *result;
    request.owner = caller;
    const std::string executable = std::string(TARNEL_BINARY_DIR) + "/tarnel";
    ASSERT_TRUE(fs::exists(executable));
    AdminCommand::run(executable, request.arguments(), "", launcher.string());
    std::ifstream in(*result, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto output = AdminLensScan::readResult(bytes);
    ASSERT_EQ(output.snapshots.size(), 1u);
    EXPECT_TRUE(output.snapshots[0].scannedAsAdministrator);
    EXPECT_TRUE(output.snapshots[0].node((dir.path() / "measured/a/file").string()));

    // The same child refuses root as its caller, and pkexec's refusal reaches the user.
    const auto asRoot = script(dir, "pkexec-root", "PKEXEC_UID=0 exec \"$@\"\n");
    try {
        AdminCommand::run(executable, request.arguments(), "", asRoot.string());
        ADD_FAILURE();
    } catch (const AdminCommand::Failure& failure) {
        // The request is the same as before and only PKEXEC_UID differs, so the status comes from
        // the check of the caller.
        EXPECT_EQ(failure.exitStatus(), AdminLensScan::ExitUsage);
    }
}

// Without logind (no /run/user/<uid>), the real child started through pkexec
// hands the result back through the caller's own private runtime folder.
TEST(AdminCommand, TheRealChildUsesThePrivateRuntimeFolderWithoutLogind)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const uid_t caller = 65534;
    if (fs::exists(fs::path("/run/user") / std::to_string(caller)))
        GTEST_SKIP() << "the caller has a runtime folder";
    test::TempDir dir;
    dir.write("measured/file", std::string(1000, 'x'));
    // Lies outside /run/user, so the child can accept it only because it belongs to the caller and
    // has mode 0700.
    const fs::path runtime = dir.path() / "runtime";
    fs::create_directory(runtime);
    ASSERT_EQ(::chown(runtime.c_str(), caller, caller), 0);
    ::chmod(runtime.c_str(), 0700);
    const auto result = AdminLensScan::createResultFile(runtime.string());
    ASSERT_TRUE(result);
    ASSERT_EQ(::chown(result->c_str(), caller, caller), 0);
    const auto launcher = script(dir, "pkexec", "PKEXEC_UID=65534 exec \"$@\"\n");

    AdminLensScan::Request request;
    request.roots = { (dir.path() / "measured").string() };
    request.output = *result;
    request.owner = caller;
    AdminCommand::run(std::string(TARNEL_BINARY_DIR) + "/tarnel", request.arguments(), "", launcher.string());
    std::ifstream in(*result, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto output = AdminLensScan::readResult(bytes);
    ASSERT_EQ(output.snapshots.size(), 1u);
    EXPECT_TRUE(output.snapshots[0].node((dir.path() / "measured/file").string()));
}

// The grant pkexec asks the password for covers the scan's first argument only.
TEST(AdminCommand, ThePolicyGrantsOnlyTheScan)
{
    const fs::path policy = fs::path(TARNEL_BINARY_DIR) / "com.brimwell.Tarnel.policy";
    if (!fs::exists(policy))
        GTEST_SKIP() << "this build installs no policy";
    std::ifstream in(policy);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Has to match the first element of Request::arguments() letter for letter.
    EXPECT_NE(text.find("<annotate key=\"org.freedesktop.policykit.exec.argv1\">--tarnel-lens-scan</annotate>"),
        std::string::npos);
    // Only the leading slash is compared, so any absolute path to the program will do.
    EXPECT_NE(text.find("<annotate key=\"org.freedesktop.policykit.exec.path\">/"), std::string::npos);
}
