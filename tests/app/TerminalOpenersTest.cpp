#include "app/TerminalOpeners.h"

#include "app/DesktopOpeners.h"

#include "support/Spawn.h"
#include "support/TempDir.h"
#include "ui/main/MainTestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tarnel::test {
namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeScript(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0700);
}

// Sets an environment variable for the life of the object.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::string& value)
        : name(name)
    {
        if (const char* old = std::getenv(name))
            saved = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() { saved ? ::setenv(name, saved->c_str(), 1) : ::unsetenv(name); }
    const char* name;
    std::optional<std::string> saved;
};

// A stand-in terminal records its arguments and where it was started: the folder reaches it
// as its working directory, byte for byte, and no argument carries it.
TEST(TerminalOpeners, TheTerminalStartsInTheFolderWithoutArguments)
{
    TempDir dir;
    const auto record = dir / "record";
    writeScript(dir / "fake-terminal",
        "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$(pwd -P)\" >> \"$TARNEL_TEST_RECORD\"\n");
    ScopedEnv terminal("TERMINAL", (dir / "fake-terminal").string());
    ScopedEnv out("TARNEL_TEST_RECORD", record.string());

    const std::string names[] = { "my project", std::string("caf\xc3\xa9 \xff\xfe raw") };
    std::string expected;
    for (const auto& name : names) {
        std::filesystem::create_directory(dir / name);
        const std::string folder = (dir / name).string();
        const std::string real = std::filesystem::canonical(folder).string();
        expected += "0|" + real + "\n";
        openFolderInTerminal(folder);
        ASSERT_TRUE(waitFor([&] { return readAll(record) == expected; })) << readAll(record);
    }
    // A folder that is gone starts nothing, and neither does a desktop without a terminal:
    // both are told rather than leaving the click without an answer.
    std::vector<std::string> told;
    DesktopOpeners::setLateFailureReporter([&](const std::string& text) { told.push_back(text); });
    openFolderInTerminal((dir / "gone").string());
    {
        ScopedEnv none("TERMINAL", "no-such-terminal-here");
        openFolderInTerminal((dir / "my project").string());
    }
    DesktopOpeners::setLateFailureReporter({});
    EXPECT_EQ(told, (std::vector<std::string> { "The terminal couldn't be started in the folder.",
                        "No terminal was found (no-such-terminal-here)." }));
    EXPECT_EQ(readAll(record), expected) << "nothing more started";
}

TEST(TerminalOpeners, TheAddressIsPlainDigits)
{
    EXPECT_EQ(localhostAddress(3000), "http://localhost:3000");
    EXPECT_EQ(localhostAddress(65535), "http://localhost:65535");
}

// Offscreen the address goes to xdg-open directly; ctest also runs this under xvfb-run, where the
// display layer's own URL handler passes it on.
TEST(BrowserOpener, TheBrowserGetsThePlainLocalAddress)
{
    // xdg-open hands the address to $BROWSER; both are stand-ins that record it.
    TempDir dir;
    const auto record = dir / "record";
    writeScript(dir / "xdg-open", "#!/bin/sh\nexec \"$BROWSER\" \"$@\"\n");
    writeScript(dir / "browser", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$TARNEL_TEST_RECORD\"\n");
    const char* path = std::getenv("PATH");
    ScopedEnv paths("PATH", dir.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    ScopedEnv browser("BROWSER", (dir / "browser").string());
    ScopedEnv out("TARNEL_TEST_RECORD", record.string());
    openLocalhost(8080);
    EXPECT_TRUE(waitFor([&] { return readAll(record) == "http://localhost:8080\n"; })) << readAll(record);
}

// xdg-open starts, then finds nothing that opens the path or address: the failure is told
// when it ends, while one that opened it is not.
TEST(DesktopOpeners, AnOpenerThatFindsNothingIsToldWhenItEnds)
{
    TempDir dir;
    writeScript(dir / "xdg-open", "#!/bin/sh\ncase \"$1\" in *nothing*|*:9) exit 3;; *broken*) exit 4;; esac\nexit 0\n");
    const char* path = std::getenv("PATH");
    ScopedEnv paths("PATH", dir.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    std::vector<std::string> told;
    DesktopOpeners::setLateFailureReporter([&](const std::string& text) { told.push_back(text); });
    EXPECT_FALSE(DesktopOpeners::openWithDefaultApp("/srv/opens fine.txt"));
    EXPECT_FALSE(DesktopOpeners::openWithDefaultApp("/srv/nothing opens.xyz"));
    EXPECT_FALSE(DesktopOpeners::openWithDefaultApp("/srv/broken.txt"));
    // A server's address goes the same way.
    openLocalhost(9);
    // A caller that hears of its own failure is told instead of the reporter.
    std::vector<std::string> toldCaller;
    EXPECT_FALSE(DesktopOpeners::openWithDefaultApp(
        "https://nothing.example/sign-in", {}, [&](const std::string& text) { toldCaller.push_back(text); }));
    EXPECT_TRUE(waitFor([&] { return told.size() >= 3 && toldCaller.size() == 1; }));
    EXPECT_EQ(toldCaller, std::vector<std::string> { "Nothing on this desktop opens https://nothing.example/sign-in" });
    // The one that opened fine said nothing.
    EXPECT_FALSE(waitFor([&] { return told.size() > 3; }, 300));
    DesktopOpeners::setLateFailureReporter({});
    ASSERT_EQ(told.size(), 3u);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told[0], "Nothing on this desktop opens /srv/nothing opens.xyz");
    EXPECT_EQ(told[1], "Nothing on this desktop opens http://localhost:9");
    EXPECT_EQ(told[2], "xdg-open couldn't open /srv/broken.txt (status 4)");
}

// A name that is not UTF-8 reaches the file manager and xdg-open as its own bytes,
// percent-encoded in a file address, not as the text repaired with U+FFFD (which names
// another file or none); a UTF-8 one goes to xdg-open as the path it is.
TEST(DesktopOpeners, ARawNameReachesTheOpenersByteForByte)
{
    if (!std::filesystem::exists("/usr/bin/dbus-daemon") || !std::filesystem::exists("/usr/bin/python3"))
        GTEST_SKIP() << "dbus-daemon or /usr/bin/python3 missing";
    TempDir dir;
    std::string address;
    const pid_t daemon = spawnPrivateBus(dir / "bus", address);
    ASSERT_GT(daemon, 0);
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address);
    const auto opened = dir / "opened";
    writeScript(dir / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$TARNEL_TEST_RECORD\"\n");
    const char* path = std::getenv("PATH");
    ScopedEnv paths("PATH", dir.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    ScopedEnv out("TARNEL_TEST_RECORD", opened.string());

    const std::string root = dir.path().string();
    const std::string raw = root + "/raw \xff\xfe/a#b.txt";
    const std::string rawAddress = "file://" + root + "/raw%20%FF%FE/a%23b.txt";
    const std::string utf8 = root + "/caf\xc3\xa9 x.txt";
    // No file manager on the bus: the folder of the first path opens, and files open, with xdg-open.
    EXPECT_FALSE(DesktopOpeners::revealInFiles({ raw }));
    EXPECT_FALSE(DesktopOpeners::openWithDefaultApp(raw));
    EXPECT_FALSE(DesktopOpeners::openWithDefaultApp(utf8));
    // Each xdg-open runs on its own, so they may write in any order.
    const auto lines = [&] {
        std::vector<std::string> words;
        std::istringstream in(readAll(opened));
        for (std::string word; std::getline(in, word);)
            words.push_back(word);
        std::sort(words.begin(), words.end());
        return words;
    };
    const std::vector<std::string> expected { utf8, "file://" + root + "/raw%20%FF%FE", rawAddress };
    EXPECT_TRUE(waitFor([&] { return lines() == expected; })) << readAll(opened);

    const auto shown = dir / "shown";
    const pid_t manager = spawnQuiet(
        { "/usr/bin/python3", TARNEL_FIXTURES "/../ui/projects/fake_file_manager.py", address, shown.string() });
    ASSERT_TRUE(waitFor([&] {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value();
    }));
    EXPECT_FALSE(DesktopOpeners::revealInFiles({ raw, utf8 }));
    EXPECT_TRUE(waitFor([&] { return !readAll(shown).empty(); }));
    EXPECT_EQ(readAll(shown), rawAddress + "\nfile://" + root + "/caf%C3%A9%20x.txt\n");
    stopChild(manager);
    stopChild(daemon);
}

} // namespace
} // namespace tarnel::test
