/*
 * Runs tarnel-probe as the user nobody on journals that are partly or wholly closed to that user,
 * and checks that it tells so rather than passing a partial read off as a whole one. The test
 * itself needs root: it makes the journal files, sets their modes, and has runAsNobody() fork a
 * child that gives up its rights before it starts the probe. Exit status and both output streams
 * come back in a ChildRun.
 */
#include "JournalFiles.h"
#include "PrivateJournal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
// Searched for word for word in the probe's error output, so the program's text and this one have
// to change together.
const std::string Note = "Reading the system log needs an administrator account. Sign in as an administrator, or add "
                         "your account to the systemd-journal group.";

struct ChildRun {
    // Stays -1 when the fork failed or a signal ended the child, which no real exit status can
    // equal.
    int status = -1;
    std::string out;
    std::string error;
};

std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the probe as the unprivileged user nobody, outside every group, as a user
// outside the journal's groups would run the program.
ChildRun runAsNobody(const TempDir& dir, std::vector<std::string> args)
{
    const std::string probe = TARNEL_BINARY_DIR "/tests/tarnel-probe";
    args.insert(args.begin(), { probe, "logs" });
    // Built before the fork, because memory must not be allocated between fork and exec. The
    // pointers lead into `args`, which must not change from here on.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path out = dir.path() / "out.txt";
    const fs::path error = dir.path() / "error.txt";
    // Opened by the parent while it is root, so the child needs no write access to the folder. The
    // copies that dup2 makes in the child stay open across the exec; these originals do not.
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int errorFd = ::open(error.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char env0[] = "PATH=/usr/bin:/bin";
    char env1[] = "TZ=UTC";
    char* envp[] = { env0, env1, nullptr };
    const pid_t child = ::fork();
    // setgroups and setgid come before setuid, since they need the rights that setuid gives away.
    // Status 126 means that this preparation failed, 127 that the probe could not be started.
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        if (::dup2(outFd, 1) < 0 || ::dup2(errorFd, 2) < 0 || ::setgroups(0, nullptr) != 0 || ::setgid(NoGroup) != 0
            || ::setuid(Nobody) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp);
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errorFd);
    ChildRun run;
    int status = 0;
    // A signal can interrupt the wait; without the retry the status would be looked at while the
    // child still runs.
    while (child > 0 && ::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    if (child > 0 && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.out = slurp(out);
    run.error = slurp(error);
    return run;
}

} // namespace

// Called without further arguments, the probe is expected to exit with 64. Any other status from
// the trial run, such as 127 after a failed exec, leads to a skip.
TEST(JournalPermission, AUserOutsideTheJournalsGroupsIsToldTheReadIsNotWhole)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a child as another user needs root";
    TempDir dir;
    const auto sample = makeJournalFile(dir, "sample", slurp(std::string(TARNEL_FIXTURES) + "/logs/journal/sample.export"));
    if (sample.empty())
        GTEST_SKIP() << "systemd-journal-remote is not installed";
    ::chmod(dir.path().c_str(), 0755);
    // A build below a private folder cannot be run by another user.
    if (runAsNobody(dir, {}).status != 64)
        GTEST_SKIP() << "the user nobody cannot run " << TARNEL_BINARY_DIR << "/tests/tarnel-probe";
    const fs::path some = dir.path() / "some";
    const fs::path none = dir.path() / "none";
    for (const auto& folder : { some, none }) {
        fs::create_directory(folder);
        ::chmod(folder.c_str(), 0755);
    }
    // Journal files as journald leaves them: only root and the journal's groups may read the system's.
    fs::copy_file(sample, some / "user-1000.journal");
    ::chmod((some / "user-1000.journal").c_str(), 0644);
    fs::copy_file(sample, some / "system.journal");
    ::chmod((some / "system.journal").c_str(), 0600);
    fs::copy_file(sample, none / "system.journal");
    ::chmod((none / "system.journal").c_str(), 0600);

    const std::vector<std::string> range { "--system", "--since", "1700000000", "--until", "1700000100" };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        bool readsEntries;
    };
    // With one file readable the probe succeeds and prints entries, but the note is still
    // required; with nothing readable it exits with 1.
    std::vector<Case> cases {
        { "some files hidden", { "--directory", some.string() }, 0, true },
        { "every file hidden", { "--directory", none.string() }, 1, false },
    };
    PrivateJournal journal;
    if (journal.ready()) {
        ASSERT_TRUE(journal.send({ { "MESSAGE", "the system's secret" }, { "PRIORITY", "3" } }));
        ASSERT_TRUE(journal.waitForEntries(1));
        cases.push_back({ "a journald namespace of root's", { "--namespace", journal.name() }, 1, false });
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto args = c.args;
        args.insert(args.end(), range.begin(), range.end());
        const ChildRun run = runAsNobody(dir, args);
        EXPECT_EQ(run.status, c.status) << run.error;
        EXPECT_NE(run.error.find(Note), std::string::npos) << run.error;
        // `request failed: timeout` is a message from the sample journal, so finding it shows that
        // entries were read.
        EXPECT_EQ(run.out.find("request failed: timeout") != std::string::npos, c.readsEntries) << run.out;
        EXPECT_EQ(run.out.find("secret"), std::string::npos);
    }
}
