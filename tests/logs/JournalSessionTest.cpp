/*
 * Tests log sessions against real journals: a private journald namespace that the tests write to,
 * and journal files made from export text. Each test runs twice, once reading through the journal
 * library in process and once through journalctl, and mostly expects the same result from both.
 * journalSession() points a session at the private journal, while readFile() does without a
 * session and applies LogPredicate to a file directly. Entries have to be stored before a session
 * reads them, so the tests send, wait for the journal, and only then reload or go live.
 */
#include "JournalFiles.h"
#include "PrivateJournal.h"
#include "SessionTestSupport.h"
#include "logs/LogParsing.h"
#include "logs/LogPredicate.h"
#include "platform/JournalReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

// Every test reads both ways: through the journal library in process, and through journalctl.
class JournalSession : public ::testing::TestWithParam<bool> {
protected:
    // True reads through the library, false through journalctl.
    bool inProcess() const { return GetParam(); }

    // A session reading the private journal.
    std::shared_ptr<LogSession> journalSession(LogTarget target, const PrivateJournal& journal, const TempDir& dir) const
    {
        // `target` is moved into this first session, so the second takes it back from there. The
        // first is made for its environment, in which the journal and the way of reading are then
        // replaced.
        auto session = makeSession(std::move(target), LogCommand::Journalctl, dir);
        auto env = session->environment();
        env.journal = JournalSource::inNamespace(journal.name());
        env.journalInProcess = inProcess();
        return LogSession::make(session->target(), env);
    }
};

// The kernel's name for this process, cut to 15 characters. The journal records the same name as
// _COMM, so a target built from the full name of the binary could fail to match.
std::string ownName()
{
    std::ifstream in("/proc/self/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

std::vector<std::string> messages(LogEntryView entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.message);
    return out;
}

// Reads a journal file between two dates, as a history read does, without a session.
std::vector<LogEntry> readFile(bool inProcess, const LogTarget& target, const LogLevelSet& levels, const fs::path& file,
    LogTime from, LogTime to)
{
    // The predicate serves twice: it builds the query that narrows what the journal returns, and
    // accepts() then drops entries that the query let through.
    LogPredicate predicate(target, levels);
    LogParser parser;
    std::vector<LogEntry> out;
    const auto query = predicate.showQuery(from, to, JournalSource::fromFiles({ file.string() }));
    if (inProcess) {
        JournalReader reader;
        const auto result = reader.read(query, [&](const JournalRecord& record) {
            // The origin is judged on the raw record, before it becomes an entry. Records that
            // cannot be turned into an entry are left out, as are lines that do not parse in the
            // other branch.
            if (!predicate.acceptsOrigin(record, UserIdRange {}))
                return;
            if (auto e = logEntryFromJournal(record); e && predicate.accepts(*e))
                out.push_back(std::move(*e));
        });
        // Checked apart from the status, so that a read the library did not serve cannot pass for
        // an empty journal.
        EXPECT_TRUE(result.served);
        EXPECT_EQ(result.status, 0) << result.errorText;
        return out;
    }
    LogCommand command;
    auto result = command.run(LogCommand::Journalctl,
        query.arguments(),
        LogCommand::Priority::UserInitiated, [&](std::string_view line) {
            if (auto e = parser.parse(line); e && predicate.accepts(*e))
                out.push_back(std::move(*e));
        });
    EXPECT_EQ(result.status, 0) << result.errorText;
    return out;
}

} // namespace

TEST_P(JournalSession, ReadsAProcessWithItsLevelsFromARealJournal)
{
    PrivateJournal journal;
    if (!journal.ready())
        GTEST_SKIP() << journal.whyNot();
    const std::string self = std::to_string(::getpid());
    // Priority 3 comes back as Error and 2 as Fault; 7 is the debug level, which the first read
    // leaves out.
    ASSERT_TRUE(journal.send({ { "MESSAGE", "disk is full" }, { "PRIORITY", "3" }, { "SYSLOG_IDENTIFIER", "tarnel-test" } }));
    ASSERT_TRUE(journal.send({ { "MESSAGE", "started 3 workers" }, { "PRIORITY", "6" }, { "SYSLOG_IDENTIFIER", "tarnel-test" } }));
    ASSERT_TRUE(journal.send({ { "MESSAGE", "verbose detail" }, { "PRIORITY", "7" }, { "SYSLOG_IDENTIFIER", "tarnel-test" } }));
    ASSERT_TRUE(journal.send({ { "MESSAGE", "first line\nsecond line" }, { "PRIORITY", "2" } }));
    ASSERT_TRUE(journal.logger("other-tool", "from another process"));
    // Both waits are needed before the session reads. The message from the other process arrives
    // over a socket of its own, so it is also waited for by its text.
    ASSERT_TRUE(journal.waitForEntries(5));
    ASSERT_TRUE(journal.waitForMessage("from another process"));

    TempDir dir;
    LogTarget target = LogTarget::forProcess(processUsage(::getpid(), ownName(), ""), nullptr);
    auto session = journalSession(target, journal, dir);
    session->reload();
    ASSERT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Done; })) << session->phase().message;
    // Debug is not read by default, and the other process is not this target.
    ASSERT_EQ(messages(session->entries()), (std::vector<std::string> { "disk is full", "started 3 workers", "first line\nsecond line" }));
    // A reference into the session's entries, used up before readLevel below changes them.
    const auto& first = session->entries().front();
    EXPECT_EQ(first.pid, ::getpid());
    EXPECT_EQ(first.level, LogLevel::Error);
    EXPECT_EQ(first.category, "tarnel-test");
    EXPECT_EQ(session->entries().back().level, LogLevel::Fault);
    EXPECT_EQ(session->counts().total(), 3);

    session->readLevel(LogLevel::Debug);
    // The phase was already Done from the first read, so waiting for the phase alone could end
    // before the debug entry is there.
    ASSERT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Done && session->entries().size() == 4; }));

    // The other process through a tool target known by its syslog name.
    auto other = journalSession(LogTarget::forUnit("none.service"), journal, dir);
    LogTarget byName;
    byName.kind = LogTarget::Kind::Tool;
    byName.name = "other-tool";
    other = journalSession(byName, journal, dir);
    other->reload();
    ASSERT_TRUE(pumpUntil([&] { return other->phase().kind == LogPhase::Kind::Done; }));
    EXPECT_EQ(messages(other->entries()), (std::vector<std::string> { "from another process" }));

    // The whole machine: errors and faults only.
    auto system = journalSession(LogTarget::system(), journal, dir);
    system->reload();
    ASSERT_TRUE(pumpUntil([&] { return system->phase().kind == LogPhase::Kind::Done; }));
    auto all = messages(system->entries());
    std::sort(all.begin(), all.end()); // two sockets: the journal may take them in either order
    EXPECT_EQ(all, (std::vector<std::string> { "disk is full", "first line\nsecond line", "from another process" }));
}

TEST_P(JournalSession, FollowsLiveAndReportsToolFailures)
{
    PrivateJournal journal;
    if (!journal.ready())
        GTEST_SKIP() << journal.whyNot();
    ASSERT_TRUE(journal.send({ { "MESSAGE", "before the read" }, { "PRIORITY", "4" } }));
    ASSERT_TRUE(journal.waitForEntries(1));
    TempDir dir;
    auto session = journalSession(LogTarget::forProcess(processUsage(::getpid(), ownName(), ""), nullptr), journal, dir);
    // The entry sent above is stored before following starts, so it comes with the initial read;
    // the one sent after the phase is Live has to come from following.
    session->selectRange(LogRange::Live);
    ASSERT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Live; })) << session->phase().message;
    EXPECT_EQ(messages(session->entries()), (std::vector<std::string> { "before the read" }));
    ASSERT_TRUE(journal.send({ { "MESSAGE", "while following" }, { "PRIORITY", "3" } }));
    ASSERT_TRUE(pumpUntil([&] { return session->entries().size() == 2; }));
    EXPECT_EQ(session->entries().back().message, "while following");
    // stop() must settle the phase before it returns, since nothing is pumped between the call and
    // the check.
    session->stop();
    EXPECT_EQ(session->phase().kind, LogPhase::Kind::Done);

    // journalctl itself failing: files that are not there.
    auto env = session->environment();
    // The environment is a copy, so this leaves the first session's journal as it was. Both ways
    // of reading must word the failure with the same opening.
    env.journal = JournalSource::fromFiles({ (dir.path() / "missing.journal").string() });
    auto failing = LogSession::make(LogTarget::system(), env);
    failing->reload();
    ASSERT_TRUE(pumpUntil([&] { return failing->phase().kind == LogPhase::Kind::Failed; }));
    EXPECT_TRUE(failing->phase().message.starts_with("The log tool said: ")) << failing->phase().message;
}

TEST_P(JournalSession, LiveFollowsPastAnEntryDatedAhead)
{
    // A journal copied in from a machine whose clock ran ahead holds an entry dated 2100:
    // entries written afterwards, with today's date, still arrive.
    PrivateJournal journal;
    if (!journal.ready())
        GTEST_SKIP() << journal.whyNot();
    if (::access(JournalRemote, X_OK) != 0)
        GTEST_SKIP() << "systemd-journal-remote is not installed";
    const std::string self = std::to_string(::getpid());
    ASSERT_TRUE(journal.send({ { "MESSAGE", "before the read" }, { "PRIORITY", "3" } }));
    ASSERT_TRUE(journal.waitForEntries(1));
    TempDir dir;
    std::string exported;
    // 4102444800 seconds after the epoch is the start of the year 2100 in UTC, written here in
    // microseconds. Pid and name are those of this process, so that the session's target matches
    // the entry.
    appendExportEntry(exported, 4102444800000000ULL, 0,
        { { "MESSAGE", "dated 2100" }, { "PRIORITY", "3" }, { "_PID", self }, { "_COMM", ownName() } });
    const auto copied = makeJournalFile(dir, "copied", exported);
    // The tool was found above, so an empty path now means that making the file failed, which is
    // no reason to skip.
    ASSERT_FALSE(copied.empty());
    // Put in place before the session starts, so that the latest date in the journal already lies
    // in 2100 when following begins.
    fs::copy_file(copied, fs::path(journal.storage()) / "copied.journal");

    auto session = journalSession(LogTarget::forProcess(processUsage(::getpid(), ownName(), ""), nullptr), journal, dir);
    session->selectRange(LogRange::Live);
    // The library reads the entry dated ahead with the rest; journalctl's follow leaves it out.
    const std::vector<std::string> seed = inProcess() ? std::vector<std::string> { "before the read", "dated 2100" }
                                                      : std::vector<std::string> { "before the read" };
    ASSERT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Live && session->entries().size() == seed.size(); }))
        << session->phase().message << " " << session->entries().size();
    EXPECT_EQ(messages(session->entries()), seed);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(journal.send({ { "MESSAGE", "live " + std::to_string(i) }, { "PRIORITY", "3" } }));
    // Three more than the seed: 2 + 3 = 5 entries through the library, 1 + 3 = 4 through
    // journalctl.
    ASSERT_TRUE(pumpUntil([&] { return session->entries().size() == seed.size() + 3; })) << session->entries().size();
    auto got = messages(session->entries());
    // Compares the last three, so the live entries must stand behind the one dated 2100, in order
    // of arrival and not of date. The size asserted above makes sure there are three to step back
    // over.
    EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()), (std::vector<std::string> { "live 0", "live 1", "live 2" }));
    // Every entry in this test has priority 3, so the count of errors equals the number of
    // entries.
    EXPECT_EQ(session->counts()[LogLevel::Error], static_cast<int64_t>(seed.size() + 3));
    EXPECT_EQ(session->phase().kind, LogPhase::Kind::Live);
    session->stop();
}

TEST_P(JournalSession, ExportFixtureReadsExactlyByUnitAndLevel)
{
    const char* remote = "/lib/systemd/systemd-journal-remote";
    if (::access(remote, X_OK) != 0)
        GTEST_SKIP() << "systemd-journal-remote is not installed";
    TempDir dir;
    const auto journal = dir.path() / "sample.journal";
    const std::string fixture = std::string(TARNEL_FIXTURES) + "/logs/journal/sample.export";
    const std::string command = std::string(remote) + " --output=" + journal.string() + " " + fixture + " >/dev/null 2>&1";
    // The tool is known to be installed by now, so a status other than zero fails the test instead
    // of skipping it.
    ASSERT_EQ(std::system(command.c_str()), 0);

    const LogTime from = at(1700000000);
    const LogTime to = at(1700000100);
    const LogLevelSet ordinary { LogLevel::Info, LogLevel::Default, LogLevel::Error, LogLevel::Fault };
    auto unit = readFile(inProcess(), LogTarget::forUnit("demo-dev.service"), ordinary, journal, from, to);
    EXPECT_EQ(messages(unit), (std::vector<std::string> { "listening on 127.0.0.1:8080", "request failed: timeout", "user unit line" }));
    // Stops the test when the list above differs in length, so that the indexing below cannot run
    // past the end.
    ASSERT_EQ(unit.size(), 3u);
    // The 250 microseconds must survive: a range is widened to whole seconds, but the dates of
    // entries are not rounded.
    EXPECT_EQ(unit[0].date, at(1700000010, 250));
    EXPECT_EQ(unit[0].level, LogLevel::Info);
    EXPECT_EQ(unit[0].process, "demo");
    EXPECT_EQ(unit[0].processPath, "/usr/bin/demo");
    EXPECT_EQ(unit[0].subsystem, "demo-dev.service");
    EXPECT_EQ(unit[1].level, LogLevel::Error);
    EXPECT_EQ(unit[1].thread, 4343u);

    auto problems = readFile(inProcess(), LogTarget::forUnit("demo-dev.service"), { LogLevel::Error, LogLevel::Fault }, journal, from, to);
    EXPECT_EQ(messages(problems), (std::vector<std::string> { "request failed: timeout" }));
    // The range is taken out to whole seconds: an end at 10.6 s reads to 11 s.
    auto early = readFile(inProcess(), LogTarget::system(), ordinary, journal, from, at(1700000010, 600000));
    EXPECT_EQ(messages(early), (std::vector<std::string> { "listening on 127.0.0.1:8080", "other unit line" }));
    // No name is set, so the pid alone has to pick the entry.
    LogTarget pid;
    pid.kind = LogTarget::Kind::Project;
    pid.pids = { 5151 };
    EXPECT_EQ(messages(readFile(inProcess(), pid, ordinary, journal, from, to)), (std::vector<std::string> { "other unit line" }));
}

// Bool() yields false and true, and the suffix tells which way of reading failed, as in
// `BothWays/JournalSession.FollowsLiveAndReportsToolFailures/Library`.
INSTANTIATE_TEST_SUITE_P(BothWays, JournalSession, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Library" : "Journalctl"; });
