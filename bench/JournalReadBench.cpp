// Reading a journal file in process: one unit's entries through a log session,
// and how soon a cancel ends a read, in the middle of a large file and while it
// waits for new entries (the goal: within 100 ms). bench/journal-vs-lnav.sh holds
// the whole read against journalctl and lnav on a million entries.
#include "base/MainThread.h"
#include "logs/LogSession.h"
#include "platform/JournalReader.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tarnel;
namespace fs = std::filesystem;

namespace {

// TARNEL_JOURNAL_ENTRIES changes the count.
const size_t Entries = [] {
    // An unset variable, text that is no number, zero and negative counts all end up as 200,000.
    const char* text = std::getenv("TARNEL_JOURNAL_ENTRIES");
    const long long n = text ? std::atoll(text) : 0;
    return n > 0 ? static_cast<size_t>(n) : size_t { 200'000 };
}();
constexpr int64_t Start = 1'700'000'000;

// The test journal, made by feeding entries to systemd-journal-remote and deleted with its folder
// when the program ends.
struct Corpus {
    fs::path folder;
    std::vector<std::string> files;

    Corpus()
    {
        // A writable array, since mkdtemp puts the chosen name over the X's.
        char pattern[] = "/tmp/tarnel-journal-XXXXXX";
        folder = ::mkdtemp(pattern);
        const std::string command = "/lib/systemd/systemd-journal-remote --output=" + (folder / "unit.journal").string()
            + " - >/dev/null 2>&1";
        FILE* remote = ::popen(command.c_str(), "w");
        if (!remote)
            return;
        for (size_t i = 0; i < Entries; ++i) {
            // The first match wins: entry 1940 divides by both 20 and 97 and gets 3, entry 97 gets
            // 2, entry 3 gets 5 and entry 1 gets 6.
            const int priority = i % 20 == 0 ? 3 : i % 97 == 0 ? 2 : i % 3 == 0 ? 5 : 6;
            // The journal export format: one field to a line, with an empty line closing the
            // entry. Entries lie 500 µs apart, so the default 200,000 span 100 seconds.
            std::fprintf(remote,
                "__REALTIME_TIMESTAMP=%lld\n__MONOTONIC_TIMESTAMP=%zu\n_BOOT_ID=0123456789abcdef0123456789abcdef\n"
                "PRIORITY=%d\n_PID=%zu\n_UID=1000\n_COMM=server\n_EXE=/usr/bin/node\n_SYSTEMD_UNIT=demo-dev.service\n"
                "SYSLOG_IDENTIFIER=server\nMESSAGE=GET /api/items/%zu 200 %zums cache=miss\n\n",
                static_cast<long long>(Start * 1'000'000 + static_cast<int64_t>(i) * 500), i + 1, priority, 4000 + i % 4,
                i % 5000, i % 250);
        }
        ::pclose(remote);
        // Listed after pclose has waited for the writer to exit, so the files are complete.
        for (const auto& entry : fs::directory_iterator(folder))
            files.push_back(entry.path().string());
    }
    ~Corpus()
    {
        // The error_code overload does not throw, which a destructor must not do.
        std::error_code error;
        fs::remove_all(folder, error);
    }
    JournalQuery query(bool follow) const
    {
        JournalQuery q;
        q.source = JournalSource::fromFiles(files);
        q.matchGroups = { { "_SYSTEMD_UNIT=demo-dev.service" } };
        q.follow = follow;
        return q;
    }
};

Corpus& corpus()
{
    // Built at the first call and shared by the benchmarks, which call this ahead of their timed
    // loops.
    static Corpus c;
    return c;
}

void BM_SessionReadsJournalFile(benchmark::State& state)
{
    Corpus& c = corpus();
    int64_t counted = 0;
    for (auto _ : state) {
        LogSessionEnvironment env;
        env.journal = JournalSource::fromFiles(c.files);
        env.fileRoots = {};
        env.crashSources.readCoredumps = false;
        auto session = LogSession::make(LogTarget::forUnit("demo-dev.service"), env);
        // An hour from the first entry has room for about 7.2 million entries at 500 µs; a larger
        // TARNEL_JOURNAL_ENTRIES would run past its end.
        session->setCustomRange(std::pair { Start * MicrosPerSecond, (Start + 3600) * MicrosPerSecond });
        session->reload();
        // Runs the main loop until the session leaves Loading. After ten minutes it gives up with
        // the phase still Loading, which the test below reports as an error.
        RunLoop::main().runUntil([&] { return session->phase().kind != LogPhase::Kind::Loading; }, std::chrono::minutes(10));
        counted = session->counts().total();
        if (session->phase().kind != LogPhase::Kind::Done)
            state.SkipWithError("the read did not finish");
    }
    // ru_maxrss is the peak of the whole process so far, in KiB on Linux, so writing the corpus
    // counts towards it too.
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["entries"] = static_cast<double>(counted);
    // A rate divides by the elapsed time. The count is that of one read, which fits because the
    // benchmark is fixed at one iteration.
    state.counters["entries_per_s"] = benchmark::Counter(static_cast<double>(counted), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_SessionReadsJournalFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The time from cancel() to the read's return; the goal is 100 ms.
void cancelLatency(benchmark::State& state, bool follow)
{
    Corpus& c = corpus();
    double worst = 0;
    for (auto _ : state) {
        JournalReader reader;
        std::atomic<size_t> seen { 0 };
        std::atomic<bool> caughtUp { false };
        // The worker uses these locals by reference, so it is joined before the iteration ends.
        std::thread worker([&] {
            reader.read(c.query(follow), [&](JournalRecord&) { seen.fetch_add(1, std::memory_order_relaxed); },
                [&](bool) { caughtUp.store(true); });
        });
        // A read well under way, or one that has read everything and waits.
        while (follow ? !caughtUp.load() : seen.load(std::memory_order_relaxed) < Entries / 4)
            std::this_thread::yield();
        // The clock runs from before cancel() until the thread has ended; the wait for the read to
        // get under way is left out.
        const auto before = std::chrono::steady_clock::now();
        reader.cancel();
        worker.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["worst_ms"] = worst * 1000;
}

void BM_CancelInTheMiddleOfARead(benchmark::State& state) { cancelLatency(state, false); }
void BM_CancelWhileWaitingForEntries(benchmark::State& state) { cancelLatency(state, true); }
// The count is fixed because the library would otherwise choose it from the short manual times,
// while each iteration also has to read a quarter of the entries first.
BENCHMARK(BM_CancelInTheMiddleOfARead)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CancelWhileWaitingForEntries)->Iterations(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
