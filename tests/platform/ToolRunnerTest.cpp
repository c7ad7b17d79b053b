/*
 * Runs real programs, mostly small shell scripts, to pin down when a tool's output is returned and
 * when the caller gets nothing. Tests about process lifetime have the script write its pid to a
 * file in a temporary folder; the test reads the pid back after the call and asks the kernel what
 * became of that process. Upper time bounds are far below the 30 seconds the scripts would sleep,
 * so a call that waited for the sleep would fail.
 */
#include "platform/ToolRunner.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tarnel;

namespace {

const std::string Shell = "/bin/sh";

// The steady clock is used because a change of the wall clock during a test would distort the time
// bounds.
double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A process is gone once it no longer exists or is a zombie waiting for
// whoever adopted it.
bool processGone(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return true;
    // The program name in parentheses may itself hold spaces or brackets, so the search runs from
    // the end. In "12 (sh) Z 1" the state letter is two characters after the last bracket.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Polls for about 5 seconds (100 rounds of 50 ms), since a killed process disappears a little
// after the signal is sent.
bool becomesGone(pid_t pid)
{
    for (int i = 0; i < 100; ++i) {
        if (processGone(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace

TEST(ToolRunner, ReturnsOutputByExitStatusAndFlag)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        bool requireSuccess;
        std::optional<std::string> expected;
    };
    // An empty string and no value are different results: a silent success gives "", a failure
    // under the flag gives nothing, even if text was printed before. The stray byte 0xFF comes
    // back as U+FFFD, three bytes in UTF-8; its literal is split so that the "b" isn't read as
    // part of the hex escape.
    const Case cases[] = {
        { "prints and succeeds", { "-c", "printf 'hello\\nworld'" }, true, "hello\nworld" },
        { "prints nothing", { "-c", "exit 0" }, true, "" },
        { "fails after printing, no flag", { "-c", "echo partial; exit 1" }, false, "partial\n" },
        { "fails after printing, flag", { "-c", "echo partial; exit 1" }, true, std::nullopt },
        { "killed by a signal, flag", { "-c", "echo x; kill -9 $$" }, true, std::nullopt },
        { "standard error is discarded", { "-c", "echo out; echo err >&2" }, true, "out\n" },
        { "invalid UTF-8 is replaced", { "-c", "printf 'a\\377b'" }, true, "a\xEF\xBF\xBD" "b" },
        { "arguments reach the tool one each, unexpanded",
            { "-c", "printf '%s|' \"$0\" \"$@\"", "zero", "a b", "$HOME", ";" }, true, "zero|a b|$HOME|;|" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runTool(Shell, c.arguments, 10, c.requireSuccess), c.expected);
    }
}

TEST(ToolRunner, LongOutputArrivesWholeAndInOrder)
{
    // 200,000 numbered lines: several reads of 64 KiB each.
    const auto out = runTool("/usr/bin/seq", { "1", "200000" }, 30, true);
    // The lines add up to 1,288,895 bytes, more than a pipe holds by default, so the output has to
    // be drained while the tool is still running.
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->substr(0, 4), "1\n2\n");
    EXPECT_EQ(out->substr(out->size() - 7), "200000\n");
    size_t lines = 0;
    for (char ch : *out)
        lines += ch == '\n';
    EXPECT_EQ(lines, 200000u);
}

TEST(ToolRunner, MissingOrNonExecutablePathGivesNothing)
{
    test::TempDir dir;
    const auto plain = dir.write("not-a-program", "hello\n");
    EXPECT_EQ(runTool((dir.path() / "missing").string(), {}, 5, false), std::nullopt);
    EXPECT_EQ(runTool(plain.string(), {}, 5, false), std::nullopt);
    EXPECT_EQ(runTool("", {}, 5, false), std::nullopt);
}

TEST(ToolRunner, SlowToolIsKilledAtTheTimeoutAndReaped)
{
    test::TempDir dir;
    const auto pidFile = dir / "pid";
    const auto start = std::chrono::steady_clock::now();
    // The word "sh" fills $0 and the path becomes $1. exec keeps the shell's pid for sleep, so the
    // pid in the file is that of the direct child. The "early" already printed is dropped with the
    // timeout.
    const auto out = runTool(Shell, { "-c", "echo $$ > \"$1\"; echo early; exec sleep 30", "sh", pidFile.string() },
        0.5, false);
    EXPECT_EQ(out, std::nullopt);
    EXPECT_LT(secondsSince(start), 10.0);
    std::ifstream in(pidFile);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid);
    // Reaped by us: not even a zombie is left under our pid.
    errno = 0;
    // Signal 0 only asks whether the pid exists. A zombie would still make the call succeed, so
    // ESRCH proves that the child was waited for.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(ToolRunner, GrandchildHoldingThePipeCannotOutlastTheTimeout)
{
    // The tool exits at once but leaves a grandchild holding its output open,
    // so end of file never comes: the deadline still ends the call, and the
    // grandchild dies with the tool's process group.
    test::TempDir dir;
    const auto pidFile = dir / "grandchild";
    const auto start = std::chrono::steady_clock::now();
    const auto out = runTool(Shell,
        { "-c", "sleep 30 & echo $! > \"$1\"; echo started; exit 0", "sh", pidFile.string() }, 1.0, false);
    EXPECT_EQ(out, std::nullopt);
    EXPECT_LT(secondsSince(start), 10.0);
    std::ifstream in(pidFile);
    pid_t grandchild = 0;
    ASSERT_TRUE(in >> grandchild);
    // The grandchild isn't our child and can't be waited for here, so a zombie left to its adopter
    // counts as gone.
    EXPECT_TRUE(becomesGone(grandchild));
}

TEST(ToolRunner, ZeroTimeoutKillsAtTheFirstCheck)
{
    const auto start = std::chrono::steady_clock::now();
    // Zero and negative timeouts behave alike: the deadline has already passed, and neither means
    // "wait without limit".
    EXPECT_EQ(runTool(Shell, { "-c", "sleep 30" }, 0, false), std::nullopt);
    EXPECT_EQ(runTool(Shell, { "-c", "sleep 30" }, -1, false), std::nullopt);
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST(ToolRunner, ChildInheritsNoOtherDescriptor)
{
    // Our own descriptors (this test's open file included) must not leak
    // into the tool: only 0, 1 and 2 are open there.
    std::FILE* kept = std::tmpfile();
    ASSERT_NE(kept, nullptr);
    const auto out = runTool(Shell, { "-c", "ls /proc/self/fd" }, 10, true);
    std::fclose(kept);
    ASSERT_TRUE(out.has_value());
    // ls itself opens one descriptor to read the folder.
    std::vector<int> fds;
    std::istringstream lines(*out);
    for (int fd; lines >> fd;)
        fds.push_back(fd);
    // The descriptors are single digits here, so the name order of ls is also their numeric order.
    ASSERT_GE(fds.size(), 3u);
    EXPECT_EQ(fds[0], 0);
    EXPECT_EQ(fds[1], 1);
    EXPECT_EQ(fds[2], 2);
    EXPECT_LE(fds.size(), 4u);
}

TEST(ToolRunner, LaunchDetachedStartsInANewSession)
{
    test::TempDir dir;
    const auto marker = dir / "session";
    // The session id is the sixth field of the stat line. Splitting at spaces works because the
    // shell's own name contains none.
    ASSERT_TRUE(launchDetached(Shell, { "-c", "read -r pid comm state ppid pgrp sid rest < /proc/$$/stat; echo $pid $sid > \"$1\"", "sh", marker.string() }));
    std::string text;
    // The launch doesn't wait for the script, so the marker is polled for up to about 5 seconds
    // until it has a line.
    for (int i = 0; i < 100 && text.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(marker);
        std::getline(in, text);
    }
    std::istringstream words(text);
    pid_t pid = 0, session = 0;
    ASSERT_TRUE(words >> pid >> session) << text;
    EXPECT_EQ(pid, session); // it leads its own session
    EXPECT_FALSE(launchDetached((dir.path() / "missing").string(), {}));
}
