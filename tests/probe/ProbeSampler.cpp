/*
 * Runs the live sampler for a bounded time and prints each snapshot to stdout as one line of JSON,
 * next to the lines the sampler itself writes through writeLine. runSample checks the arguments,
 * wires the timer, the frontmost-app lookup and the two output callbacks together, and then drives
 * the main run loop. The loop ends on the deadline, on a signal, or once enough output is out;
 * only then is the history flushed. The exit code is 0 with at least one snapshot, 1 with none and
 * 2 for bad arguments.
 */
#include "Probe.h"

#include "base/MainThread.h"
#include "model/Snapshot.h"
#include "sampling/ActivityTracker.h"
#include "sampling/FrontmostAppWatcher.h"
#include "sampling/Sampler.h"
#include "sampling/TimerThread.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <atomic>
#include <mutex>
#include <optional>

namespace tarnel::probe {
namespace {

// The readers' cadence of the chosen visibility (the window's by default), at a
// period of the caller's choosing.
class FixedPeriodTimer final : public SamplerTimer {
public:
    // An empty value leaves the sampler's own periods untouched.
    explicit FixedPeriodTimer(std::optional<double> every) : m_every(every) {}
    void schedule(Nanoseconds first, Nanoseconds period, Nanoseconds leeway, std::function<void()> fire) override
    {
        // Only the period is replaced; the first delay and the leeway pass through as the sampler
        // chose them. 0.5 becomes 500,000,000 ns, and the 3600 s limit in runSample keeps the
        // product far inside int64_t.
        if (m_every)
            period = Nanoseconds(int64_t(*m_every * 1e9));
        m_timer.schedule(first, period, leeway, std::move(fire));
    }
    void after(Nanoseconds delay, std::function<void()> work) override { m_timer.after(delay, std::move(work)); }

private:
    std::optional<double> m_every;
    TimerThread m_timer;
};

// An absent reading becomes JSON null, so the key stays in the output and a reader can tell "not
// measured" from 0.
Json optionalJson(const std::optional<double>& value)
{
    return value ? Json(*value) : Json();
}

Json snapshotJson(const Snapshot& s, const std::vector<Insight>& insights)
{
    // Pointers are sorted instead of the apps, because the snapshot is const and copying each app
    // with its process list would be wasteful. They stay valid as long as s does, which covers
    // this call.
    std::vector<const AppUsage*> apps;
    for (const AppUsage& app : s.apps)
        apps.push_back(&app);
    // Highest CPU first. std::sort is not stable, so apps with equal CPU may come out in either
    // order.
    std::sort(apps.begin(), apps.end(), [](const AppUsage* a, const AppUsage* b) { return a->cpu > b->cpu; });
    Json top = Json::array();
    for (size_t i = 0; i < apps.size() && i < 5; ++i)
        top.push_back({ { "id", apps[i]->id() }, { "name", apps[i]->identity.name }, { "cpu", apps[i]->cpu },
            { "memory", apps[i]->memory }, { "processes", apps[i]->processes.size() } });
    Json found = Json::array();
    for (const Insight& insight : insights)
        found.push_back({ { "kind", std::string(rawValue(insight.kind)) }, { "app", insight.appID },
            { "title", insight.title }, { "detail", insight.detail }, { "notifies", insight.notifies } });
    Json out {
        { "date", secondsSince1970(s.date) },
        { "appsFresh", s.appsFresh },
        { "processCount", s.processCount },
        { "limitedCount", s.limitedCount },
        { "cpu", { { "user", s.cpu.user }, { "system", s.cpu.system }, { "load1", s.cpu.load1 } } },
        { "memory", { { "total", s.memory.total }, { "app", s.memory.app }, { "swapUsed", s.memory.swapUsed } } },
        { "disk", { { "read", s.disk.readRate }, { "write", s.disk.writeRate }, { "volumes", s.disk.volumes.size() } } },
        { "network", { { "in", s.network.inRate }, { "out", s.network.outRate }, { "interface", s.network.interfaceBSD } } },
        { "gpu", optionalJson(s.gpu.utilization) },
        { "cpuTemperature", optionalJson(s.sensors.cpuTemperature) },
        { "battery", s.battery.present ? Json(s.battery.percent) : Json() },
        { "bluetooth", s.bluetooth.size() },
        { "apps", s.apps.size() },
        { "topApps", top },
        { "projects", s.projects.size() },
        { "ports", s.ports.size() },
        { "sleepBlockers", s.sleepBlockers.size() },
        { "thermal", s.thermal ? Json(int64_t(*s.thermal)) : Json(nullptr) },
        { "insights", found },
    };
    return out;
}

// Accepts the text only if all of it is a number: "5" gives 5, while for "5s" std::stod stops
// after one of two characters and the result is empty. Text with no number, or one out of range,
// makes std::stod throw, which also ends as an empty result.
std::optional<double> number(const std::string& text)
{
    try {
        size_t used = 0;
        double value = std::stod(text, &used);
        if (used == text.size())
            return value;
    } catch (...) {
    }
    return std::nullopt;
}

// volatile sig_atomic_t is the type a signal handler may portably write while the main code reads
// it.
volatile std::sig_atomic_t stopRequested = 0;

// Only sets the flag. Flushing and printing are not async-signal-safe, so they are left to
// runSample once its loop sees the flag.
void requestStop(int)
{
    stopRequested = 1;
}

int runSample(const std::vector<std::string>& args)
{
    std::optional<double> seconds;
    std::optional<double> every;
    // Ends early once this many snapshots and one timing report are out: a test
    // waits for what it checks rather than for a fixed time.
    std::optional<double> untilSnapshots;
    Sampler::Visibility visibility = Sampler::Visibility::window;
    bool bad = false;
    // An option matches only when a value follows it, and ++i consumes that value. A trailing
    // "--every" therefore falls through to the last branch and counts as bad.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--until-snapshots" && i + 1 < args.size()) {
            untilSnapshots = number(args[++i]);
            bad = bad || !untilSnapshots;
        } else if (args[i] == "--seconds" && i + 1 < args.size()) {
            seconds = number(args[++i]);
            bad = bad || !seconds;
        } else if (args[i] == "--visibility" && i + 1 < args.size()) {
            const std::string& name = args[++i];
            if (name == "hidden")
                visibility = Sampler::Visibility::hidden;
            else if (name == "panel")
                visibility = Sampler::Visibility::panel;
            else if (name != "window")
                bad = true;
        } else if (args[i] == "--every" && i + 1 < args.size()) {
            every = number(args[++i]);
            bad = bad || !every;
        } else {
            bad = true;
        }
    }
    // The ranges are written as negated "inside" tests because std::stod also accepts "nan": every
    // ordered comparison with NaN is false, so the negation rejects it. Zero seconds is refused,
    // 86400 is still allowed.
    if (bad || !seconds || !(*seconds > 0 && *seconds <= 86400) || (every && !(*every >= 0.1 && *every <= 3600))) {
        std::fprintf(stderr, "tarnel-probe sample: expected --seconds N (0…86400) [--every S (0.1…3600)] [--visibility hidden|panel|window]\n");
        return 2;
    }

    // The focused window's app, looked up among the apps of the latest full snapshot.
    AppsByPid apps;
    // The lookup holds a reference to apps, which is declared first and so destroyed after both
    // the watcher and the sampler.
    FrontmostAppWatcher watcher(ActivityTracker::shared(), [&apps](int32_t pid) { return apps.appOf(pid); });

    Sampler::Options options;
    options.timer = std::make_unique<FixedPeriodTimer>(every);
    std::atomic<int64_t> reports = 0;
    // The newline is joined on first so that a single call writes the whole line. The flush hands
    // it to a reader on a pipe at once.
    options.writeLine = [&reports](const std::string& line) {
        std::fputs((line + "\n").c_str(), stdout);
        std::fflush(stdout);
        ++reports;
    };
    Sampler sampler(std::move(options));
    std::atomic<int64_t> count = 0;
    // The count rises only after the flush, so a run that ends on the count has already put those
    // lines out. A snapshot without fresh apps leaves the previous pid map in place.
    sampler.setOnSnapshot([&](Snapshot snapshot, std::vector<Insight> insights) {
        const std::string line = snapshotJson(snapshot, insights).dump();
        std::fputs(line.c_str(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        ++count;
        if (snapshot.appsFresh)
            apps.update(snapshot.apps);
    });
    Sampler::Settings settings;
    settings.measureConnection = false; // no pings to the outside from a probe
    sampler.updateSettings(settings);
    sampler.changeVisibility(visibility);
    // A stop request ends the run early; the history is written either way.
    struct sigaction stop {};
    // Without these handlers SIGTERM or SIGINT would kill the process before flushHistory is
    // reached.
    stop.sa_handler = requestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    sampler.start();

    // The loop wakes for each snapshot, and at least once a second to see a
    // stop request (a signal cannot wake it), not more often: the probe's own
    // wake-ups count in what watching costs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(*seconds);
    // Without --until-snapshots this stays false and the run lasts the full time. The limit is a
    // double, so 2.5 is met by the third snapshot.
    const auto enough = [&] { return untilSnapshots && count >= *untilSnapshots && reports > 0; };
    while (std::chrono::steady_clock::now() < end && !stopRequested && !enough()) {
        // Recomputed on each pass so the last wait does not overshoot: a quiet 2.5 s run waits
        // about 1000, 1000 and then 500 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        RunLoop::main().runUntil([&] { return stopRequested != 0 || enough(); }, std::min(left, std::chrono::milliseconds(1000)));
    }
    // The order matters: the sampler's work finishes first, then the history is written, and last
    // the main loop runs what was still queued, before count decides the exit code.
    sampler.waitUntilIdle();
    sampler.flushHistory();
    RunLoop::main().runPending();
    return count > 0 ? 0 : 1;
}

// The constant exists for its initialiser, which adds the command during static initialisation.
const bool samplerRegistered = registerCommand({ "sample", "--seconds N [--every S] [--until-snapshots N] [--visibility hidden|panel|window]", runSample });

} // namespace
} // namespace tarnel::probe
