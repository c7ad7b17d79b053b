/*
 * Checks that a log session gives the same entries whether it reads a journal file through the
 * journal library in process or through journalctl. sampleExport() builds entries that probe the
 * rules of matching and conversion, makeJournalFile() turns them into a real journal file, and
 * readWith() reads that file one way or the other. describe() flattens the entries to strings for
 * the comparison, and messagesOf() cuts the messages out again for the expected lists. A second
 * test feeds damaged files to both ways and wants the same failure from each.
 */
#include "JournalFiles.h"
#include "SessionTestSupport.h"

#include <gtest/gtest.h>

using namespace tarnel;
using namespace tarnel::test;

namespace {

// Seconds since the epoch, from which the entries sit at small offsets. The optional second
// argument of at() is in microseconds: at(Base + 30, 600000) is 30.6 seconds after Base.
constexpr int64_t Base = 1700000000;

std::string sampleExport()
{
    // At least 100,000 bytes, so that a length limit applied by just one of the two ways would
    // show up as a difference.
    const std::string longMessage = [] {
        std::string text;
        for (int i = 0; text.size() < 100'000; ++i)
            text += "chunk " + std::to_string(i) + " of a long dump; ";
        return text;
    }();
    // The expected lists below depend on these fields and offsets. `a service under a user id` is
    // expected among the system's own problems despite its _UID of 1001, and `user unit error`
    // under demo-dev.service through its _SYSTEMD_USER_UNIT. Pid 9 has one entry whose priority is
    // not a number and one without a priority.
    const std::vector<std::pair<int64_t, JournalFields>> entries {
        { at(Base + 10, 250), { { "MESSAGE", "listening on 127.0.0.1:8080" }, { "PRIORITY", "6" }, { "_PID", "4242" },
                                  { "_UID", "1000" }, { "_COMM", "demo" }, { "_EXE", "/usr/bin/demo" },
                                  { "_SYSTEMD_UNIT", "demo-dev.service" }, { "SYSLOG_IDENTIFIER", "demo" },
                                  { "CODE_FILE", "src/server/main.c" }, { "TID", "4243" } } },
        { at(Base + 11), { { "MESSAGE", std::string("bad \xff bytes\x01 here") }, { "PRIORITY", "3" }, { "_PID", "4242" },
                             { "_UID", "1000" }, { "_COMM", "demo" } } },
        { at(Base + 12), { { "MESSAGE", "first line\nsecond line" }, { "PRIORITY", "2" }, { "_PID", "1" }, { "_UID", "0" },
                             { "_COMM", "systemd" }, { "_SYSTEMD_UNIT", "init.scope" } } },
        { at(Base + 13), { { "MESSAGE", "two names" }, { "SYSLOG_IDENTIFIER", "alpha" }, { "SYSLOG_IDENTIFIER", "beta" },
                             { "PRIORITY", "4" }, { "_PID", "77" }, { "_UID", "0" } } },
        { at(Base + 14), { { "MESSAGE", longMessage }, { "PRIORITY", "3" }, { "_TRANSPORT", "kernel" } } },
        { at(Base + 15), { { "MESSAGE", "a service under a user id" }, { "PRIORITY", "3" }, { "_UID", "1001" },
                             { "_SYSTEMD_SLICE", "system.slice" }, { "_SYSTEMD_UNIT", "db.service" }, { "_PID", "300" } } },
        { at(Base + 16), { { "MESSAGE", "odd priority" }, { "PRIORITY", "x" }, { "_PID", "9" } } },
        { at(Base + 17), { { "MESSAGE", "no priority" }, { "_PID", "9" } } },
        { at(Base + 18), { { "MESSAGE", "user unit error" }, { "PRIORITY", "3" }, { "_UID", "1000" }, { "_PID", "6000" },
                             { "_SYSTEMD_UNIT", "user@1000.service" }, { "_SYSTEMD_USER_UNIT", "demo-dev.service" } } },
        { at(Base + 19), { { "MESSAGE", "nobody's error" }, { "PRIORITY", "3" }, { "_UID", "65534" }, { "_PID", "500" } } },
        { at(Base + 20), { { "MESSAGE", "bad pid" }, { "PRIORITY", "3" }, { "_PID", "abc" } } },
        { at(Base + 30, 600000), { { "MESSAGE", "after the cut" }, { "PRIORITY", "6" }, { "_PID", "4242" },
                                     { "_SYSTEMD_UNIT", "demo-dev.service" } } },
    };
    std::string text;
    uint64_t sequence = 0;
    for (const auto& [date, fields] : entries)
        appendExportEntry(text, static_cast<uint64_t>(date), sequence++, fields);
    return text;
}

// Every field of an entry, so two reads compare in full and a difference reads plainly.
std::string describe(const LogEntry& e)
{
    // A missing date shows as `-`. messagesOf() takes the message to be the fourth field, so
    // nothing can be added or moved in front of it without changing that function too.
    return std::to_string(e.id) + "|" + (e.date ? std::to_string(*e.date) : "-") + "|"
        + std::to_string(static_cast<int>(e.level)) + "|" + e.message + "|" + e.subsystem + "|" + e.category + "|"
        + e.process + "|" + e.processPath + "|" + std::to_string(e.pid) + "|" + std::to_string(e.thread) + "|" + e.sender
        + "|" + std::to_string(e.activity) + "|" + std::to_string(e.shape);
}

std::vector<std::string> readWith(bool inProcess, const LogTarget& target, const LogLevelSet& levels,
    const std::filesystem::path& journal, LogTime from, LogTime to, const TempDir& dir)
{
    // This session only lends its environment. The one that does the reading is made below, once
    // the journal and the way of reading have been set in the copy.
    auto made = makeSession(target, LogCommand::Journalctl, dir);
    auto env = made->environment();
    env.journal = JournalSource::fromFiles({ journal.string() });
    env.journalInProcess = inProcess;
    auto session = LogSession::make(target, env);
    // readLevel is called just for the levels where the session's starting set differs from the
    // wanted one. Error and Fault are not in the loop because both level sets used in these tests
    // hold them; the comparison after the read checks the outcome.
    for (auto level : { LogLevel::Debug, LogLevel::Info, LogLevel::Default }) {
        if (levels.contains(level) != session->loadedLevels().contains(level))
            session->readLevel(level);
    }
    session->setCustomRange(std::pair { from, to });
    session->reload();
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(pumpUntil([&] { return session->phase().kind == LogPhase::Kind::Done; })) << session->phase().message;
    EXPECT_EQ(session->loadedLevels(), levels);
    std::vector<std::string> out;
    for (const auto& e : session->entries())
        out.push_back(describe(e));
    return out;
}

std::vector<std::string> messagesOf(const std::vector<std::string>& described)
{
    std::vector<std::string> out;
    for (const auto& line : described) {
        // Steps past three bars, over id, date and level, then takes the text up to the next bar;
        // a message that held a bar would be cut there. The limit of 40 bytes ends the long
        // message at `chunk 1 of a lon`.
        size_t at = 0;
        for (int i = 0; i < 3; ++i)
            at = line.find('|', at) + 1;
        out.push_back(line.substr(at, line.find('|', at) - at).substr(0, 40));
    }
    return out;
}

} // namespace

TEST(JournalPaths, TheLibraryAndJournalctlGiveTheSameEntries)
{
    TempDir dir;
    const auto journal = makeJournalFile(dir, "sample", sampleExport());
    if (journal.empty())
        GTEST_SKIP() << "systemd-journal-remote is not installed";
    const LogLevelSet every { LogLevel::Debug, LogLevel::Info, LogLevel::Default, LogLevel::Error, LogLevel::Fault };
    const LogLevelSet problems { LogLevel::Error, LogLevel::Fault };
    LogTarget project;
    project.kind = LogTarget::Kind::Project;
    project.name = "demo";
    project.pids = { 77, 4242 };
    LogTarget quiet = project;
    quiet.pids = { 9 };

    struct Case {
        const char* name;
        LogTarget target;
        LogLevelSet levels;
        LogTime to;
        std::vector<std::string> expected; // the first 40 bytes of each message
    };
    // The third range ends at 30.1 seconds and still yields the entry at 30.6, because the end is
    // taken up to second 31. The byte 0xff, which is not valid UTF-8, comes back as the
    // replacement character. In the last case the priority `x` keeps an entry out although its pid
    // matches, while the entry without a priority stays, even though it lies exactly on the end of
    // the range.
    const std::vector<Case> cases {
        { "the system's own problems", LogTarget::system(), problems, at(Base + 100),
            { "first line\nsecond line", "chunk 0 of a long dump; chunk 1 of a lon", "a service under a user id",
                "nobody's error" } },
        { "a unit, every level", LogTarget::forUnit("demo-dev.service"), every, at(Base + 100),
            { "listening on 127.0.0.1:8080", "user unit error", "after the cut" } },
        { "a project's pids, read to a whole second", project, every, at(Base + 30, 100000),
            { "listening on 127.0.0.1:8080", "bad \xef\xbf\xbd bytes\x01 here", "two names", "after the cut" } },
        { "a pid whose entries lack a level or hold a bad one", quiet, every, at(Base + 17), { "no priority" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto library = readWith(true, c.target, c.levels, journal, at(Base), c.to, dir);
        const auto tool = readWith(false, c.target, c.levels, journal, at(Base), c.to, dir);
        EXPECT_EQ(library, tool);
        // Checking the library's messages alone is enough, as the line above has compared both
        // reads in full.
        EXPECT_EQ(messagesOf(library), c.expected);
    }
}

TEST(JournalPaths, AFileTheLibraryRefusesReadsAsJournalctlReadsIt)
{
    TempDir dir;
    const auto journal = makeJournalFile(dir, "sample", sampleExport());
    if (journal.empty())
        GTEST_SKIP() << "systemd-journal-remote is not installed";
    // Cut short, as a copy of a journal that was being written; and no journal at all.
    const auto truncated = dir.path() / "truncated.journal";
    std::filesystem::copy_file(journal, truncated);
    std::filesystem::resize_file(truncated, 4096);
    const auto garbage = dir.write("garbage.journal", std::string(8192, 'x'));
    for (const auto& file : { truncated, garbage }) {
        SCOPED_TRACE(file.filename().string());
        // Filled in loop order: the library's message first, then journalctl's.
        std::vector<std::string> messages;
        for (bool inProcess : { true, false }) {
            auto made = makeSession(LogTarget::system(), LogCommand::Journalctl, dir);
            auto env = made->environment();
            env.journal = JournalSource::fromFiles({ file.string() });
            env.journalInProcess = inProcess;
            auto session = LogSession::make(LogTarget::system(), env);
            session->setCustomRange(std::pair { at(Base), at(Base + 100) });
            session->reload();
            // Waiting for the end of Loading, not for Failed, lets a read that succeeds reach the
            // check below instead of running into the timeout.
            ASSERT_TRUE(pumpUntil([&] { return session->phase().kind != LogPhase::Kind::Loading; }));
            EXPECT_EQ(session->phase().kind, LogPhase::Kind::Failed);
            messages.push_back(session->phase().message);
        }
        EXPECT_EQ(messages[0], messages[1]);
        EXPECT_TRUE(messages[0].starts_with("The log tool said: ")) << messages[0];
    }
}
