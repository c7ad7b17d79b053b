/*
 * Checks how log files on disk turn into entries, from one line of text up to a whole file. The
 * parse tests work on strings: a line gives its date, level and message, and several lines may
 * join into one entry. The discover tests build small folder trees and look at which files a
 * target yields, and in what order. The tail tests check which entries a file's last bytes give,
 * and the offset where following goes on.
 */
#include "LogTestSupport.h"
#include "logs/LogFiles.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <utime.h>

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

// Sets access and modification time to the same second. The result of utime is not looked at, so a
// failed call leaves the old times.
void setModified(const fs::path& file, int64_t seconds)
{
    utimbuf times { seconds, seconds };
    ::utime(file.c_str(), &times);
}

// Keeps the list's order and repeats, so a file found twice shows up twice, and drops the folders,
// which differ with each temporary directory.
std::vector<std::string> names(const std::vector<LogFileInfo>& files)
{
    std::vector<std::string> out;
    for (const auto& f : files)
        out.push_back(f.url.filename().string());
    return out;
}

} // namespace

TEST(LogFilesParse, LineFindsTimestampLevelAndMessage)
{
    // 1700000000 is 22:13:20 UTC, so T, at 00:13:20, names that instant only in a zone two hours
    // ahead. For the same reason T with a Z lies 7200 seconds after t.
    useFixedZone();
    const std::string T = "2023-11-15 00:13:20";
    const LogTime t = at(1700000000);
    struct Case {
        std::string line;
        std::optional<LogTime> date;
        std::optional<LogLevel> level;
        // The timestamp is cut out wherever it stands, and text before it stays. A level word
        // right after it goes too, but one further on only sets the level. Without a full
        // timestamp the message is the unchanged line. Only a whole word counts: informational
        // gives no level.
        std::string message;
    } cases[] = {
        { T + " [ERROR] server: failed", t, LogLevel::Error, "server: failed" },
        { "[" + T + "] INFO starting", t, LogLevel::Info, "starting" },
        { "worker-1 | " + T + " warn: low disk", t, LogLevel::Default, "worker-1 | low disk" },
        { "ERROR something failed", {}, LogLevel::Error, "ERROR something failed" },
        { "Traceback (most recent call last):", {}, LogLevel::Error, "Traceback (most recent call last):" },
        { T + "Z fatal: out of memory", t + 7200 * MicrosPerSecond, LogLevel::Fault, "out of memory" },
        { T + " request took 3ms, then an error happened", t, LogLevel::Error, "request took 3ms, then an error happened" },
        { "12:03 INFO bare clock", {}, LogLevel::Info, "12:03 INFO bare clock" },
        { T + " informational", t, {}, "informational" },
        { "pre " + T + "", t, {}, "pre " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto parsed = LogFiles::parseLine(c.line);
        EXPECT_EQ(parsed.date, c.date);
        EXPECT_EQ(parsed.level, c.level);
        EXPECT_EQ(parsed.message, c.message);
    }
}

TEST(LogFilesParse, StripsTerminalEscapes)
{
    EXPECT_EQ(LogFiles::stripANSI("plain"), "plain");
    EXPECT_EQ(LogFiles::stripANSI("a\x1b[31mred\x1b[0m b"), "ared b");
    EXPECT_EQ(LogFiles::stripANSI("\x1b]0;title\x07text"), "0;title\x07text"); // OSC: escape and ] go, text stays
    EXPECT_EQ(LogFiles::stripANSI("end\x1b"), "end");
    // A sequence that never reaches its final letter is dropped to the end of the text.
    EXPECT_EQ(LogFiles::stripANSI("cut\x1b[12;3"), "cut");
    EXPECT_EQ(LogFiles::stripANSI("x\x1b\xc3\xa9y"), "xy"); // the escape takes one whole scalar
}

TEST(LogFilesParse, LinesJoinContinuationsWhenEnoughAreTimestamped)
{
    const std::string T = "2023-11-15 00:13:20";
    auto e = LogFiles::parseLines(T + " INFO one\n  at a\n\x1b[33m  fatal b\x1b[0m\n" + T + " two\r\n\n  debug c\n", "app.log", 1);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].message, "one\n  at a\n  fatal b");
    // raw keeps the timestamp and level word that message loses, but the escape codes are gone
    // from both.
    EXPECT_EQ(e[0].raw, T + " INFO one\n  at a\n  fatal b");
    EXPECT_EQ(e[0].level, LogLevel::Fault); // a fatal continuation raises the entry
    EXPECT_EQ(e[0].line, 1);
    EXPECT_EQ(e[1].level, LogLevel::Debug); // no level of its own: the continuation's
    EXPECT_EQ(e[1].line, 4);
    EXPECT_EQ(e[0].process, "app.log");
    EXPECT_EQ(e[0].pid, 0);

    // One timestamped line among four is too few: nothing is joined.
    e = LogFiles::parseLines(T + " a\nb\nc\nd\n", "f", 1);
    EXPECT_EQ(e.size(), 4u);
    e = LogFiles::parseLines(T + " a\n" + T + " b\nc\nd\ne\nf\n", "f", 1);
    // Two of six is enough where one of four was not, so the limit lies above a quarter and no
    // higher than a third.
    EXPECT_EQ(e.size(), 2u);
    // Lines before the first timestamp join into one entry without a date.
    e = LogFiles::parseLines("head\nmore\n" + T + " a\n", "f", 10);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_FALSE(e[0].date.has_value());
    EXPECT_EQ(e[0].message, "head\nmore");
    EXPECT_EQ(e[1].line, 12);
    // A debug continuation does not lower an error entry; the other line ends count too.
    e = LogFiles::parseLines(T + " ERROR x\u2028debug y\u0085" + T + " z\ry\n", "f", 1);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].level, LogLevel::Error);
    // A lone carriage return ends a line as well; the joined message has a newline in its place.
    EXPECT_EQ(e[1].message, "z\ny");
}

TEST(LogFilesParse, GarbageAndTruncationNeverCrash)
{
    // The fixed seed repeats the same damaged texts on each run, so a failure can be reproduced.
    std::mt19937 random(3);
    const std::string base = "[2023-11-15T00:13:20.123+05:30] \x1b[1mERROR\x1b[0m | worker: failed\n  at x\n";
    for (size_t n = 0; n <= base.size(); ++n)
        (void)LogFiles::parseLines(base.substr(0, n), "f", 1);
    for (int round = 0; round < 2000; ++round) {
        // Starts again from the intact text, so at most six bytes differ and the parser still
        // meets most of the format.
        std::string text = base;
        for (int k = 0; k < 6; ++k)
            text[random() % text.size()] = static_cast<char>(random() % 256);
        (void)LogFiles::parseLines(text, "f", 1);
    }
    SUCCEED();
}

TEST(LogFilesDiscover, ProjectFoldersAndTheirRules)
{
    TempDir dir;
    const auto p = dir.path() / "proj";
    dir.write("proj/server.log", "x");
    dir.write("proj/notes.md", "x");
    dir.write("proj/logs/worker.log.3", "x");
    dir.write("proj/logs/app.log.gz", "x");
    dir.write("proj/logs/data.db", "x");
    dir.write("proj/logs/run.txt", "x");
    dir.write("proj/logs/a/b/deep.log", "x");      // depth 2: found
    dir.write("proj/logs/a/b/c/deeper.log", "x");  // depth 3: not
    dir.write("proj/logs/node_modules/x.log", "x");
    dir.write("proj/logs/.hidden/x.log", "x");
    // Right name and folder but no bytes, which keeps it out of the list.
    dir.write("proj/logs/empty.log", "");
    dir.write("proj/tmp/logs/t.out", "x");
    fs::create_directory_symlink(p / "logs", p / "log"); // the same files by a second route
    LogTarget target;
    target.kind = LogTarget::Kind::Project;
    target.name = "proj";
    target.projectPath = p.string();
    target.bundleID = "ignored.because.project";
    // Hands out a new second per entry, so the order by time does not hang on how fast the files
    // were written.
    int64_t time = 1700000000;
    for (auto& entry : fs::recursive_directory_iterator(p))
        setModified(entry.path(), time++);
    auto files = LogFiles::discover(target, { { dir.path() / "state" } });
    auto found = names(files);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string> { "deep.log", "run.txt", "server.log", "t.out", "worker.log.3" }));
    for (size_t i = 1; i < files.size(); ++i)
        EXPECT_GE(files[i - 1].modified, files[i].modified);

    EXPECT_TRUE(LogFiles::discover(LogTarget::system(), { { p } }).empty());
}

TEST(LogFilesDiscover, AppFoldersByNameAndIdentifier)
{
    TempDir dir;
    const auto state = dir.path() / "state";
    dir.write("state/MyApp.log", "x");
    dir.write("state/MyApp.LOG", "x");
    dir.write("state/MyApp/a/b.log", "x");
    dir.write("state/MyApp/a/b/c.log", "x");
    dir.write("state/MyApp/a/b/c/too-deep.log", "x");
    dir.write("state/com.example.app.agent/x.log", "x");
    dir.write("state/com.example.app.agent/sub/y.log", "x");
    // Below an identifier's folder the search goes one level down, below the app's own name two:
    // z.log is left out where c.log is found.
    dir.write("state/com.example.app.agent/sub/deeper/z.log", "x");
    // Begins with the same letters, but a dot has to follow the identifier.
    dir.write("state/com.example.application/no.log", "x");
    dir.write("cache/Owner/owned.txt", "x");
    LogTarget target;
    target.kind = LogTarget::Kind::App;
    target.name = "MyApp";
    target.bundleID = "com.example.app";
    target.ownerName = "Owner";
    auto found = names(LogFiles::discover(target, { { state, dir.path() / "cache" } }));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string> { "MyApp.log", "b.log", "c.log", "owned.txt", "x.log", "y.log" }));

    LogTarget slash = target;
    slash.name = "My/App";
    // With identifier and owner cleared only the name is left to search by, and one with a slash
    // in it finds nothing.
    slash.bundleID.reset();
    slash.ownerName.reset();
    EXPECT_TRUE(LogFiles::discover(slash, { { state } }).empty());

    // Thirty files: the 24 most recently modified.
    for (int i = 0; i < 30; ++i) {
        const auto f = dir.write("state/Many/f" + std::to_string(i) + ".log", "x");
        setModified(f, 1700000000 + i);
    }
    LogTarget many;
    many.kind = LogTarget::Kind::Tool;
    many.name = "Many";
    auto list = LogFiles::discover(many, { { state } });
    ASSERT_EQ(list.size(), 24u);
    EXPECT_EQ(list.front().url.filename(), "f29.log");
    // Counting 24 files back from f29, the newest, ends at f6.
    EXPECT_EQ(list.back().url.filename(), "f6.log");

    std::set<std::string> seen;
    EXPECT_TRUE(LogFiles::fileInfo(state / "MyApp.log", seen).has_value());
    // The extra dot changes the path's text but not the file, so comparing the paths as written
    // would miss the repeat.
    EXPECT_FALSE(LogFiles::fileInfo(state / "." / "MyApp.log", seen).has_value()); // the same file twice
}

TEST(LogFilesTail, ReadsTheEndUpToTheLastCompleteLine)
{
    TempDir dir;
    const auto exact = dir.write("exact.log", "line1\nline2\n");
    // The limit equals the file's 12 bytes, so the read starts at the beginning and the first line
    // is known to be whole.
    auto tail = LogFiles::readTail(exact, 12, 100);
    ASSERT_TRUE(tail.has_value());
    ASSERT_EQ(tail->entries.size(), 2u);
    EXPECT_EQ(tail->entries[0].message, "line1");
    EXPECT_EQ(tail->offset, 12u);
    EXPECT_EQ(tail->readSize, 12u);

    // One byte more than the limit: the read starts at the l of xline1, and what looks like a
    // whole line is not.
    tail = LogFiles::readTail(dir.write("longer.log", "xline1\nline2\n"), 12, 100);
    ASSERT_EQ(tail->entries.size(), 1u); // the partial first line is dropped
    EXPECT_EQ(tail->entries[0].message, "line2");
    // Numbers count from the first line kept, not from the start of the file, where this is the
    // second.
    EXPECT_EQ(tail->entries[0].line, 1);
    EXPECT_EQ(tail->fileSize, 13u);
    EXPECT_EQ(tail->readSize, 12u);

    // A last line longer than the read: its end is kept rather than nothing.
    tail = LogFiles::readTail(dir.write("oneline.log", std::string(20, 'y') + "\n"), 12, 100);
    // The last 12 of 21 bytes are eleven y and the newline.
    ASSERT_EQ(tail->entries.size(), 1u);
    EXPECT_EQ(tail->entries[0].message, std::string(11, 'y'));
    EXPECT_EQ(tail->offset, 21u);
    tail = LogFiles::readTail(dir.write("longline.log", std::string(20, 'y') + "\nhalf"), 12, 100);
    ASSERT_EQ(tail->entries.size(), 1u);
    // Of the 12 bytes read, half takes four and the newline one, which leaves seven y.
    EXPECT_EQ(tail->entries[0].message, std::string(7, 'y'));
    EXPECT_EQ(tail->offset, 21u); // following goes on at the unfinished line

    tail = LogFiles::readTail(dir.write("partial.log", "done\nhalf"), 100, 100);
    ASSERT_EQ(tail->entries.size(), 1u);
    EXPECT_EQ(tail->offset, 5u); // following goes on at the unfinished line

    // With no newline at all the text is taken as an entry and the offset moves past it, unlike
    // half above, which waits for its end.
    tail = LogFiles::readTail(dir.write("nolf.log", "only"), 100, 100);
    ASSERT_EQ(tail->entries.size(), 1u);
    EXPECT_EQ(tail->offset, 4u);

    tail = LogFiles::readTail(dir.write("many.log", "a\n\nb\nc\nd\n"), 100, 2);
    ASSERT_EQ(tail->entries.size(), 2u);
    // The limit of two keeps the last entries, c and d.
    EXPECT_EQ(tail->entries[0].message, "c");
    EXPECT_EQ(tail->entries[0].line, 4); // the blank line kept its number

    // The byte e9 alone is not valid UTF-8, so the replacement character takes its place.
    tail = LogFiles::readTail(dir.write("bad.log", "caf\xe9\n"), 100, 100);
    EXPECT_EQ(tail->entries.at(0).message, "caf\xEF\xBF\xBD");

    tail = LogFiles::readTail(dir.write("empty.log", ""), 100, 100);
    // An empty file gives a tail without entries; only the missing one below gives no tail.
    ASSERT_TRUE(tail.has_value());
    EXPECT_TRUE(tail->entries.empty());

    EXPECT_FALSE(LogFiles::readTail(dir.path() / "missing.log", 100, 100).has_value());
}
