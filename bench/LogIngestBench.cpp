// Ingest of one million journal JSON lines: the whole road of a read (a child
// process writing the lines to our pipe, line splitting, parsing, the target's
// predicate, batching to the main thread, intake with the caps, rows and
// histogram), against `jq -c .` over the same file in the same run.
#include "base/MainThread.h"
#include "logs/LogSession.h"
#include "platform/LogCommand.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarnel;

namespace {

// TARNEL_INGEST_LINES changes the count, to see that memory does not follow it.
const size_t Lines = [] {
    // An unset variable, text that is no number, zero and negative counts all give one million.
    const char* text = std::getenv("TARNEL_INGEST_LINES");
    const long long n = text ? std::atoll(text) : 0;
    return n > 0 ? static_cast<size_t>(n) : size_t { 1'000'000 };
}();
constexpr LogTime Start = 1'700'000'000LL * MicrosPerSecond;

struct Corpus {
    std::filesystem::path folder;
    std::filesystem::path file;
    std::filesystem::path tool;
    uint64_t bytes = 0;

    Corpus()
    {
        char pattern[] = "/tmp/tarnel-ingest-XXXXXX";
        folder = ::mkdtemp(pattern);
        file = folder / "journal.json";
        // Lines shaped like `journalctl -o json` output of a chatty service: every
        // value a string, one in twenty an error or a fault.
        std::ofstream out(file, std::ios::binary);
        std::string line;
        for (size_t i = 0; i < Lines; ++i) {
            // The first match wins, so a line divisible by both 20 and 97 gets 3. A million lines
            // hold 50,000 of priority 3 and 9,794 of priority 2.
            const int priority = i % 20 == 0 ? 3 : i % 97 == 0 ? 2 : i % 3 == 0 ? 5 : 6;
            // Lines are 500 µs apart: a million of them span 500 seconds.
            const LogTime t = Start + static_cast<LogTime>(i) * 500;
            // The message contains escaped quotes, so a parser has to unescape it and cannot just
            // take the text up to the next quote.
            line = "{\"__CURSOR\":\"s=6f12b474350643af8bf3aed3a57b3cf6;i=" + std::to_string(i)
                + ";b=0123456789abcdef0123456789abcdef;m=1;t=60a2418202240;x=96b67768aad4e8f2\",\"__REALTIME_TIMESTAMP\":\""
                + std::to_string(t) + "\",\"__MONOTONIC_TIMESTAMP\":\"" + std::to_string(i)
                + "\",\"_BOOT_ID\":\"0123456789abcdef0123456789abcdef\",\"PRIORITY\":\"" + std::to_string(priority)
                + "\",\"_PID\":\"" + std::to_string(4000 + i % 4) + "\",\"_UID\":\"1000\",\"_GID\":\"1000\",\"_COMM\":\"server\","
                  "\"_EXE\":\"/usr/bin/node\",\"_CMDLINE\":\"node server.js --port 8080\",\"_SYSTEMD_UNIT\":\"demo-dev.service\","
                  "\"_SYSTEMD_CGROUP\":\"/system.slice/demo-dev.service\",\"SYSLOG_IDENTIFIER\":\"server\","
                  "\"_TRANSPORT\":\"stdout\",\"_HOSTNAME\":\"devbox\",\"MESSAGE\":\"GET /api/items/"
                + std::to_string(i % 5000) + " 200 " + std::to_string(i % 250) + "ms \\\"Mozilla/5.0\\\" cache=miss\"}\n";
            out << line;
            // Counts the newline too, so the sum is the size of the file.
            bytes += line.size();
        }
        // Closing flushes the last buffered lines before anything reads the file.
        out.close();
        tool = folder / "journalctl";
        std::ofstream script(tool);
        // The script ignores its arguments, so whatever options it is started with, the full file
        // comes out. With exec, cat replaces the shell and no extra process stands between it and
        // the pipe.
        script << "#!/bin/sh\nexec cat '" << file.string() << "'\n";
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        script.close();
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

// The highest resident size over the life of the process; it does not fall when memory is freed.
long peakRssKiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The resident size now. statm counts in pages, so 4096-byte pages make each one 4 KiB.
long currentRssKiB()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void BM_SessionIngest(benchmark::State& state)
{
    Corpus& c = corpus();
    // Read after the corpus is built, so writing the file does not count as growth.
    const long rssBefore = currentRssKiB();
    size_t kept = 0;
    int64_t counted = 0;
    for (auto _ : state) {
        LogSessionEnvironment env;
        env.journalctl = c.tool.string();
        // Together with the tool above, this sends the read through a child process and a pipe
        // instead of the in-process reader.
        env.journalInProcess = false;
        env.fileRoots = {};
        env.crashSources.readCoredumps = false;
        LogTarget unit = LogTarget::forUnit("demo-dev.service");
        auto session = LogSession::make(unit, env);
        // The end is one step past the last line, which is at Start + (Lines - 1) * 500.
        session->setCustomRange(std::pair { Start, Start + static_cast<LogTime>(Lines) * 500 });
        session->reload();
        RunLoop::main().runUntil([&] { return session->phase().kind != LogPhase::Kind::Loading; }, std::chrono::minutes(10));
        // The entries still held under the caps, while counts() below gives the total that the
        // rates are based on. Both are read here because the session goes away with the iteration.
        kept = session->entries().size();
        counted = session->counts().total();
        if (session->phase().kind != LogPhase::Kind::Done)
            state.SkipWithError("the read did not finish");
    }
    state.counters["lines"] = static_cast<double>(counted);
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(counted), benchmark::Counter::kIsRate);
    // Megabytes of 10^6 bytes, unlike the MiB of the memory counters.
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(c.bytes) / 1e6, benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = static_cast<double>(peakRssKiB()) / 1024.0;
    // The session is already destroyed here, so this is what the process still holds after the
    // read, not what the session needed while it was open.
    state.counters["rss_growth_MiB"] = static_cast<double>(currentRssKiB() - rssBefore) / 1024.0;
}
BENCHMARK(BM_SessionIngest)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JqCompact(benchmark::State& state)
{
    Corpus& c = corpus();
    const char* jq = "/usr/bin/jq";
    // Without jq the benchmark is reported as skipped with an error and the others still run.
    if (::access(jq, X_OK) != 0) {
        state.SkipWithError("jq is not installed (apt-get install jq)");
        return;
    }
    size_t lines = 0;
    for (auto _ : state) {
        LogCommand command;
        // Reset for each pass, so the counter holds the lines of one run of jq; -c prints each
        // object on one line.
        lines = 0;
        command.run(jq, { "-c", ".", c.file.string() }, LogCommand::Priority::UserInitiated,
            [&](std::string_view) { ++lines; });
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["lines_per_s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(c.bytes) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JqCompact)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
