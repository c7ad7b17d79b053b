/*
 * Runs the installer on real folders in a temporary directory, with small shell scripts as the old
 * and new programs. The fixture lays out build 41, a test stages build 42 beside it, and the
 * request names a child process to wait for and says whether to relaunch. Afterwards the tests
 * compare the outcome with the contents of the neighbouring folders and with tarnel.ran, a log to
 * which the scripts append. Started programs run detached, so tests that expect log lines poll for
 * them.
 */
#include "UpdateTestKit.h"

#include "support/Spawn.h"
#include "support/TempDir.h"
#include "updater/UpdateInstaller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Stand-ins for the program: each notes its start beside the folders, in `ran`.
const std::string NewProgram = "#!/bin/sh\n"
                               "folder=$(dirname \"$(dirname \"$0\")\")\n"
                               "echo \"new $* background=$TARNEL_BACKGROUND\" >> \"$folder.ran\"\n"
                               "rm -rf \"$folder.previous\"\n";
// Ends with an error right after its start, which is what has to trigger the swap back. It logs
// first, so a test can tell that it was tried.
const std::string FailingProgram = "#!/bin/sh\n"
                                   "folder=$(dirname \"$(dirname \"$0\")\")\n"
                                   "echo \"failed $*\" >> \"$folder.ran\"\n"
                                   "exit 1\n";
// Started without arguments, $* is empty and leaves two spaces in the logged line, which the
// expected texts repeat.
const std::string OldProgram = "#!/bin/sh\n"
                               "folder=$(dirname \"$(dirname \"$0\")\")\n"
                               "echo \"old $* background=$TARNEL_BACKGROUND\" >> \"$folder.ran\"\n";

// The installed, staged and previous folders and the log are neighbours in apps, so taking write
// permission from that one directory is enough to block a swap.
class UpdateInstallerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir / "apps");
        test::writeWhole(folder() / "bin/tarnel", OldProgram, 0755);
        test::writeWhole(folder() / "share/tarnel/build", "41\n");
    }

    std::filesystem::path folder() const { return m_dir / "apps" / "tarnel"; }
    std::filesystem::path staged() const { return m_dir / "apps" / "tarnel.new"; }
    std::filesystem::path previous() const { return m_dir / "apps" / "tarnel.previous"; }

    // Writes both parts of an update, the program and the build marker. Calling it again
    // overwrites them, so a loop can restage for each case.
    void stage(const std::string& program)
    {
        test::writeWhole(staged() / "bin/tarnel", program, 0755);
        test::writeWhole(staged() / "share/tarnel/build", "42\n");
    }

    // The quitting program: a child that has already ended by the time it is waited for.
    InstallRequest request(bool relaunch)
    {
        // Reaps the child of an earlier request before its number is overwritten; nothing could
        // wait for it afterwards and it would stay a zombie until the test program ends.
        if (m_quitting > 0)
            ::waitpid(m_quitting, nullptr, 0);
        // The child ends by itself and is reaped only by the next request or by TearDown. Until
        // then the kernel does not give its number to another process.
        m_quitting = test::spawnQuiet({ "/bin/true" });
        return InstallRequest { int(m_quitting), folder(), "1.4", relaunch };
    }

    // Empty when no program has written yet, because a missing file reads as an empty string.
    std::string ran() const { return test::readWhole(m_dir / "apps" / "tarnel.ran"); }

    // Waits for the started programs to write what they expect (they run detached).
    bool ranEventually(const std::string& expected) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Compares the whole text and not just its beginning: after a swap back, two programs
        // write their lines at different moments.
        while (ran() != expected && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return ran() == expected;
    }

    void TearDown() override
    {
        if (m_quitting > 0)
            ::waitpid(m_quitting, nullptr, 0);
    }

    test::TempDir m_dir;
    pid_t m_quitting = -1;
};

TEST_F(UpdateInstallerTest, SwapsRelaunchesAndTheNewProgramRemovesThePrevious)
{
    stage(NewProgram);
    EXPECT_EQ(installUpdate(request(true)), InstallOutcome::installed);
    EXPECT_EQ(test::readWhole(folder() / "bin/tarnel"), NewProgram);
    EXPECT_EQ(test::readWhole(folder() / "share/tarnel/build"), "42\n");
    EXPECT_FALSE(std::filesystem::exists(staged()));
    // The new script's last command removes this folder. It is checked without polling, so that
    // cleanup must have happened by the time the installer reports success.
    EXPECT_FALSE(std::filesystem::exists(previous()));
    // The version comes from the request, and TARNEL_BACKGROUND is empty for a new program that
    // the user asked to have restarted.
    EXPECT_TRUE(ranEventually("new --tarnel-updated-from 1.4 background=\n"));
}

TEST_F(UpdateInstallerTest, ANewProgramFailingAtStartIsSwappedBackAndTheOldOneStarted)
{
    stage(FailingProgram);
    EXPECT_EQ(installUpdate(request(true)), InstallOutcome::rolledBack);
    EXPECT_EQ(test::readWhole(folder() / "bin/tarnel"), OldProgram);
    EXPECT_EQ(test::readWhole(folder() / "share/tarnel/build"), "41\n");
    EXPECT_FALSE(std::filesystem::exists(previous()));
    // The order of the lines shows that the new program was tried first. The old one then starts
    // without arguments and with TARNEL_BACKGROUND set to 1.
    EXPECT_TRUE(ranEventually("failed --tarnel-updated-from 1.4\nold  background=1\n"));
}

TEST_F(UpdateInstallerTest, StayingKeepsThePreviousForTheNextStart)
{
    stage(NewProgram);
    EXPECT_EQ(installUpdate(request(false)), InstallOutcome::installed);
    EXPECT_EQ(test::readWhole(folder() / "bin/tarnel"), NewProgram);
    // The cleanup is done by the new program, and without a relaunch nothing has run it, so the
    // old copy must still be there.
    EXPECT_EQ(test::readWhole(previous() / "bin/tarnel"), OldProgram);
    EXPECT_EQ(ran(), "");
}

TEST_F(UpdateInstallerTest, ARunningCopyKeepsEverythingAsItIs)
{
    stage(NewProgram);
    // A real executable at FOLDER/bin/tarnel, so /proc names it.
    std::filesystem::copy_file("/bin/sleep", folder() / "bin/tarnel", std::filesystem::copy_options::overwrite_existing);
    const pid_t copy = test::spawnQuiet({ (folder() / "bin/tarnel").string(), "60" });
    ASSERT_GT(copy, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    // Right after the spawn the exe link may still name the test program, and installing at that
    // moment could miss the copy.
    while (std::filesystem::read_symlink("/proc/" + std::to_string(copy) + "/exe", error) != folder() / "bin/tarnel"
        && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    EXPECT_EQ(installUpdate(request(true)), InstallOutcome::runningCopy);
    test::stopChild(copy);
    EXPECT_EQ(test::readWhole(staged() / "bin/tarnel"), NewProgram);
    // The marker is compared and not the program, since bin/tarnel now holds the copy of sleep.
    EXPECT_EQ(test::readWhole(folder() / "share/tarnel/build"), "41\n");
    // A relaunch was asked for, but with a copy still running nothing may be started.
    EXPECT_EQ(ran(), "");
}

TEST_F(UpdateInstallerTest, AReadOnlyParentLeavesBothFoldersUntouched)
{
    stage(NewProgram);
    ::chmod((m_dir / "apps").c_str(), 0555);
    const InstallRequest asked = request(true);
    // Begins with an outcome the check below rejects, so a thread that never sets it cannot pass
    // the test.
    InstallOutcome outcome = InstallOutcome::installed;
    // Root may write anywhere: this thread gives up overriding permissions, as a user has none.
    std::thread([&] {
        // Capabilities belong to a single thread, and a pid of 0 means the calling one. Changing
        // them in a thread that ends right away leaves the rest of the test with its rights.
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        // Version 3 of the interface spreads the capability bits over two 32-bit words, and the
        // three dropped here are all in the first.
        __user_cap_data_struct data[2] {};
        ::syscall(SYS_capget, &header, data);
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        ::syscall(SYS_capset, &header, data);
        outcome = installUpdate(asked);
    }).join();
    ::chmod((m_dir / "apps").c_str(), 0755);
    EXPECT_EQ(outcome, InstallOutcome::swapFailed);
    EXPECT_EQ(test::readWhole(folder() / "bin/tarnel"), OldProgram);
    EXPECT_EQ(test::readWhole(staged() / "bin/tarnel"), NewProgram);
    // The restart the user asked for still happens, with the old program.
    EXPECT_TRUE(ranEventually("old  background=1\n"));
}

TEST_F(UpdateInstallerTest, NothingStagedChangesNothing)
{
    EXPECT_EQ(installUpdate(request(false)), InstallOutcome::nothingStaged);
    // A staged folder without a program is not a whole install.
    test::writeWhole(staged() / "share/tarnel/build", "42\n");
    EXPECT_EQ(installUpdate(request(false)), InstallOutcome::nothingStaged);
    EXPECT_EQ(test::readWhole(folder() / "bin/tarnel"), OldProgram);
    EXPECT_EQ(ran(), "");
}

// Aimed at folders of another user (an installer run with rights the caller
// lacks, or a folder someone else made), nothing is swapped, deleted or started.
TEST_F(UpdateInstallerTest, FoldersOfAnotherUserAreNeitherSwappedNorStarted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's folder needs root";
    // The test runs as root here, so any id other than 0 would do.
    const uid_t other = 65534;
    // Exists before the installer runs, so a cleanup of old copies ahead of the ownership check
    // would be noticed.
    std::filesystem::create_directories(previous() / "bin");
    test::writeWhole(previous() / "bin/kept", "kept");
    struct Case {
        const char* name;
        std::filesystem::path path;
    };
    const std::vector<Case> cases {
        { "the folder", folder() },
        { "the update", staged() },
        { "the previous copy", previous() },
        { "the folder holding them", m_dir / "apps" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        stage(NewProgram);
        // Changes the owner of this one entry and not of its contents, and is undone right after
        // the call, so each case has exactly one foreign owner.
        ASSERT_EQ(::lchown(c.path.c_str(), other, other), 0);
        EXPECT_EQ(installUpdate(request(true)), InstallOutcome::notOwned);
        ASSERT_EQ(::lchown(c.path.c_str(), 0, 0), 0);
        EXPECT_EQ(test::readWhole(folder() / "bin/tarnel"), OldProgram);
        EXPECT_EQ(test::readWhole(staged() / "bin/tarnel"), NewProgram);
        EXPECT_EQ(test::readWhole(previous() / "bin/kept"), "kept");
    }
    EXPECT_EQ(ran(), "") << "no program was started";
}

TEST(UpdateInstallerArguments, TakesExactlyPidFolderVersionAndMode)
{
    const auto request = parseInstallArguments({ "123", "/home/u/.local/opt/tarnel", "1.4", "relaunch" });
    ASSERT_TRUE(request);
    EXPECT_EQ(request->pid, 123);
    EXPECT_EQ(request->folder, "/home/u/.local/opt/tarnel");
    EXPECT_EQ(request->version, "1.4");
    EXPECT_TRUE(request->relaunch);
    EXPECT_FALSE(parseInstallArguments({ "123", "/opt/t", "1.4", "stay" })->relaunch);
    // The pid must be plain digits above zero: for calls such as kill, 0 and negative numbers
    // address process groups. A sign is refused even in +5, the folder must be absolute and not
    // the root, and the mode must be one of the two known words.
    const std::vector<std::vector<std::string>> bad {
        { "123", "/opt/t", "1.4" },
        { "123", "/opt/t", "1.4", "stay", "more" },
        { "0", "/opt/t", "1.4", "stay" },
        { "-5", "/opt/t", "1.4", "stay" },
        { "+5", "/opt/t", "1.4", "stay" },
        { "12x", "/opt/t", "1.4", "stay" },
        { "123", "relative/t", "1.4", "stay" },
        { "123", "/", "1.4", "stay" },
        { "123", "/opt/t", "1.4", "later" },
    };
    for (const auto& arguments : bad)
        EXPECT_FALSE(parseInstallArguments(arguments)) << arguments[0] << " " << arguments[1];
}

} // namespace
} // namespace tarnel
