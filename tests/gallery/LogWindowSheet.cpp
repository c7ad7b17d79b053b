/*
 * Registers gallery sheets that show the log viewer in one state each: live, stopped, filtered,
 * failed, empty or listing crashes. The sessions read from shell scripts that take the place of
 * journalctl, and from log files and crash reports written into one temporary folder. A WindowSpec
 * describes a sheet, and windowSheet turns it into two callbacks: the first builds the session and
 * viewer, the second pumps events until the session is ready, then applies the sheet's last step.
 * The save options sheet goes round this path, as it needs no session.
 */
#include "base/MainThread.h"
#include "logs/LogSession.h"

#include "GallerySheet.h"

#include "ui/logs/LogList.h"
#include "ui/logs/LogViewer.h"
#include "ui/logs/SaveAccessory.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <fstream>
#include <sys/stat.h>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

QTemporaryDir& scratch()
{
    // Created on first use and removed when the program ends. All sheets share it, so the names
    // passed to scratchPath and tool must differ between sheets, or one sheet overwrites another's
    // files.
    static QTemporaryDir dir;
    return dir;
}

std::filesystem::path scratchPath(const std::string& name) { return std::filesystem::path(scratch().path().toStdString()) / name; }

// Builds one entry in the shape of journalctl's JSON output, where numbers are strings too. The
// texts go in unescaped, so a message or name must hold no double quote, backslash or line break.
std::string jsonLine(const std::string& message, int priority, LogTime date, int pid, const std::string& comm,
    const std::string& identifier = {})
{
    std::string line = "{\"__REALTIME_TIMESTAMP\":\"" + std::to_string(date) + "\",\"PRIORITY\":\"" + std::to_string(priority)
        + "\",\"_PID\":\"" + std::to_string(pid) + "\",\"_COMM\":\"" + comm + "\",\"MESSAGE\":\"" + message + "\"";
    // An empty identifier leaves the field out altogether, as an entry without one would, instead
    // of writing an empty value.
    if (!identifier.empty())
        line += ",\"SYSLOG_IDENTIFIER\":\"" + identifier + "\"";
    return line + "}";
}

// A journalctl stand-in that prints the lines; `live` keeps the stream open.
std::string tool(const std::string& name, const std::vector<std::string>& lines, const std::string& then = "exit 0", bool live = false)
{
    // The lines go into a data file of their own, so the script only has to print that file and no
    // message needs quoting for the shell.
    const auto data = scratchPath(name + ".jsonl");
    // The stream is a temporary that closes at the end of the statement, so the data is on disk
    // before any script can read it. The script below is written the same way.
    std::ofstream(data) << [&] {
        std::string text;
        for (const auto& line : lines)
            text += line + "\n";
        return text;
    }();
    std::string script = "#!/bin/sh\n";
    // A call with --follow prints nothing and stays open for ten minutes, while a call without it
    // falls through to the lines. The exec replaces the shell, so ending the process ends the
    // sleep with it.
    if (live)
        script += "case \"$*\" in *--follow*) exec sleep 600;; esac\n";
    script += "cat '" + data.string() + "'\n" + then + "\n";
    const auto path = scratchPath(name);
    std::ofstream(path) << script;
    ::chmod(path.c_str(), 0755);
    return path.string();
}

// Makes `count` lines, oldest first and 17 seconds apart, the last one 17 seconds before `now`.
// With a count of 60 the first is 1020 seconds old, and six heartbeat runs bring the total to 78
// lines.
std::vector<std::string> serverLines(LogTime now, int count)
{
    const char* messages[] = {
        "GET /api/projects 200 in 14ms",
        "Compiled successfully in 812 ms (1,204 modules)",
        "Connection to database pool re-established after timeout",
        "warning: deprecated option --legacy-peer-deps is ignored",
        "POST /api/session 500 Internal Server Error: connect ECONNREFUSED 127.0.0.1:5432",
        "cache hit ratio=0.93 size=1200 evictions=4",
        "worker 3 exited with code 137 (out of memory); restarting",
    };
    const int priorities[] = { 6, 6, 5, 4, 3, 7, 2 };
    const char* processes[] = { "node", "node", "postgres", "npm", "node", "redis-server", "node" };
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        // Mixes the seven messages in a fixed order, the same on each run: i = 0, 1, 2, 3 gives k
        // = 0, 5, 3, 2. The three arrays are read with the same k, so their entries must stay
        // aligned.
        const int k = (i * 5 + i / 3) % 7;
        lines.push_back(jsonLine(messages[k], priorities[k], now - fromSeconds((count - i) * 17.0), 4100 + k % 3, processes[k],
            k == 2 ? "db.pool" : (k == 5 ? "cache" : "")));
        // Each eleventh line is followed by three equal heartbeats, 0, 1 and 2 seconds after it.
        // They end well before the next line, so they stay together as the run that
        // log-expanded-run opens.
        if (i % 11 == 0)
            for (int r = 0; r < 3; ++r)
                lines.push_back(jsonLine("heartbeat ok", 6, now - fromSeconds((count - i) * 17.0 - r), 4100, "node"));
    }
    return lines;
}

LogSessionEnvironment environmentFor(const std::string& journalctl, const std::string& folder = "none")
{
    LogSessionEnvironment env;
    env.journalctl = journalctl;
    env.journalInProcess = false; // the stand-in tool is the journal here
    // Neither the default folder "none" nor "reports" is created by any sheet here, so a session
    // finds log files or crash reports only where a sheet names a folder it has filled.
    env.fileRoots = { { scratchPath(folder) } };
    env.crashSources = { { scratchPath("reports") }, {}, false, "/nonexistent", "/nonexistent", {} };
    env.corePattern.clear(); // the machine's own crash handling says nothing here
    return env;
}

LogTarget projectTarget()
{
    LogTarget target;
    target.kind = LogTarget::Kind::Project;
    target.name = "storefront-web";
    target.projectPath = "/home/dev/code/storefront-web";
    // The same three process ids that serverLines gives its entries, 4100 + k % 3.
    target.pids = { 4100, 4101, 4102 };
    return target;
}

LogTarget appTarget()
{
    LogTarget target;
    target.kind = LogTarget::Kind::App;
    target.name = "Demo";
    target.bundleID = "org.example.Demo";
    target.pids = { 4100, 4101 };
    return target;
}

// Runs the program's own main queue and Qt's events in turn, since a session's progress may wait
// in either. It gives up after 8 seconds without telling the caller, so a sheet whose condition
// never holds is still shown, in whatever state it reached.
void pumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 8000) {
        RunLoop::main().runPending();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

LogViewer* viewerIn(QWidget* sheet) { return sheet->findChild<LogViewer*>(); }

// The sheets fill this by position, so the order of the fields matters. An empty `before` or
// `after` is skipped, but `ready` is called without a check: passing {} for it would replace the
// default with an empty function that throws when called. Sheets that set a later field therefore
// spell the test out.
struct WindowSpec {
    QString name;
    std::function<std::shared_ptr<LogSession>()> session;
    std::function<void(LogViewer*)> before = {}; // before the first showing
    std::function<bool(LogSession&)> ready = [](LogSession& s) { return s.phase().kind == LogPhase::Kind::Done; };
    std::function<void(LogViewer*)> after = {};
    QSize size { 1000, 760 };
};

// Both callbacks hold a copy of the spec, because they run long after this call has returned.
GallerySheet windowSheet(WindowSpec spec)
{
    return GallerySheet {
        spec.name,
        [spec](Appearance) -> QWidget* {
            // Work posted from other threads is queued on the application object, so it runs
            // during pumpUntil's event passes. It is set before the session exists, so that
            // nothing the session posts comes too early.
            setMainThreadPoster([](std::function<void()> work) { QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection); });
            auto sheet = new QWidget;
            auto layout = new QVBoxLayout(sheet);
            layout->setContentsMargins(0, 0, 0, 0);
            LogViewerContext context;
            context.showToast = [](const std::string&) {};
            auto viewer = new LogViewer(spec.session(), context, sheet);
            if (spec.before)
                spec.before(viewer);
            layout->addWidget(viewer);
            sheet->resize(spec.size);
            sheet->setFixedSize(spec.size);
            return sheet;
        },
        [spec](QWidget* sheet) {
            LogViewer* viewer = viewerIn(sheet);
            // The first sync and event pass let the viewer catch up with the finished read, so
            // `after` acts on rows that are there. The second pair brings what `after` changed
            // into view before the sheet is captured.
            pumpUntil([&] { return spec.ready(*viewer->session()); });
            viewer->syncNow();
            QApplication::processEvents();
            if (spec.after)
                spec.after(viewer);
            viewer->syncNow();
            QApplication::processEvents();
        },
    };
}

// Read once at startup, so the made-up entries of all sheets are dated from the same moment.
const LogTime Now = logNow();

const GallerySheetRegistration liveRead(windowSheet({
    "log-live-read",
    [] {
        // The plain read returns the 60 server lines and the follow call then stays silent. The
        // sheet waits for rows as well as the live phase, as the phase alone would also hold with
        // an empty list.
        auto s = LogSession::make(projectTarget(), environmentFor(tool("live", serverLines(Now, 60), "exit 0", true), "project"));
        s->selectRange(LogRange::Live);
        return s;
    },
    {},
    [](LogSession& s) { return s.phase().kind == LogPhase::Kind::Live && !s.rows().empty(); },
}));

const GallerySheetRegistration stoppedWithDrops(windowSheet({
    "log-stopped-with-drops",
    [] {
        // 8600 lines, 0.3 seconds apart, run from 3000 to about 420 seconds before Now, so all lie
        // within the last hour. Each 97th is an error, which makes 89 of them. The tool prints
        // everything, then writes to stderr and exits with 1.
        std::vector<std::string> lines;
        for (int i = 0; i < 8600; ++i)
            lines.push_back(jsonLine(i % 97 == 0 ? "request failed: upstream timed out after 30000 ms" : "served /static/chunk-" + std::to_string(i) + ".js in 2ms",
                i % 97 == 0 ? 3 : 6, Now - fromSeconds(3000 - i * 0.3), 4100, "node"));
        auto s = LogSession::make(appTarget(), environmentFor(tool("stopped", lines, "echo 'journalctl: read error' >&2; exit 1")));
        s->selectRange(LogRange::Hour);
        return s;
    },
}));

const GallerySheetRegistration filtered(windowSheet({
    "log-filtered-with-tokens",
    [] { return LogSession::make(projectTarget(), environmentFor(tool("filtered", serverLines(Now, 80)), "project")); },
    {},
    [](LogSession& s) { return s.phase().kind == LogPhase::Kind::Done; },
    [](LogViewer* viewer) {
        // One filter object is edited and set three times with no event pass between, so tokens go
        // and come back before the viewer is synced. The last one keeps postgres, "re-established"
        // and the hidden cache, which fits the message with k = 2.
        LogFilter filter;
        filter.search = "timeout";
        filter.process = "postgres";
        filter.hiddenSubsystems = { "NetworkManager", "cache" };
        viewer->session()->setFilter(filter);
        filter.hiddenSubsystems = { "cache" };
        filter.process.reset();
        viewer->session()->setFilter(filter);
        filter.process = "postgres";
        filter.search = "re-established";
        viewer->session()->setFilter(filter);
    },
}));

const GallerySheetRegistration expanded(windowSheet({
    "log-expanded-run",
    [] { return LogSession::make(appTarget(), environmentFor(tool("expanded", serverLines(Now, 40)))); },
    {},
    [](LogSession& s) { return s.phase().kind == LogPhase::Kind::Done; },
    [](LogViewer* viewer) {
        const auto& rows = viewer->session()->rows();
        // Opens the first run of three or more and stops at once, so the loop doesn't go on over
        // the rows after the toggle.
        for (const auto& row : rows)
            if (row.count() >= 3) {
                viewer->list()->toggle(row.id);
                break;
            }
    },
}));

const GallerySheetRegistration followedFile(windowSheet({
    "log-followed-file",
    [] {
        std::string text;
        // Seconds are padded to two digits and each 13th line is an error: i = 65 gives 14:01:05,
        // ERROR, and 455 % 90 = 5 ms.
        for (int i = 0; i < 120; ++i)
            text += "2026-12-12T14:0" + std::to_string(i / 60) + ":" + (i % 60 < 10 ? "0" : "") + std::to_string(i % 60)
                + ".120Z " + (i % 13 == 0 ? "ERROR" : "INFO") + " [web] request " + std::to_string(i) + " handled in "
                + std::to_string(i * 7 % 90) + " ms\n";
        std::filesystem::create_directories(scratchPath("project/logs"));
        std::ofstream(scratchPath("project/logs/dev-server.log")) << text;
        // With dev-server.log these make six files, the number the ready test waits for.
        for (const char* name : { "worker.log", "queue-consumer.log", "webpack-build-output.log", "cron.out", "mailer.err" })
            std::ofstream(scratchPath(std::string("project/logs/") + name)) << "INFO started\n";
        LogTarget target = projectTarget();
        target.projectPath = scratchPath("project").string();
        // The journal is empty here, so the rows come from the selected file alone.
        auto s = LogSession::make(target, environmentFor(tool("file", {}), "project"));
        s->selectSource(LogSource::fromFile(scratchPath("project/logs/dev-server.log")));
        return s;
    },
    {},
    [](LogSession& s) { return !s.rows().empty() && s.files().size() >= 6; },
}));

// No crash collector: the kernel writes a plain core file, and one lies in the project's folder.
const GallerySheetRegistration noCrashReports(windowSheet({
    "log-no-crash-reports",
    [] {
        std::filesystem::create_directories(scratchPath("crashless-project"));
        std::ofstream(scratchPath("crashless-project/core")) << "ELF";
        std::ofstream(scratchPath("core_pattern")) << "core\n";
        LogTarget target = projectTarget();
        target.projectPath = scratchPath("crashless-project").string();
        auto env = environmentFor(tool("crashless", serverLines(Now, 20)), "project");
        // Puts back the setting that environmentFor cleared, pointing at a file written above
        // instead of the machine's own.
        env.corePattern = scratchPath("core_pattern");
        return LogSession::make(target, env);
    },
    {},
    [](LogSession& s) { return s.phase().kind == LogPhase::Kind::Done && s.crashNote().has_value(); },
    {},
    { 900, 600 },
}));

const GallerySheetRegistration emptyFailed(windowSheet({
    "log-empty-failed",
    [] { return LogSession::make(appTarget(), environmentFor(scratchPath("no-such-journalctl").string())); },
    {},
    [](LogSession& s) { return s.phase().kind == LogPhase::Kind::Failed; },
    {},
    { 900, 600 },
}));

const GallerySheetRegistration emptyReading(windowSheet({
    "log-empty-reading",
    [] {
        // Prints nothing and then sleeps far longer than the 8 seconds of pumpUntil, which holds
        // the session in its loading phase.
        auto s = LogSession::make(appTarget(), environmentFor(tool("slow", {}, "exec sleep 600")));
        s->selectRange(LogRange::Hour);
        return s;
    },
    {},
    [](LogSession& s) { return s.phase().kind == LogPhase::Kind::Loading; },
    {},
    { 900, 600 },
}));

const GallerySheetRegistration emptyNothing(windowSheet({
    "log-empty-nothing-logged",
    [] { return LogSession::make(projectTarget(), environmentFor(tool("nothing", {}), "project")); },
    {},
    [](LogSession& s) { return s.phase().kind == LogPhase::Kind::Done && !s.files().empty(); },
    {},
    { 900, 600 },
}));

const GallerySheetRegistration emptyFiltered(windowSheet({
    "log-empty-nothing-matches",
    [] { return LogSession::make(appTarget(), environmentFor(tool("matches", serverLines(Now, 20)))); },
    {},
    [](LogSession& s) { return s.phase().kind == LogPhase::Kind::Done; },
    [](LogViewer* viewer) {
        LogFilter filter;
        // None of the texts in serverLines contains this, so entries are read but none is left to
        // show.
        filter.search = "segfault in renderer";
        viewer->session()->setFilter(filter);
    },
    { 900, 600 },
}));

const GallerySheetRegistration emptyWaiting(windowSheet({
    "log-empty-live-waiting",
    [] {
        auto s = LogSession::make(LogTarget::system(), environmentFor(tool("waiting", {}, "exit 0", true)));
        s->selectRange(LogRange::Live);
        return s;
    },
    {},
    [](LogSession& s) { return s.phase().kind == LogPhase::Kind::Live; },
    {},
    { 900, 600 },
}));

// Crash reports: copies of the fixture reports, one kind three times and another once.
std::shared_ptr<LogSession> crashSession(bool several)
{
    const std::filesystem::path fixtures = std::filesystem::path(TARNEL_FIXTURES_DIR) / "logs" / "crashes";
    // Each variant has its own folder, so the reports of one sheet don't add to the count of the
    // other.
    const auto folder = scratchPath(several ? "reports-several" : "reports-one");
    std::filesystem::create_directories(folder);
    std::ifstream in(fixtures / "Demo-2026-12-01-101530.ips");
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int i = 0; i < (several ? 3 : 1); ++i)
        std::ofstream(folder / ("Demo-" + std::to_string(i) + ".ips")) << report;
    if (several) {
        std::string other = report;
        // Changes the first mention of the exception, 14 characters long, so the fourth report is
        // of another kind. If the fixture lacks that text, the report stays equal to the other
        // three.
        const auto at = other.find("EXC_BAD_ACCESS");
        if (at != std::string::npos)
            other.replace(at, 14, "EXC_CRASH");
        std::ofstream(folder / "Demo-other.ips") << other;
    }
    auto env = environmentFor(tool("crashes", {}));
    env.crashSources = { { folder }, {}, false, "/nonexistent", "/nonexistent", {} };
    env.corePattern.clear(); // the machine's own crash handling says nothing here
    auto s = LogSession::make(appTarget(), env);
    return s;
}

const GallerySheetRegistration crashOne(windowSheet({
    "log-crash-list-open",
    [] { return crashSession(false); },
    {},
    [](LogSession& s) { return !s.crashes().empty() && s.phase().kind == LogPhase::Kind::Done; },
    [](LogViewer* viewer) { viewer->session()->selectSource(LogSource::crashes()); },
}));

const GallerySheetRegistration crashSeveral(windowSheet({
    "log-crash-list-groups",
    [] { return crashSession(true); },
    {},
    [](LogSession& s) { return s.crashes().size() >= 4 && s.phase().kind == LogPhase::Kind::Done; },
    [](LogViewer* viewer) { viewer->session()->selectSource(LogSource::crashes()); },
}));

const GallerySheetRegistration saveOptions(GallerySheet {
    "log-save-options",
    [](Appearance) -> QWidget* {
        auto sheet = new QWidget;
        auto layout = new QVBoxLayout(sheet);
        layout->addWidget(caption(QStringLiteral("Save options, filter active")));
        layout->addWidget(new SaveAccessory(1204, 8000, true));
        layout->addWidget(caption(QStringLiteral("Save options, nothing hidden")));
        // Equal counts stand for a log with nothing hidden, where the card above has 1204 of 8000.
        layout->addWidget(new SaveAccessory(250, 250, false));
        sheet->resize(420, 220);
        return sheet;
    },
});

} // namespace
