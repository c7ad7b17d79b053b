#include "CliFixture.h"

#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tarnel::test {
namespace {

using namespace std::chrono_literals;

const std::string Ellipsis = "\u2026";
const std::string LeaveScreen = "\x1b[?25h\x1b[?1049l";

// The browser in a pseudo-terminal of 100 × 30: the test types keys on the
// master side and reads what the browser draws.
class BrowserTerminalTest : public CliFixture {
protected:
    void TearDown() override
    {
        if (m_browser > 0) {
            ::kill(m_browser, SIGKILL);
            waitChild(m_browser, 5s);
        }
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        CliFixture::TearDown();
    }

    void openBrowser()
    {
        openTerminal({});
        ASSERT_TRUE(readUntil("q quit")) << m_screen;
    }

    // `tarnel --cli` with the arguments, on the pseudo-terminal.
    void openTerminal(const std::vector<std::string>& arguments)
    {
        winsize size {};
        size.ws_col = 100;
        size.ws_row = 30;
        ASSERT_EQ(::openpty(&m_master, &m_slave, nullptr, nullptr, &size), 0);
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ASSERT_EQ(::tcgetattr(m_slave, &m_before), 0);
        const int slave = m_slave;
        const int master = m_master;
        std::vector<std::string> argv = { std::string(TARNEL_BINARY_DIR) + "/tarnel", "--cli" };
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        m_browser = spawnAs(argv, environment(), user, [slave, master] {
            ::close(master);
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::dup2(slave, 0);
            ::dup2(slave, 1);
            ::dup2(slave, 2);
            ::close_range(3, ~0u, 0);
        });
    }

    void type(const std::string& keys)
    {
        ASSERT_EQ(::write(m_master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads until the text appears in what was drawn since the last call.
    bool readUntil(const std::string& text, std::chrono::milliseconds timeout = 20s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto found = m_screen.find(text, m_seen);
            if (found != std::string::npos) {
                m_seen = found + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd wait { m_master, POLLIN, 0 };
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            m_screen.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // The browser's exit status, after draining what it wrote last.
    std::optional<int> waitForBrowser()
    {
        auto status = waitChild(m_browser, 30s);
        if (status)
            m_browser = -1;
        char buffer[4096];
        pollfd wait { m_master, POLLIN, 0 };
        while (::poll(&wait, 1, 100) > 0) {
            const ssize_t got = ::read(m_master, buffer, sizeof buffer);
            if (got <= 0)
                break;
            m_screen.append(buffer, static_cast<std::size_t>(got));
        }
        return status;
    }

    bool settingsRestored() const
    {
        termios after {};
        if (::tcgetattr(m_slave, &after) != 0)
            return false;
        return after.c_iflag == m_before.c_iflag && after.c_oflag == m_before.c_oflag
            && after.c_lflag == m_before.c_lflag && after.c_cflag == m_before.c_cflag;
    }

    bool rawNow() const
    {
        termios now {};
        return ::tcgetattr(m_slave, &now) == 0 && !(now.c_lflag & (ICANON | ECHO | ISIG)) && (now.c_oflag & OPOST);
    }

    int m_master = -1;
    int m_slave = -1;
    pid_t m_browser = -1;
    termios m_before {};
    std::string m_screen;
    std::size_t m_seen = 0;
};

TEST_F(BrowserTerminalTest, AsksBeforeStoppingAndGivesTheTerminalBack)
{
    const int port = freePort();
    const pid_t server = startServer(project, port);
    openBrowser();
    ASSERT_TRUE(readUntil(":" + std::to_string(port))) << m_screen;
    EXPECT_TRUE(rawNow());
    EXPECT_NE(m_screen.find("\x1b[?1049h\x1b[?25l"), std::string::npos);
    EXPECT_TRUE(readUntil("~/work/" + name)) << "the selected row's folder, with ~ for home";

    type("s");
    ASSERT_TRUE(readUntil("\x1b[33mStop " + name + "? y/n\x1b[0m")) << m_screen;
    type("Y");
    ASSERT_TRUE(readUntil(" Cancelled.")) << m_screen;
    EXPECT_TRUE(portListens(port));

    type("s");
    ASSERT_TRUE(readUntil("Stop " + name + "? y/n"));
    type("y");
    ASSERT_TRUE(readUntil("Stopping " + name + Ellipsis)) << m_screen;
    EXPECT_TRUE(waitChild(server, 10s));
    // Without a key: the end of the stop shows by itself.
    ASSERT_TRUE(readUntil("Stopped " + name + ".")) << m_screen;
    ASSERT_TRUE(readUntil("No dev servers are running.")) << m_screen;

    type("q");
    auto status = waitForBrowser();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(m_screen.ends_with(LeaveScreen)) << m_screen.substr(m_screen.size() - 40);
    EXPECT_TRUE(settingsRestored());
}

TEST_F(BrowserTerminalTest, FinishesARestartBeforeQuitting)
{
    const int port = freePort();
    // The server started again takes two seconds to come up (the restart keeps its environment,
    // so its Python finds this): the quit comes while the restart runs even when this test is
    // held up between reading "Restarting" and typing, as on a loaded machine. A quick restart
    // could otherwise end first, and the browser quit with nothing left to finish.
    const auto site = dir->path() / "slow-relaunch";
    std::filesystem::create_directories(site);
    std::ofstream(site / "sitecustomize.py") << "import os, time\n"
                                                "if os.path.exists('started-once'):\n"
                                                "    time.sleep(2)\n"
                                                "open('started-once', 'w').close()\n";
    const pid_t server = start({ python, "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1" }, project,
        { { "PYTHONPATH", site.string() } });
    ASSERT_TRUE(waitForPort(port, true, 20s)) << "the server did not start";
    openBrowser();
    ASSERT_TRUE(readUntil(":" + std::to_string(port)));
    type("r");
    // The question names the server by the command the restart runs.
    ASSERT_TRUE(readUntil("` in " + name + "? Its output moves to ~/.local/state/tarnel/logs. y/n")) << m_screen;
    EXPECT_NE(m_screen.find("Restart `"), std::string::npos) << m_screen;
    EXPECT_NE(m_screen.find("http.server " + std::to_string(port) + " --bind 127.0.0.1` in " + name), std::string::npos)
        << m_screen;
    type("y");
    ASSERT_TRUE(readUntil("Restarting " + name + Ellipsis)) << m_screen;
    type("q");
    ASSERT_TRUE(readUntil("Finishing the restart of " + name + Ellipsis)) << m_screen;
    auto status = waitForBrowser();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(waitChild(server, 5s));
    EXPECT_TRUE(portListens(port)) << "the server runs again after the browser is gone";
    EXPECT_TRUE(settingsRestored());
}

TEST_F(BrowserTerminalTest, ShowsARelaunchThatFailed)
{
    const int port = freePort();
    startScript(project, ServeOnceScript, port);
    openBrowser();
    ASSERT_TRUE(readUntil(":" + std::to_string(port)));
    type("r");
    ASSERT_TRUE(readUntil("y/n"));
    type("y");
    ASSERT_TRUE(readUntil(" " + name + " stopped but couldn't be started again.")) << m_screen;
    type("q");
    EXPECT_EQ(waitForBrowser(), 0);
}

TEST_F(BrowserTerminalTest, DoesNotOfferARestartItCannotDo)
{
    if (::access("/usr/bin/node", X_OK) != 0)
        GTEST_SKIP() << "node is not installed";
    const int port = freePort();
    // Its title is all that is left of how it was started.
    dir->write("home/work/" + name + "/titled.js",
        "process.title = 'devserver';\nrequire('http').createServer((q, s) => s.end('ok')).listen("
            + std::to_string(port) + ", '127.0.0.1');\n");
    giveTo(dir->path(), user);
    started.push_back(startProgram({ "/usr/bin/node", "titled.js" }, project, environment(), user));
    ASSERT_TRUE(waitForPort(port, true, 20s));
    openBrowser();
    ASSERT_TRUE(readUntil(":" + std::to_string(port))) << m_screen;
    type("r");
    ASSERT_TRUE(readUntil(" Couldn't read how " + name + " was started.")) << m_screen;
    EXPECT_EQ(m_screen.find("Restart " + name + "?"), std::string::npos) << "no question first";
    EXPECT_TRUE(portListens(port));
    type("q");
    EXPECT_EQ(waitForBrowser(), 0);
}

TEST_F(BrowserTerminalTest, APartOfANameIsAskedAboutOnATerminal)
{
    const int port = freePort();
    const pid_t server = startServer(project, port);
    const std::string part = name.substr(0, name.size() - 1);
    openTerminal({ "stop", part });
    ASSERT_TRUE(readUntil("Stop " + name + "? [y/N] ")) << m_screen;
    type("n\n");
    EXPECT_EQ(waitForBrowser(), 1);
    EXPECT_TRUE(portListens(port));
    ::close(m_master);
    ::close(m_slave);
    m_screen.clear();
    m_seen = 0;

    openTerminal({ "stop", part });
    ASSERT_TRUE(readUntil("Stop " + name + "? [y/N] ")) << m_screen;
    type("y\n");
    EXPECT_EQ(waitForBrowser(), 0);
    EXPECT_TRUE(waitChild(server, 10s));
}

TEST_F(BrowserTerminalTest, CleansUpOrphanedServersAfterAsking)
{
    if (!user.isolated)
        GTEST_SKIP() << "a cleanup may only run where it can see nothing but the test's servers";
    const auto [orphan, port, keptPort] = startOrphanAndNeighbour();
    openBrowser();
    ASSERT_TRUE(readUntil(name + "gone")) << m_screen;
    type("c");
    ASSERT_TRUE(readUntil("Stop " + name + "gone to free ")) << m_screen;
    type("y");
    ASSERT_TRUE(readUntil("Cleaning up 1 server" + Ellipsis)) << m_screen;
    EXPECT_TRUE(waitChild(orphan, 10s));
    EXPECT_TRUE(portListens(keptPort));
    type("c");
    ASSERT_TRUE(readUntil(" Nothing to clean up.")) << m_screen;
    type("\x1b");
    EXPECT_EQ(waitForBrowser(), 0);
    EXPECT_TRUE(settingsRestored());
}

// "o" says what the desktop's opener did: on a desktop with no browser xdg-open ends with
// status 3, and the browser read "Opened localhost:…" all the same.
TEST_F(BrowserTerminalTest, OpeningSaysWhenNothingOpenedTheAddress)
{
    const int port = freePort();
    startServer(project, port);
    const std::string address = "localhost:" + std::to_string(port);
    for (const auto& [exit, status] : { std::pair { 3, "Nothing on this desktop opens http://" + address + "." },
             std::pair { 4, "Couldn't open http://" + address + " (xdg-open ended with status 4)." },
             std::pair { 0, "Opened " + address } }) {
        SCOPED_TRACE(exit);
        dir->write("bin/xdg-open", "#!/bin/sh\nexit " + std::to_string(exit) + "\n");
        ::chmod((dir->path() / "bin/xdg-open").c_str(), 0755);
        giveTo(dir->path(), user);
        openBrowser();
        ASSERT_TRUE(readUntil(":" + std::to_string(port))) << m_screen;
        type("o");
        EXPECT_TRUE(readUntil(" " + status + "\x1b[H")) << m_screen;
        type("q");
        ASSERT_TRUE(waitForBrowser());
        ::close(m_master);
        ::close(m_slave);
        m_master = m_slave = -1;
        m_screen.clear();
        m_seen = 0;
    }
}

TEST_F(BrowserTerminalTest, JSONOnATerminalIsPrintedNotBrowsed)
{
    openTerminal({ "--json" });
    EXPECT_EQ(waitForBrowser(), 0);
    EXPECT_EQ(m_screen.find("\x1b[?1049h"), std::string::npos);
    EXPECT_TRUE(m_screen.starts_with("[")) << m_screen;
}

TEST_F(BrowserTerminalTest, SignalsAndCrashesGiveTheTerminalBack)
{
    struct Case {
        const char* name;
        int signal;
        int status;
    };
    for (const Case c : { Case { "SIGTERM", SIGTERM, 0 }, Case { "SIGHUP", SIGHUP, 0 },
             Case { "crash", SIGSEGV, 128 + SIGSEGV } }) {
        SCOPED_TRACE(c.name);
        m_screen.clear();
        m_seen = 0;
        openBrowser();
        EXPECT_TRUE(rawNow());
        ::kill(m_browser, c.signal);
        auto status = waitForBrowser();
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, c.status);
        EXPECT_NE(m_screen.find(LeaveScreen), std::string::npos);
        EXPECT_TRUE(settingsRestored());
        ::close(m_master);
        ::close(m_slave);
        m_master = m_slave = -1;
    }
}

} // namespace
} // namespace tarnel::test
