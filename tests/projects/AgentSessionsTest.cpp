/*
 * Checks how agent session files on disk turn into titles, messages and links. The first two tests
 * call the file-reading functions directly. The fixture tests build a home folder inside a
 * temporary directory and give AgentSessions a clock that the test moves by hand, with file ages
 * set against that same clock. Background reads are awaited explicitly before their results are
 * checked, so no test sleeps.
 */
#include "projects/AgentSessionFiles.h"
#include "projects/AgentSessions.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <utime.h>

namespace tarnel {
namespace {

using Kind = AgentLink::Kind;

// Each text goes through both functions, so a title case also proves that no message is found, and
// the other way round.
TEST(AgentSessionFiles, TitlesAndMessages)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> title;
        std::optional<std::string> message;
    };
    // 70 characters against an expected 60 shows the cut. The leading spaces and the second line
    // in that case must be gone too.
    const std::string longLine = std::string(70, 'a');
    std::string accented(59, 'x');
    // The e and its combining accent form the 60th visible character, yet the string has 61 code
    // points and 62 bytes. A cut at 60 of either would lose the accent; the expected text keeps it
    // and drops only "zzz".
    accented += "e\u0301";
    const std::vector<Case> cases = {
        { "custom wins over later AI titles",
            "{\"type\":\"ai-title\",\"aiTitle\":\"A1\"}\n{\"type\":\"custom-title\",\"customTitle\":\"Mine\"}\n"
            "{\"type\":\"ai-title\",\"aiTitle\":\"A2\"}\n",
            "Mine", std::nullopt },
        { "last AI title", "{\"type\":\"ai-title\",\"aiTitle\":\"A1\"}\n{\"type\":\"ai-title\",\"aiTitle\":\"A3\"}\n", "A3",
            std::nullopt },
        { "empty custom falls to AI on the same line",
            "{\"type\":\"custom-title\",\"customTitle\":\"\",\"aiTitle\":\"Same\"}\n", "Same", std::nullopt },
        { "first plain user message",
            "{\"type\":\"user\",\"message\":{\"content\":\"<command>x</command>\"}}\n"
            "{\"type\":\"user\",\"message\":{\"content\":[{\"text\":\"parts\"}]}}\n"
            "not json \"type\":\"user\"\n"
            "{\"type\":\"user\",\"message\":{\"content\":\"  " + longLine + "\\nsecond line\"}}\n",
            std::nullopt, std::string(60, 'a') },
        { "accents count as one character",
            "{\"type\":\"user\",\"message\":{\"content\":\"" + accented + "zzz\"}}\n", std::nullopt, accented },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessionTitle(c.text), c.title);
        EXPECT_EQ(firstUserMessage(c.text), c.message);
    }
    // The line without the key is skipped, but an empty string counts as found and ends the search
    // before "/b".
    EXPECT_EQ(jsonLineValue("cwd", "{\"x\":1}\n{\"cwd\":\"\"}\n{\"cwd\":\"/b\"}\n"), "");
    // A value that is not a string does not count, so the search goes on to the next line.
    EXPECT_EQ(jsonLineValue("cwd", "{\"cwd\":5}\n{\"cwd\":\"/b\"}\n"), "/b");
}

TEST(AgentSessionFiles, TailStartsAtALine)
{
    test::TempDir dir;
    const auto path = dir.write("t", "first line\nsecond\nthird\n").string();
    // The last 10 bytes are "ond\nthird\n". The broken first line is dropped, leaving only whole
    // lines.
    EXPECT_EQ(readTail(path, 10), "third\n");
    EXPECT_EQ(readTail(path, 100), "first line\nsecond\nthird\n");
    // With no line break in the tail there is no whole line to start at, so the bytes are returned
    // as they are.
    EXPECT_EQ(readTail(dir.write("n", "abcdefgh").string(), 4), "efgh");
    // The head, unlike the tail, is cut at the byte count even in the middle of a line.
    EXPECT_EQ(readHead(path, 5), "first");
    EXPECT_EQ(readHead((dir / "missing").string(), 5), "");
    EXPECT_TRUE(isValidSessionID("3f2a-9c1d"));
    EXPECT_FALSE(isValidSessionID("../../etc/x"));
    // Refused for its length alone, since the accepted id above already contains the letter a.
    EXPECT_FALSE(isValidSessionID(std::string(65, 'a')));
    EXPECT_FALSE(isValidSessionID(""));
}

class AgentSessionsTest : public ::testing::Test {
protected:
    // home is built from dir, which works because dir is declared before it: members are
    // initialised in declaration order, whatever this list says.
    AgentSessionsTest()
        : home((dir / "home").string())
    {
        std::filesystem::create_directories(home);
    }

    Date now() const { return dateFromSecondsSince1970(clock.load()); }

    void setModified(const std::string& path, double secondsAgo)
    {
        // Ages count back from the test clock, not from real time, so they are the same on any
        // day: 120 s ago is 1,999,999,880.
        const auto when = static_cast<time_t>(clock.load() - secondsAgo);
        utimbuf times { when, when };
        ::utime(path.c_str(), &times);
    }

    test::TempDir dir;
    std::string home;
    // Atomic because AgentSessions works in the background and may ask for the time while the test
    // moves it.
    std::atomic<double> clock { 2'000'000'000 };
};

TEST_F(AgentSessionsTest, ClaudeSessionsAreReadOnceAndRefreshedInTheBackground)
{
    dir.write("home/.claude/projects/-work-app/s1.jsonl",
        "{\"cwd\":\"/work/app\",\"type\":\"user\",\"message\":{\"content\":\"Fix the build\"}}\n");
    // Placed one level above the session folders, exactly where "../secret" would lead if the id
    // were joined into a path. The title "x" would then show up in the link.
    dir.write("home/.claude/projects/secret.jsonl", "{\"customTitle\":\"x\",\"type\":\"custom-title\"}\n");
    AgentSessions sessions(home, [this] { return now(); });

    const AgentLink first = sessions.claudeLink("s1");
    EXPECT_EQ(first, (AgentLink { Kind::claudeCode, "s1", "Fix the build", "/work/app", std::nullopt }));
    dir.write("home/.claude/projects/-work-app/s1.jsonl", "{\"type\":\"custom-title\",\"customTitle\":\"Renamed\"}\n");
    // Ten seconds on, the remembered title still stands, and waiting changes nothing: the second
    // check proves that no re-read was queued this early.
    clock = clock + 10;
    EXPECT_EQ(sessions.claudeLink("s1").title, "Fix the build");
    sessions.waitForBackgroundWork();
    EXPECT_EQ(sessions.claudeLink("s1").title, "Fix the build");
    // Now 41 s after the first read the entry is old enough to refresh. The next call still gives
    // the old title, and only the one after the wait sees "Renamed".
    clock = clock + 31;
    EXPECT_EQ(sessions.claudeLink("s1").title, "Fix the build"); // answers from memory, queues a re-read
    sessions.waitForBackgroundWork();
    EXPECT_EQ(sessions.claudeLink("s1").title, "Renamed");

    // An id from the environment that is not a plain id never becomes part of a path.
    EXPECT_EQ(sessions.claudeLink("../secret"), (AgentLink { Kind::claudeCode, "../secret", std::nullopt, std::nullopt,
                                                    std::nullopt }));
    EXPECT_EQ(sessions.claudeLink("unknown").title, std::nullopt);
}

TEST_F(AgentSessionsTest, LinksFollowTheEnvironmentRules)
{
    dir.write("home/.claude/projects/p/c1.jsonl", "{\"type\":\"ai-title\",\"aiTitle\":\"Claude work\"}\n");
    // t1 and t2 share a folder and differ in age, 60 s against 120 s, so a lookup by folder must
    // choose t1.
    const auto recent = dir.write("home/.codex/sessions/2026/12/a.jsonl",
        "{\"payload\":{\"id\":\"t1\",\"cwd\":\"" + home + "/proj\"}}\n").string();
    const auto older = dir.write("home/.codex/sessions/2026/12/b.jsonl",
        "{\"payload\":{\"id\":\"t2\",\"cwd\":\"" + home + "/proj\"}}\n").string();
    const auto stale = dir.write("home/.codex/sessions/2026/11/c.jsonl",
        "{\"payload\":{\"id\":\"t3\",\"cwd\":\"" + home + "/old\"}}\n").string();
    dir.write("home/.codex/sessions/2026/12/d.jsonl", "{\"nopayload\":1}\n");
    // At 10 s this is the newest session, and its folder is a parent of the project. If the home
    // folder were allowed to match, t5 would beat t1 in the folder cases below.
    const auto atHome = dir.write("home/.codex/sessions/2026/12/e.jsonl",
        "{\"payload\":{\"id\":\"t5\",\"cwd\":\"" + home + "\"}}\n").string();
    setModified(atHome, 10);
    // The same id is listed twice; the later name is the one expected.
    dir.write("home/.codex/session_index.jsonl",
        "{\"id\":\"t1\",\"thread_name\":\"old name\"}\n{\"id\":\"t1\",\"thread_name\":\"Thread one\"}\n");
    setModified(recent, 60);
    setModified(older, 120);
    // Four days, or 345,600 s, is old enough to be left out of the index, which the check on t3
    // relies on.
    setModified(stale, 4 * 86'400);

    AgentSessions sessions(home, [this] { return now(); });
    // A subfolder of the recorded "/proj", so a folder match has to look at parent folders as
    // well.
    const std::string project = home + "/proj/web";

    // The first Codex request starts the index build and never waits for it.
    sessions.links({ { { "CODEX_SANDBOX", "x" } } }, project, false);
    // Without this wait the cases below could run against an index that is still being built.
    sessions.waitForBackgroundWork();

    const AgentLink codexOne { Kind::codex, "t1", "Thread one", home + "/proj", std::nullopt };
    struct Case {
        const char* name;
        std::vector<AgentSessions::Environment> environments;
        bool viaCodex;
        std::vector<AgentLink> expected;
    };
    // Each inner list is the environment of one process, and their order counts: the empty id is
    // passed over, c1 is taken and c2 ignored. A Conductor link uses the project path unless some
    // environment names a workspace path. t2 has no title because the name index does not list it.
    const std::vector<Case> cases = {
        { "nothing without agent variables", { { { "PATH", "/bin" } } }, false, {} },
        { "first non-empty Claude session",
            { { { "CLAUDE_CODE_SESSION_ID", "" } }, { { "CLAUDE_CODE_SESSION_ID", "c1" } },
                { { "CLAUDE_CODE_SESSION_ID", "c2" } } },
            false, { { Kind::claudeCode, "c1", "Claude work", std::nullopt, std::nullopt } } },
        { "Claude shuts out Codex, Conductor stays",
            { { { "CLAUDE_CODE_SESSION_ID", "c1" }, { "CODEX_THREAD_ID", "t1" } },
                { { "CONDUCTOR_WORKSPACE_NAME", "oslo" } } },
            false,
            { { Kind::claudeCode, "c1", "Claude work", std::nullopt, std::nullopt },
                { Kind::conductor, std::nullopt, std::nullopt, project, "oslo" } } },
        { "Conductor path from any environment",
            { { { "CONDUCTOR_WORKSPACE_NAME", "lima" } }, { { "CONDUCTOR_WORKSPACE_PATH", "/ws/lima" } } }, false,
            { { Kind::conductor, std::nullopt, std::nullopt, "/ws/lima", "lima" } } },
        { "thread id", { { { "CODEX_THREAD_ID", "t2" } } }, false,
            { { Kind::codex, "t2", std::nullopt, home + "/proj", std::nullopt } } },
        { "unknown thread falls back to the folder, newest session wins", { { { "CODEX_THREAD_ID", "nope" } } }, false,
            { codexOne } },
        { "via Codex alone", { {} }, true, { codexOne } },
    };
    // All cases share one AgentSessions, so they also show that earlier lookups do not change
    // later answers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sessions.links(c.environments, project, c.viaCodex), c.expected);
    }
    // A session recorded for the home folder serves nothing; old files are not indexed.
    EXPECT_FALSE(sessions.codexLinkForFolder(home + "/other"));
    EXPECT_FALSE(sessions.codexLinkForThread("t3"));
    EXPECT_TRUE(sessions.codexLinkForThread("t5")); // known by id, though its folder is the home folder
}

} // namespace
} // namespace tarnel
