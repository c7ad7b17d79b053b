/*
 * Checks the two refusals made before an application's files are removed: one of its programs is
 * still running, or another copy of it would lose shared files. Real child processes cover
 * programs found by their executable and AppImages found by their environment, while a hand-made
 * proc folder covers Flatpak, Snap and an empty process list. Running keeps its child alive for
 * the length of a test, and refusal turns the thrown StorageError into text that can be compared.
 */
#include "storage/RemovalPreflight.h"

#include "StorageHomeTree.h"
#include "platform/ProcFiles.h"
#include "storage/StorageError.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <thread>

extern char** environ;

using namespace tarnel;

namespace {

// A program the test started, killed and reaped when it goes away.
class Running {
public:
    // The child gets the test's own environment plus the extra entries. The strings in env and the
    // two argument strings have to stay alive until posix_spawn returns, because argv and envp
    // hold only pointers into them.
    Running(const std::string& program, const std::vector<std::string>& extraEnvironment)
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        // The program is a copy of sleep or sleep itself, so this asks for 60 seconds, longer than
        // a check takes.
        std::string p = program, arg = "60";
        char* argv[] = { p.data(), arg.data(), nullptr };
        if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
            m_pid = -1;
        // Wait until the new program runs (its exe link names it).
        std::error_code ignored;
        // The exe link in /proc shows a resolved path, so the program path is resolved too. Until
        // the child has changed over to the new program the link may still name the test, and a
        // check made then would miss it; the wait is at most 500 times 10 ms, about 5 seconds.
        const std::string real = std::filesystem::canonical(program, ignored).string();
        for (int i = 0; i < 500 && m_pid > 0; ++i) {
            auto exe = readProcLink("/proc/" + std::to_string(m_pid) + "/exe");
            if (exe && *exe == real)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Running()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            // Reaping the child removes its entry from /proc, so it doesn't linger as a zombie for
            // later checks.
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

std::optional<std::string> refusal(const std::set<std::string>& paths, const std::string& procRoot = "/proc")
{
    // Only StorageError counts as a refusal; another exception fails the test.
    try {
        ensureNotRunning(paths, {}, procRoot);
        return std::nullopt;
    } catch (const StorageError& e) {
        return std::string(e.what());
    }
}

} // namespace

TEST(RemovalPreflight, AProgramRunningFromAnAppsFolderRefusesTheRemoval)
{
    test::HomeTree t;
    const std::string app = t.folder("Applications/Tool");
    const std::string copy = app + "/bin/sleep";
    std::filesystem::create_directories(app + "/bin");
    std::filesystem::copy_file("/bin/sleep", copy);
    Running running(copy, {});
    ASSERT_GT(running.pid(), 0);
    const std::string refused = "Quit Tool and its helpers before uninstalling it.";
    EXPECT_EQ(refusal({ app }), refused);
    EXPECT_EQ(refusal({ app + "/./" }), refused);
    // "To" is a prefix of "Tool" as text but not a folder around it, and "Tool2" only starts with
    // the same name. Matching has to respect path separators in both directions.
    EXPECT_EQ(refusal({ t.home + "/Applications/To" }), std::nullopt);
    EXPECT_EQ(refusal({ t.home + "/Applications/Tool2" }), std::nullopt);
    EXPECT_EQ(refusal({}), std::nullopt);

    // A name that is not UTF-8 is compared as bytes: a look-alike with the
    // replacement character does not match, the real folder does.
    const std::string raw = t.folder("Applications/T\xffol");
    std::filesystem::copy_file("/bin/sleep", raw + "/sleep");
    Running rawRunning(raw + "/sleep", {});
    ASSERT_GT(rawRunning.pid(), 0);
    EXPECT_EQ(refusal({ raw }), "Quit T\xffol and its helpers before uninstalling it.");
    EXPECT_EQ(refusal({ t.home + "/Applications/T\xef\xbf\xbdol" }), std::nullopt);
}

TEST(RemovalPreflight, ARunningAppImageIsKnownByItsEnvironment)
{
    test::HomeTree t;
    const std::string image = t.appImage("Applications/Foo-1.0.AppImage");
    // The executable is the system's sleep, outside the image, so the APPIMAGE variable is the
    // only thing that ties the process to it.
    Running running("/bin/sleep", { "APPIMAGE=" + image });
    ASSERT_GT(running.pid(), 0);
    EXPECT_EQ(refusal({ image }), "Quit Foo-1.0 and its helpers before uninstalling it.");
    EXPECT_EQ(refusal({ t.home + "/Applications/Other.AppImage" }), std::nullopt);
}

TEST(RemovalPreflight, FlatpakAndSnapProcessesAndAnUnreadableList)
{
    test::HomeTree t;
    // The leading slash makes HomeTree take the path as absolute and not place it below the home
    // folder.
    const std::string proc = t.folder("/" + t.root() + "/proc");
    t.folder(proc + "/4242/root");
    // The link's target doesn't exist on this machine, so the check must read the link and not
    // follow it. The application's name comes from .flatpak-info under the process's own root.
    std::filesystem::create_symlink("/app/bin/flat", proc + "/4242/exe");
    t.write(proc + "/4242/root/.flatpak-info", "[Application]\nname=org.example.Flat\nruntime=x\n");
    t.folder(proc + "/4343");
    std::filesystem::create_symlink("/snap/snappy/12/bin/snappy", proc + "/4343/exe");
    const std::string flat
        = t.write(".local/share/flatpak/exports/share/applications/org.example.Flat.desktop",
            "[Desktop Entry]\nType=Application\nName=Flat\nExec=flat\n");
    const std::string snap = t.write(t.root() + "/usr/share/applications/snappy_snappy.desktop",
        "[Desktop Entry]\nType=Application\nName=Snappy\nExec=snappy\nX-SnapInstanceName=snappy\n");
    const std::string other = t.write(t.root() + "/usr/share/applications/other.desktop",
        "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
    EXPECT_EQ(refusal({ flat }, proc), "Quit org.example.Flat and its helpers before uninstalling it.");
    EXPECT_EQ(refusal({ snap }, proc), "Quit snappy_snappy and its helpers before uninstalling it.");
    EXPECT_EQ(refusal({ other }, proc), std::nullopt);
    // A proc folder without a single process can't be true, so it is an error and not a sign that
    // nothing runs.
    EXPECT_EQ(refusal({ other }, t.folder("/" + t.root() + "/empty")), "Couldn't read running processes. Check its permissions.");
}

TEST(RemovalPreflight, AnotherCopyOfTheApplicationKeepsItsFiles)
{
    test::HomeTree t;
    const std::string foo = t.appImage("Applications/Foo-1.0.AppImage");
    StorageItem item;
    item.url = t.home + "/.cache/foo";
    item.ownerAppPath = foo;
    item.ownerBundleID = "foo";
    EXPECT_NO_THROW(ensureNoOtherAppCopy(item, t.home));
    // A copy in a hidden folder does not count as a second copy, while the one in the plain "old"
    // folder further down does.
    t.appImage("Applications/.old/Foo-0.8.AppImage");
    EXPECT_NO_THROW(ensureNoOtherAppCopy(item, t.home));
    t.appImage("Applications/old/Foo-0.9.AppImage");
    try {
        ensureNoOtherAppCopy(item, t.home);
        ADD_FAILURE() << "a second copy was not seen";
    } catch (const StorageError& e) {
        EXPECT_EQ(std::string(e.what()),
            item.url + " (shared by Foo-0.9.AppImage) is protected or outside the scanned location.");
    }
    StorageItem unowned;
    // Without an owning application there is no copy to look for, so even a home that doesn't
    // exist is no obstacle.
    unowned.url = "/x";
    EXPECT_NO_THROW(ensureNoOtherAppCopy(unowned, "/nonexistent"));
    EXPECT_NO_THROW(ensureNoOtherAppCopy(item, t.home, std::vector<std::string> { t.home + "/missing" }));
}
