/*
 * Checks the script that opens a command in a terminal, first as text and then by running it. The
 * second test uses a small shell script as the terminal, so the whole path is covered: write the
 * script, start the terminal with it, change the folder, run the command. It then checks that both
 * failing setups return a value, where success returns none.
 */
#include "projects/OpenInTerminal.h"

#include "support/LoginShellHome.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace tarnel {
namespace {

using namespace std::chrono_literals;

TEST(OpenInTerminal, ScriptQuotesTheFolderAndEveryWord)
{
    // The script deletes itself before it changes the folder, so its file is gone even when "cd"
    // fails and ends it.
    EXPECT_EQ(ServerControl::terminalScript({ "claude", "--resume", "a b'c" }, "/home/me/it's here", "/bin/bash"),
        "#!/bin/bash -l\nrm -f -- \"$0\"\ncd '/home/me/it'\\''s here' || exit 1\nclaude --resume 'a b'\\''c'\n");
    // Without a command the last line is simply empty.
    EXPECT_EQ(ServerControl::terminalScript({}, "/p", "/bin/sh"), "#!/bin/sh -l\nrm -f -- \"$0\"\ncd '/p' || exit 1\n\n");
}

TEST(OpenInTerminal, TheTerminalRunsTheScriptWhichRemovesItself)
{
    test::TempDir dir;
    // The script starts as a login shell: it reads this home's empty profile.
    test::LoginShellHome home(dir / "home");
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    std::filesystem::create_directories(dir / "work dir");
    // A stand-in terminal: "-e SCRIPT" runs the script.
    const auto terminal = dir.write("terminal", "#!/bin/sh\n[ \"$1\" = -e ] && exec \"$2\"\n");
    ::chmod(terminal.c_str(), 0755);
    ServerControl::TerminalSetup setup { dir / "run", terminal.string(), "/bin/sh" };
    const auto marker = dir / "work dir" / "marker";
    // After the text for "-c", "x" becomes $0 and "$(id)" becomes $1. It must arrive as those five
    // characters, and the output of "pwd" shows the folder.
    EXPECT_EQ(ServerControl::openInTerminal({ "/bin/sh", "-c", "pwd > marker; echo \"$1\" >> marker", "x", "$(id)" },
                  (dir / "work dir").string(), setup),
        std::nullopt);
    // The call can return before the script has done its work, so the test waits for the marker,
    // for at most 20 seconds.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(50ms);
    // The marker appears as soon as "pwd" opens it, before its text is complete. This pause leaves
    // time for the second line.
    std::this_thread::sleep_for(200ms);
    std::ifstream in(marker);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, (dir / "work dir").string() + "\n$(id)\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir / "run")) << "the script removes itself";

    setup.terminal = (dir / "missing-terminal").string();
    EXPECT_TRUE(ServerControl::openInTerminal({ "ls" }, "/", setup).has_value());
    setup.scriptFolder.clear();
    EXPECT_TRUE(ServerControl::openInTerminal({ "ls" }, "/", setup).has_value());
}

} // namespace
} // namespace tarnel
