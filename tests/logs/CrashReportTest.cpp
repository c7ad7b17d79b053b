/*
 * Checks how crash reports are read and listed from three kinds of source: `.ips` reports with a
 * JSON header line, Linux `.crash` files and core dump records. Some tests call the parse
 * functions on fixtures or on small files written to a TempDir and compare the result field by
 * field. Others go through CrashReport::scan with a CrashSources that names the test's own folders
 * or journal file, so that crashes of the machine running the tests stay out. A scan depends on
 * file times as well as on content, which is why the tests set those times by hand.
 */
#include "LogTestSupport.h"
#include "logs/CrashReport.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

using namespace tarnel;
using namespace tarnel::test;
namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = fs::path(TARNEL_FIXTURES) / "logs" / "crashes";

// Reads just the first line, because CrashReport::parse takes the header as a separate argument,
// already parsed. A missing file or a first line that is not JSON makes the parse throw, which
// ends the test as a failure.
nlohmann::json headerOf(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return nlohmann::json::parse(line);
}

// Sets the access and modification times to `days` before now. Fractions work: 2.9 days is 250560
// seconds back. The scans below are limited to 30 days, and this decides on which side of the
// limit a file falls, whenever it was really written.
void age(const fs::path& file, double days)
{
    const auto t = static_cast<time_t>(toSeconds(logNow()) - days * 86400);
    utimbuf times { t, t };
    ::utime(file.c_str(), &times);
}

// Sets nothing but kind and name, so matching rests on the name unless a test adds process names
// to the result.
LogTarget tool(const std::string& name)
{
    LogTarget t;
    t.kind = LogTarget::Kind::Tool;
    t.name = name;
    return t;
}

// Core dumps are switched off, since records of the host would otherwise mix with the expected
// results. Without a second argument the crash folder is an empty path.
CrashSources onlyFolders(const fs::path& reports, const fs::path& crashes = {})
{
    CrashSources sources;
    sources.reportFolders = { reports };
    sources.crashFolders = { crashes };
    sources.readCoredumps = false;
    return sources;
}

} // namespace

TEST(CrashReport, ReadsAReportWithItsCrashedThread)
{
    const auto file = Fixtures / "Demo-2026-12-01-101530.ips";
    auto report = CrashReport::parse(file, headerOf(file));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->process, "Demo");
    // The date is compared in UTC: 09:15:30Z, one hour before the 10:15:30 in the file name.
    EXPECT_EQ(report->date, *parseLogDate("2026-12-01 09:15:30Z"));
    EXPECT_EQ(report->version, "2.1 (210)");
    EXPECT_EQ(report->exception, "EXC_BAD_ACCESS (SIGSEGV)");
    // The order counts: the first reason, `abort() called`, is the one that groupKey() uses below.
    EXPECT_EQ(report->reasons, (std::vector<std::string> { "abort() called", "KERN_INVALID_ADDRESS at 0x0000000000000010",
                                   "Segmentation fault: 11", "Namespace SIGNAL, Code 11" }));
    EXPECT_EQ(report->thread, "Thread 1 \u00b7 worker \u00b7 com.example.io");
    EXPECT_EQ(report->pid, 4242);
    ASSERT_EQ(report->frames.size(), 5u);
    EXPECT_EQ(report->frames[0], (CrashReport::Frame { "libc.so.6", "memcpy + 40", true }));
    EXPECT_EQ(report->frames[1], (CrashReport::Frame { "libsystem_kernel.dylib", "0x1000", true }));
    EXPECT_EQ(report->frames[3].symbol, "0xff");
    EXPECT_EQ(report->frames[4], (CrashReport::Frame { "???", "0x10", false })); // image index out of range
    // topFrame() passes over the system frames 0 and 1 and lands on frame 2, the first one of the
    // program itself. crashedInText() drops the ` + 88` offset, while groupKey() keeps it and
    // joins exception, first reason, image and symbol with bars.
    EXPECT_EQ(report->topFrame()->image, "Demo");
    EXPECT_EQ(report->crashedInText(), "in Parser::read(Buffer&)");
    EXPECT_EQ(report->groupKey(), "EXC_BAD_ACCESS (SIGSEGV)|abort() called|Demo|Parser::read(Buffer&) + 88");
}

TEST(CrashReport, FallsBackFieldByField)
{
    const auto file = Fixtures / "demo-tool-2026-12-02.ips";
    auto report = CrashReport::parse(file, headerOf(file));
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->date, *parseLogDate("2026-12-02T08:00:00Z")); // unreadable timestamp: the capture time
    EXPECT_EQ(report->version, "1.0");                               // an empty build adds nothing
    EXPECT_FALSE(report->exception.has_value());                     // a signal without a type
    EXPECT_FALSE(report->pid.has_value());                           // too large for a pid
    EXPECT_EQ(report->thread, "Thread 0 \u00b7 main-queue");
    EXPECT_EQ(report->topFrame()->symbol, "abort"); // only system frames: the first
    EXPECT_EQ(report->crashedInText(), "in abort");

    TempDir dir;
    // The header has no timestamp and the bodies below give no other time, so each case must end
    // at DistantPast rather than at a made-up date.
    const std::string head = R"({"name":"x"})";
    // `thread` is the expected label, or nullopt where no crashed thread can be picked. An index
    // of -1, or of 3 with a single thread in the list, picks none; the negative case has a frame
    // in its thread so that falling back to that thread could be noticed. Without an index, the
    // thread marked as triggered is taken: the second of two, hence "Thread 1".
    struct Case {
        std::string name, body;
        std::optional<std::string> thread;
    } cases[] = {
        { "negative", R"({"faultingThread":-1,"threads":[{"frames":[{}]}]})", std::nullopt },
        { "past the end", R"({"faultingThread":3,"threads":[{}]})", std::nullopt },
        { "triggered", R"({"threads":[{},{"triggered":true}]})", "Thread 1" },
        { "threads not objects", R"({"threads":[1,2]})", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir.write(c.name + ".ips", head + "\n" + c.body);
        // The header is passed in already parsed, yet the file still holds it as its first line,
        // so parse has to step over that line to reach the body.
        auto r = CrashReport::parse(path, nlohmann::json::parse(head));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->thread, c.thread);
        if (!c.thread) {
            EXPECT_TRUE(r->frames.empty());
        }
        EXPECT_EQ(r->date, DistantPast);
    }
    // These give no report at all, as opposed to a report with gaps: a body that is an array, a
    // file that ends after the header without a line feed, and a file that does not exist.
    EXPECT_FALSE(CrashReport::parse(dir.write("array.ips", head + "\n[1]"), nlohmann::json::parse(head)).has_value());
    EXPECT_FALSE(CrashReport::parse(dir.write("nolf.ips", head), nlohmann::json::parse(head)).has_value());
    EXPECT_FALSE(CrashReport::parse(dir.path() / "missing.ips", nlohmann::json::parse(head)).has_value());
}

TEST(CrashReport, HeadersMatchTargetsByNameAndIdentifier)
{
    LogTarget app;
    app.kind = LogTarget::Kind::App;
    app.name = "Demo";
    app.bundleID = "com.example.app";
    using J = nlohmann::json;
    // An identifier matches when it extends the bundle ID at a dot: `com.example.app.agent`
    // belongs to `com.example.app`, while `com.example.application` merely starts with the same
    // letters.
    EXPECT_TRUE(CrashReport::headerMatches(J { { "bundleID", "com.example.app.agent" }, { "name", "x" } }, app));
    EXPECT_FALSE(CrashReport::headerMatches(J { { "bundleID", "com.example.application" }, { "name", "x" } }, app));
    // `app_name` is enough on its own, since `name` is that of a helper here.
    EXPECT_TRUE(CrashReport::headerMatches(J { { "app_name", "Demo" }, { "name", "demo-helper" } }, app));
    LogTarget t = tool("cargo");
    t.processNames = { "rustc" };
    EXPECT_TRUE(CrashReport::headerMatches(J { { "name", "rustc" } }, t));
    // A name that is not a string counts as no match instead of throwing. The system target does
    // not match even a well-formed header.
    EXPECT_FALSE(CrashReport::headerMatches(J { { "name", 5 } }, t));
    EXPECT_FALSE(CrashReport::headerMatches(J { { "name", "Demo" } }, LogTarget::system()));
}

TEST(CrashReport, ScanKeepsRecentMatchingReportsNewestFirst)
{
    TempDir dir;
    const auto reports = dir.path() / "reports";
    fs::create_directories(reports);
    fs::copy_file(Fixtures / "demo-tool-2026-12-02.ips", reports / "a.ips");
    age(reports / "a.ips", 1);
    // Thirty reports aged 2 to 4.9 days, which together with a.ips makes 31 for a limit of 25. The
    // timestamps cycle through 10 to 18 November, so file age and crash date give different
    // orders: r0 is the newest of these files, but r8 has the later crash. Dates repeat, as in r0
    // and r9, so the order check below allows equal neighbours.
    for (int i = 0; i < 30; ++i) {
        const auto f = dir.write("reports/r" + std::to_string(i) + ".ips",
            R"({"name":"demo-tool","timestamp":"2026-11-)" + std::to_string(10 + i % 9) + R"( 10:00:00Z"})" "\n{}");
        age(f, 2 + i * 0.1);
    }
    age(dir.write("reports/old.ips", "{\"name\":\"demo-tool\"}\n{}"), 31);
    // Fresh files that each differ from the others in one way: a header line of over 5000
    // characters, no line feed after the header, another process name, another extension. None of
    // them may take the front place from a.ips.
    age(dir.write("reports/long.ips", "{\"name\":\"demo-tool\",\"pad\":\"" + std::string(5000, 'x') + "\"}\n{}"), 0);
    age(dir.write("reports/nolf.ips", "{\"name\":\"demo-tool\"}"), 0);
    age(dir.write("reports/other.ips", "{\"name\":\"other\"}\n{}"), 0);
    age(dir.write("reports/x.txt", "{\"name\":\"demo-tool\"}\n{}"), 0);

    auto found = CrashReport::scan(tool("demo-tool"), 25, 30, onlyFolders(reports));
    ASSERT_EQ(found.size(), 25u);
    EXPECT_EQ(found.front().url, (reports / "a.ips").string()); // 2026-12-02, the newest crash
    for (size_t i = 1; i < found.size(); ++i)
        EXPECT_GE(found[i - 1].date, found[i].date);
    for (const auto& r : found)
        EXPECT_EQ(r.url.find("old.ips"), std::string::npos);

    // A project of the same name gets nothing from the same folder, so the kind of target counts
    // as well as its name.
    LogTarget project;
    project.kind = LogTarget::Kind::Project;
    project.name = "demo-tool";
    EXPECT_TRUE(CrashReport::scan(project, 25, 30, onlyFolders(reports)).empty());
}

TEST(CrashReport, LinuxCrashFilesAndCoreDumps)
{
    auto report = CrashReport::parseCrashFile(Fixtures / "demo.crash");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->process, "demo-tool");
    EXPECT_EQ(report->version, "1.4-2");
    EXPECT_EQ(report->exception, "SIGSEGV (11)");
    EXPECT_EQ(report->reasons, (std::vector<std::string> { "demo-tool crashed with SIGSEGV in parse_header()" }));
    EXPECT_EQ(report->pid, 3131);
    ASSERT_EQ(report->frames.size(), 3u);
    EXPECT_EQ(report->frames[0], (CrashReport::Frame { "demo-tool", "parse_header", false }));
    EXPECT_TRUE(report->frames[2].isSystem);
    EXPECT_EQ(report->crashedInText(), "in parse_header");
    EXPECT_FALSE(report->thread); // the report does not say which thread crashed
    EXPECT_NE(report->date, DistantPast);

    std::ifstream in(Fixtures / "coredump-record.json");
    const auto record = nlohmann::json::parse(in);
    auto dump = CrashReport::fromCoredump(record);
    ASSERT_TRUE(dump.has_value());
    EXPECT_EQ(dump->process, "demo-tool");
    EXPECT_EQ(dump->pid, 5151);
    EXPECT_EQ(dump->date, 1764580000000000);
    EXPECT_EQ(dump->exception, "SIGABRT (6)");
    EXPECT_EQ(dump->version, "1.4-2");
    EXPECT_EQ(dump->thread, "Thread 5152");
    ASSERT_EQ(dump->frames.size(), 4u); // the crashed thread only
    EXPECT_EQ(dump->frames[0], (CrashReport::Frame { "libc.so.6", "__pthread_kill_implementation", true }));
    EXPECT_EQ(dump->frames[2], (CrashReport::Frame { "demo-tool", "0x1189", false }));
    // The first frame outside the system libraries has an address (0x1189) but no symbol, and the
    // text then names the image instead.
    EXPECT_EQ(dump->crashedInText(), "in demo-tool");
    EXPECT_EQ(dump->url, "coredump:s=abc;i=1");

    // A shorter record with other keys: the process name comes from the last part of `exe`, and
    // signal number 11 is turned into its name. A record holding only a pid is not enough for a
    // report.
    auto shortForm = CrashReport::fromCoredump(
        nlohmann::json { { "time", 1764580000000000 }, { "pid", 77 }, { "sig", 11 }, { "exe", "/usr/bin/demo-tool" } });
    ASSERT_TRUE(shortForm.has_value());
    EXPECT_EQ(shortForm->exception, "SIGSEGV (11)");
    EXPECT_EQ(shortForm->process, "demo-tool");
    EXPECT_FALSE(CrashReport::fromCoredump(nlohmann::json { { "pid", 1 } }).has_value());

    // Garbage never fails the scan as a whole.
    TempDir dir;
    // The length is passed along because the first byte is zero: read as a C string, this would be
    // empty. `sizeof` also counts the closing zero, hence the minus one.
    static constexpr char garbage[] = "\0\1\2 not a report";
    age(dir.write("crash/bad.crash", std::string(garbage, sizeof garbage - 1)), 0);
    fs::copy_file(Fixtures / "demo.crash", dir.path() / "crash" / "good.crash");
    age(dir.path() / "crash" / "good.crash", 0);
    // The report folder does not exist, and that too must leave the results from the crash folder
    // intact.
    auto found = CrashReport::scan(tool("demo-tool"), 25, 30, onlyFolders(dir.path() / "none", dir.path() / "crash"));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, 3131);
}

namespace {

// A core dump record as systemd-coredump writes it, in the journal's export format.
std::string coredumpExport(LogTime when, int pid, const std::string& comm)
{
    // The empty line at the end closes the entry, so several of these can be appended to one text.
    // `when` is written both as the journal's own time and as the time of the crash. `comm` must
    // hold no line feed, as this is the text form of a field.
    return "__REALTIME_TIMESTAMP=" + std::to_string(when)
        + "\n__MONOTONIC_TIMESTAMP=1\n_BOOT_ID=0123456789abcdef0123456789abcdef\n"
          "MESSAGE_ID=fc2e22bc6ee647b6b90729ab34a250b1\nPRIORITY=2\nCOREDUMP_PID="
        + std::to_string(pid) + "\nCOREDUMP_COMM=" + comm + "\nCOREDUMP_EXE=/usr/bin/" + comm
        + "\nCOREDUMP_SIGNAL=11\nCOREDUMP_SIGNAL_NAME=SIGSEGV\nCOREDUMP_TIMESTAMP=" + std::to_string(when)
        + "\nMESSAGE=Process " + std::to_string(pid) + " (" + comm + ") dumped core.\n\n";
}

// Crash sources that read only the core dump records of a journal file made from `exportText`.
std::optional<CrashSources> coredumpJournal(const TempDir& dir, const std::string& exportText)
{
    const char* remote = "/lib/systemd/systemd-journal-remote";
    if (::access(remote, X_OK) != 0)
        return std::nullopt;
    const auto exportFile = dir.write("coredump.export", exportText);
    const auto journal = dir.path() / "coredump.journal";
    const std::string command = std::string(remote) + " --output=" + journal.string() + " " + exportFile.string()
        + " >/dev/null 2>&1";
    // A tool that is there but fails is recorded as a failure before the caller skips; gtest
    // reports a test with a failure as failed even when it is also skipped. The fatal macros
    // cannot be used here, since they need a function that returns void.
    if (std::system(command.c_str()) != 0) {
        ADD_FAILURE() << "systemd-journal-remote could not make the journal file";
        return std::nullopt;
    }
    CrashSources sources = onlyFolders(dir.path() / "none");
    sources.readCoredumps = true;
    // A path that cannot be run leaves the journal file as the one place the records can come
    // from.
    sources.coredumpctl = "/nonexistent";
    sources.journalSource = { "--file=" + journal.string() };
    return sources;
}

} // namespace

TEST(CrashReport, CoreDumpsRecordedInAJournal)
{
    TempDir dir;
    const auto sources = coredumpJournal(dir, coredumpExport(logNow() - 3600 * MicrosPerSecond, 6161, "demo-tool"));
    if (!sources)
        GTEST_SKIP() << "systemd-journal-remote is not installed";
    auto found = CrashReport::scan(tool("demo-tool"), 25, 30, *sources);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, 6161);
    EXPECT_EQ(found[0].exception, "SIGSEGV (11)");
    EXPECT_TRUE(CrashReport::scan(tool("other"), 25, 30, *sources).empty());
}

TEST(CrashReport, ACrashLoopElsewhereLeavesTheLatestCrashesListed)
{
    // Another program that crashed more often than the records read, all before the
    // target's own crash: the target's crash is the newest and must be among them.
    TempDir dir;
    // The 600 crashes lie one second apart and start two hours ago, so the last is about 6601
    // seconds old and the target's, at 60 seconds, is newer than all of them. The last crash of
    // the loop has pid 20000 + 599 = 20599, which must lead the loop's own list of 25.
    const LogTime start = logNow() - 7200 * MicrosPerSecond;
    std::string exportText;
    for (int i = 0; i < 600; ++i)
        exportText += coredumpExport(start + i * MicrosPerSecond, 20000 + i, "crashloop");
    exportText += coredumpExport(logNow() - 60 * MicrosPerSecond, 7171, "demo-tool");
    const auto sources = coredumpJournal(dir, exportText);
    if (!sources)
        GTEST_SKIP() << "systemd-journal-remote is not installed";
    auto found = CrashReport::scan(tool("demo-tool"), 25, 30, *sources);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, 7171);
    // And the loop's own list holds its latest crashes.
    auto loop = CrashReport::scan(tool("crashloop"), 25, 30, *sources);
    ASSERT_EQ(loop.size(), 25u);
    EXPECT_EQ(loop.front().pid, 20599);
}

TEST(CrashReport, APipeNamedLikeAReportIsPassedOverWithoutWaiting)
{
    // Anyone may plant a FIFO in a world-writable crash folder; opening it for
    // reading would wait for a writer that never comes.
    TempDir dir;
    fs::create_directories(dir.path() / "crash");
    fs::create_directories(dir.path() / "reports");
    const std::vector<fs::path> pipes { dir.path() / "crash" / "planted.crash", dir.path() / "reports" / "planted.ips" };
    for (const auto& pipe : pipes)
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
    // A good report beside the pipe shows that the scan carries on within the same folder.
    fs::copy_file(Fixtures / "demo.crash", dir.path() / "crash" / "good.crash");
    age(dir.path() / "crash" / "good.crash", 0);

    auto scan = std::async(std::launch::async, [&] {
        return CrashReport::scan(tool("demo-tool"), 25, 30, onlyFolders(dir.path() / "reports", dir.path() / "crash"));
    });
    // The future of std::async waits in its destructor for the thread to end, so leaving the test
    // with the scan still blocked would hang. Opening a pipe for writing lets a reader stuck in
    // its own open go on, and the close then gives it end of file. With O_NONBLOCK the open fails
    // at once on a pipe that nobody is reading.
    if (scan.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        // Free the stuck reader, so the test ends with its failure instead of hanging.
        for (const auto& pipe : pipes)
            ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
        FAIL() << "the scan waited on a pipe";
    }
    const auto found = scan.get();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, 3131);
}
