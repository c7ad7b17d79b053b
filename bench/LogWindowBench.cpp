// The log window at its caps: a million journal entries read into a session (8,000
// kept), then the main thread's time per filter change (a search, a level chip) and
// per scrolled frame, and the memory the session and window hold; in the same run,
// `lnav -n -c ':filter-in WORD'` over the same file (wall time, peak RSS).
#include "base/MainThread.h"
#include "logs/LogSession.h"

#include "ui/logs/LogList.h"
#include "ui/logs/LogOverview.h"
#include "ui/logs/LogViewer.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace tarnel;

namespace {

constexpr size_t Lines = 1'000'000;
// Set back from the program's start by the 500 seconds that the entries span, so the last one
// falls just before it.
const LogTime Start = logNow() - static_cast<LogTime>(Lines) * 500;
// Shared by the messages, the session's search and lnav's filter, so that both programs look for
// the same text.
constexpr const char* Word = "timeout";

// The second field of statm is the resident size in pages, turned into KiB here.
long currentRssKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// The journal file, in journalctl's JSON form, and a stand-in tool that prints it.
struct Corpus {
    std::filesystem::path folder, file, tool;

    Corpus()
    {
        char pattern[] = "/tmp/tarnel-logwindow-XXXXXX";
        folder = ::mkdtemp(pattern);
        file = folder / "journal.json";
        std::ofstream out(file, std::ios::binary);
        for (size_t i = 0; i < Lines; ++i) {
            // Earlier tests win: entry 1940 divides by both 20 and 97 and gets 3.
            const int priority = i % 20 == 0 ? 3 : i % 97 == 0 ? 2 : i % 3 == 0 ? 5 : 6;
            // One entry in 13 contains the word, 76,924 of the million. As 13 shares no factor
            // with 20, the word falls on errors and on other levels alike: entry 260 has both,
            // entry 13 the word alone.
            const std::string message = i % 13 == 0 ? "upstream " + std::string(Word) + " after " + std::to_string(i % 900) + " ms on /api/items/" + std::to_string(i % 5000)
                                                    : "GET /api/items/" + std::to_string(i % 5000) + " 200 " + std::to_string(i % 250) + "ms cache=miss";
            // The messages have no quotes or backslashes, so they go into the JSON without
            // escaping.
            out << "{\"__REALTIME_TIMESTAMP\":\"" << Start + static_cast<LogTime>(i) * 500 << "\",\"PRIORITY\":\"" << priority
                << "\",\"_PID\":\"" << 4000 + i % 4 << "\",\"_COMM\":\"server\",\"_EXE\":\"/usr/bin/node\",\"_SYSTEMD_UNIT\":\"demo-dev.service\","
                << "\"SYSLOG_IDENTIFIER\":\"server\",\"MESSAGE\":\"" << message << "\"}\n";
        }
        out.close();
        tool = folder / "journalctl";
        // The temporary stream closes at the end of this statement, so the script is complete and
        // no longer open for writing when it is run.
        std::ofstream(tool) << "#!/bin/sh\nexec cat '" << file.string() << "'\n";
        ::chmod(tool.c_str(), 0755);
    }
    ~Corpus()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

Corpus& corpus()
{
    static Corpus c;
    return c;
}

// Members are destroyed in reverse order, so the viewer goes before this handle on the session it
// shows.
struct Window {
    std::shared_ptr<LogSession> session;
    std::unique_ptr<LogViewer> viewer;
    double rssMiB = 0;
};

Window& window()
{
    // Filled once, by whichever benchmark asks first and ahead of its timed loop. The later ones
    // share the window along with any filter left on it.
    static Window w = [] {
        Window made;
        Corpus& c = corpus();
        // Taken after corpus(), so that writing the file is not counted as memory of the window.
        const long before = currentRssKiB();
        LogSessionEnvironment env;
        env.journalctl = c.tool.string();
        env.journalInProcess = false;
        env.fileRoots = {};
        env.crashSources.readCoredumps = false;
        made.session = LogSession::make(LogTarget::forUnit("demo-dev.service"), env);
        made.session->setCustomRange(std::pair { Start, Start + static_cast<LogTime>(Lines) * 500 });
        LogViewerContext context;
        context.showToast = [](const std::string&) {};
        made.viewer = std::make_unique<LogViewer>(made.session, context);
        made.viewer->resize(1000, 760);
        made.viewer->show();
        // Drives the application's own loop and Qt's events together, so the viewer works while
        // entries arrive. It ends when the phase is Done or after ten minutes.
        RunLoop::main().runUntil(
            [&] {
                QApplication::processEvents();
                return made.session->phase().kind == LogPhase::Kind::Done;
            },
            std::chrono::minutes(10));
        // Brings the viewer up to date and lets it paint before the memory is read, so the figure
        // covers the filled window as well as the session.
        made.viewer->syncNow();
        QApplication::processEvents();
        made.rssMiB = static_cast<double>(currentRssKiB() - before) / 1024.0;
        return made;
    }();
    return w;
}

// Times one change together with the viewer's update. The flag given to the change alternates,
// starting with true.
template <typename Change>
void timeChanges(benchmark::State& state, Change change)
{
    Window& w = window();
    int flip = 0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        change(*w.session, w.viewer.get(), flip++ % 2 == 0);
        // Inside the timed span, so the result includes bringing the window up to date and not
        // just the session's filtering.
        w.viewer->syncNow();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.counters["kept"] = static_cast<double>(w.session->entries().size());
    state.counters["rows"] = static_cast<double>(w.session->rows().size());
    state.counters["window_rss_MiB"] = w.rssMiB;
}

void BM_FilterSearch(benchmark::State& state)
{
    timeChanges(state, [](LogSession& session, LogViewer*, bool on) {
        // Starts from the filter in force, so only the search text changes.
        LogFilter filter = session.filter();
        filter.search = on ? Word : "";
        session.setFilter(filter);
    });
}
// An even number of iterations ends on the empty search, so the shared window is left without one.
BENCHMARK(BM_FilterSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_FilterLevelChip(benchmark::State& state)
{
    // Goes through the overview's chip instead of setting the filter on the session, so handling
    // the click is timed too.
    timeChanges(state, [](LogSession&, LogViewer* viewer, bool) { viewer->overview()->clickChip(LogLevel::Error); });
}
BENCHMARK(BM_FilterLevelChip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_ScrolledFrame(benchmark::State& state)
{
    Window& w = window();
    // Clears whatever filter the earlier benchmarks left, so scrolling runs over the unfiltered
    // rows.
    w.session->setFilter(LogFilter {});
    w.viewer->syncNow();
    QListView* view = w.viewer->list()->view();
    QScrollBar* bar = view->verticalScrollBar();
    const int step = view->viewport()->height() / 3;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        // Moves up by a third of the viewport's height and jumps back to the end near the top.
        // With a step of 200, a value of 1000 goes to 800, 600, 400 and 200, then to the maximum.
        bar->setValue(bar->value() > step ? bar->value() - step : bar->maximum());
        // repaint() paints at once, whereas update() would queue the work and leave it outside the
        // timed span.
        view->viewport()->repaint();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.counters["rows"] = static_cast<double>(w.session->rows().size());
}
BENCHMARK(BM_ScrolledFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_LnavFilterIn(benchmark::State& state)
{
    const char* lnav = "/usr/bin/lnav";
    if (::access(lnav, X_OK) != 0) {
        state.SkipWithError("lnav is not installed (apt-get install lnav)");
        return;
    }
    Corpus& c = corpus();
    double peakMiB = 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output is thrown away, so no terminal or pipe slows lnav down.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string command = std::string(":filter-in ") + Word;
        // A home of its own inside the corpus folder keeps the user's lnav settings out of the run
        // and is deleted with the rest.
        const std::string home = (c.folder / "lnav-home").string();
        std::filesystem::create_directories(home);
        std::string homeVar = "HOME=" + home;
        // No shell is involved, so the filter command stays one argument despite its space. The
        // array holds bare pointers, so the strings must live until the spawn.
        char* argv[] = { const_cast<char*>(lnav), const_cast<char*>("-n"), const_cast<char*>("-c"), const_cast<char*>(command.c_str()),
            const_cast<char*>(c.file.c_str()), nullptr };
        char* envp[] = { homeVar.data(), const_cast<char*>("TERM=dumb"), nullptr };
        pid_t pid = 0;
        const auto begin = std::chrono::steady_clock::now();
        // posix_spawn returns the error number itself, so anything but 0 means that no child was
        // started.
        if (posix_spawn(&pid, lnav, &actions, nullptr, argv, envp) != 0) {
            state.SkipWithError("lnav could not start");
            return;
        }
        int status = 0;
        rusage usage {};
        // Tries again when a signal interrupts the wait. wait4 gives the usage of this one child,
        // so the peak is lnav's and not that of this process.
        while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) { }
        const auto end = std::chrono::steady_clock::now();
        posix_spawn_file_actions_destroy(&actions);
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    }
    state.counters["lnav_peak_rss_MiB"] = peakMiB;
}
BENCHMARK(BM_LnavFilterIn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    // Set before the QApplication is made, which chooses its platform then. A variable that exists
    // but is empty counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
