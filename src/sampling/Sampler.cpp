/*
 * Samples the machine on one serial queue: a timer paced by visibility queues ticks, and each
 * accepted tick fills a snapshot, records it from the second one on, and posts it with new
 * insights to the handler, if one is set. A full tick reads processes and apps; a light one reuses
 * what members hold from earlier ticks, and time stamps checked by due() decide what else is read
 * again. Bluetooth, container and project scans run on queues of their own and hand results back,
 * so a snapshot carries the last finished scan. Settings and visibility changes go through the
 * same queue, which keeps them apart from ticks.
 */
#include "sampling/Sampler.h"

#include "base/Clock.h"
#include "base/MainThread.h"
#include "readers/AppGrouper.h"
#include "readers/SleepBlockerReader.h"
#include "sampling/ActivityTracker.h"
#include "sampling/AppPass.h"
#include "sampling/HistoryStore.h"
#include "sampling/SystemReaders.h"
#include "sampling/QueueTimer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace tarnel {
namespace {

constexpr uint64_t SpacingNanos = 699999999; // ticks closer than 0.7 s to the last one are dropped

// Processor time of the calling thread alone: time spent waiting is not counted, and two readings
// can be compared only when taken on the same thread.
uint64_t threadProcessorNanos()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

std::chrono::nanoseconds nanosOf(double seconds)
{
    return std::chrono::nanoseconds(int64_t(seconds * 1e9));
}

} // namespace

double Sampler::periodSeconds(Visibility visibility)
{
    switch (visibility) {
    case Visibility::hidden:
        return 5;
    case Visibility::panel:
        return 2;
    case Visibility::window:
        return 1;
    }
    return 5;
}

Sampler::Settings Sampler::defaultSettings()
{
    Settings settings;
    settings.projects.protectedNames = defaultProtectedProcesses();
    return settings;
}

Sampler::Sampler()
    : Sampler(Options {})
{
}

// Whatever the options leave empty gets the real thing. The history and the activity tracker are
// held by plain pointer, so ones handed in must outlive the sampler, whose stop() still flushes
// the history. The default timer takes m_queue, which therefore has to be constructed before
// m_timer.
Sampler::Sampler(Options options)
    : m_readers(options.readers ? std::move(options.readers) : std::make_unique<SystemReaders>())
    , m_history(options.history ? options.history : &HistoryStore::shared())
    , m_activity(options.activity ? options.activity : &ActivityTracker::shared())
    , m_uptime(options.uptime ? std::move(options.uptime) : std::function<uint64_t()>(monotonicNanos))
    , m_now(options.now ? std::move(options.now) : std::function<Date()>(currentDate))
    , m_writeLine(std::move(options.writeLine))
    , m_selfPid(options.selfPid ? options.selfPid : int32_t(getpid()))
    , m_queue("com.brimwell.Tarnel.sampler")
    , m_bluetoothJobs("com.brimwell.Tarnel.sampler.bluetooth")
    , m_containerJobs("com.brimwell.Tarnel.sampler.containers")
    , m_projectJobs("com.brimwell.Tarnel.sampler.projects")
    , m_timer(options.timer ? std::move(options.timer) : std::make_unique<QueueTimer>(m_queue))
{
    m_insights.emplace(InsightEngine::History::of(*m_history), *m_activity, std::nullopt);
    m_insights->setOwnProcess(m_selfPid);
    // An explicit option wins, even when it is false; otherwise the mere presence of the
    // environment variable turns profiling on.
    m_profiling = options.profiling ? *options.profiling : std::getenv("TARNEL_PROFILE") != nullptr;
    if (!m_writeLine)
        m_writeLine = [](const std::string& line) {
            std::fputs(line.c_str(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        };
    m_containersReport.message = CheckingDockerMessage;
}

Sampler::~Sampler()
{
    stop();
}

// The order matters. The job queues go first because their jobs hand results to m_queue, which
// must still take them. The timer goes after m_queue, since a visibility change still waiting
// there calls it. The history is flushed last, when no tick can add to it.
void Sampler::stop()
{
    // Set first, so that a later sampleNow returns before it touches the timer, which is gone once
    // this is done.
    m_stopped = true;
    // Jobs in flight finish and hand back; the queue then runs what is left.
    m_bluetoothJobs.shutdown();
    m_containerJobs.shutdown();
    m_projectJobs.shutdown();
    m_queue.shutdown();
    m_timer.reset();
    m_history->flushPending();
}

void Sampler::start()
{
    m_queue.async([this] { startTimer(true); });
}

void Sampler::updateSettings(Settings settings)
{
    // The settings are copied into the job and assigned on the queue, so one tick sees a single
    // set of them from start to end.
    m_queue.async([this, settings = std::move(settings)] {
        m_settings = settings;
        m_readers->showProcessRows(m_settings.processRowsVisible);
        updateMeasuring();
    });
}

void Sampler::changeVisibility(Visibility visibility)
{
    m_queue.async([this, visibility] { setVisibility(visibility); });
}

// Asks for a full pass and a project scan ahead of their time. Should the tick come too close to a
// regular one and be dropped, the zeroed stamps stay, and the next accepted tick does the full
// pass instead.
void Sampler::sampleNow()
{
    if (m_stopped)
        return;
    m_timer->after(std::chrono::milliseconds(800), [this] {
        // A timer handed in through the options may run its work elsewhere, so the stamps are
        // touched only after a hop to the queue.
        m_queue.async([this] {
            m_lastApps = 0;
            m_lastProjects = 0;
            tick();
        });
    });
}

void Sampler::flushHistory()
{
    m_queue.sync([this] { m_history->flushPending(); });
}

void Sampler::waitUntilIdle()
{
    // A job's hand-back lands on the queue, which may start another job: two rounds settle it.
    for (int round = 0; round < 2; ++round) {
        m_bluetoothJobs.sync([] {});
        m_containerJobs.sync([] {});
        m_projectJobs.sync([] {});
        m_queue.sync([] {});
    }
}

void Sampler::waitForQueue()
{
    m_queue.sync([] {});
}

void Sampler::startTimer(bool immediately)
{
    const double period = periodSeconds(m_visibility);
    // Leeway is 1 s while hidden, 0.2 s for the panel and 0.1 s for the window.
    const double leeway = m_visibility == Visibility::hidden ? 1.0 : period * 0.1;
    m_timer->schedule(immediately ? std::chrono::nanoseconds(0) : nanosOf(period), nanosOf(period), nanosOf(leeway),
        [this] {
            // Like a dispatch timer source, firings that come while a tick still
            // waits on the queue fold into it.
            if (m_timerTickQueued.exchange(true))
                return;
            m_queue.async([this] {
                // Cleared before the tick and not after it, so a firing that comes while the tick
                // runs can still queue the next one.
                m_timerTickQueued = false;
                tick();
            });
        });
}

// Does nothing when the visibility stays the same, so repeated calls don't restart the timer's
// period.
void Sampler::setVisibility(Visibility visibility)
{
    if (visibility == m_visibility)
        return;
    const Visibility old = m_visibility;
    m_visibility = visibility;
    updateMeasuring();
    // Depends on the enumerators' order: a step to a greater value ticks at once, a step to a
    // smaller one waits a whole new period first.
    startTimer(visibility > old);
}

// Starts or stops the quality measurement only on a change, with m_measuringQuality as the record
// of what runs. While visible it follows the setting; while hidden it is off whatever the setting
// says. Both the setting and the visibility feed it, so it is called after either changes.
void Sampler::updateMeasuring()
{
    if (m_visibility != Visibility::hidden) {
        const bool wish = m_settings.measureConnection;
        if (wish == m_measuringQuality)
            return;
        m_measuringQuality = wish;
        if (wish)
            m_readers->startQuality();
        else
            m_readers->stopQuality();
    } else if (m_measuringQuality) {
        m_measuringQuality = false;
        m_readers->stopQuality();
    }
}

// A stamp of 0 means not done yet, or wanted at once. The callers' intervals lie just under round
// figures so that a tick arriving slightly early still counts: with 1.95, one that comes 1.98 s
// after the last is due, where 2 would put it off by a whole tick.
bool Sampler::due(uint64_t stamp, double interval, uint64_t now) const
{
    if (stamp == 0)
        return true;
    // Checked before the subtraction, which would wrap round to a huge unsigned value.
    if (now < stamp)
        return false;
    return double(now - stamp) / 1e9 >= interval;
}

// Charges the thread's processor time since the previous mark to the phase, then moves the mark
// on. A phase therefore covers all the work since the mark before it, and adding one splits the
// figure of the next. Marks with the same name add up.
void Sampler::mark(const char* phase)
{
    if (!m_profiling)
        return;
    const uint64_t now = threadProcessorNanos();
    // Found among the few phases by name: a key made for each mark would cost
    // more than the mark itself.
    auto found = std::find_if(m_profile.begin(), m_profile.end(), [phase](const auto& entry) { return entry.first == phase; });
    if (found == m_profile.end())
        found = m_profile.emplace(phase, 0).first;
    found->second += now - m_mark;
    m_mark = now;
}

// Writes a line on every twentieth call and starts the sums afresh. Dropped ticks call it too and
// count among the twenty. Sums are nanoseconds, so 50,000,000 over the twenty calls prints as
// 2.50ms.
void Sampler::reportProfile()
{
    if (!m_profiling)
        return;
    ++m_profileTicks;
    if (m_profileTicks % 20 != 0)
        return;
    uint64_t total = 0;
    std::vector<std::pair<std::string, uint64_t>> entries(m_profile.begin(), m_profile.end());
    for (const auto& entry : entries)
        total += entry.second;
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.2f", double(total) / 1e6 / 20);
    std::string line = std::string("tick avg ") + figure + "ms: ";
    for (size_t i = 0; i < entries.size(); ++i) {
        std::snprintf(figure, sizeof figure, "%.2f", double(entries[i].second) / 1e6 / 20);
        line += (i ? ", " : "") + entries[i].first + " " + figure + "ms";
    }
    // Twenty ticks without a full pass leave passes at 0, which the averages below would divide
    // by.
    if (m_restProfile.passes != 0) {
        std::snprintf(figure, sizeof figure, "%.2f", m_restProfile.mostUnexplained);
        line += "; processes resting " + std::to_string(m_restProfile.rested / m_restProfile.passes) + " of "
            + std::to_string(m_restProfile.rows / m_restProfile.passes) + " a pass, all read again after "
            + std::to_string(m_restProfile.unexplained) + " of " + std::to_string(m_restProfile.passes)
            + " passes (unexplained up to " + figure + " cores)";
    }
    m_writeLine(line);
    m_profile.clear();
    m_restProfile = {};
}

void Sampler::nameContainers(std::vector<std::pair<ProcessUsage, AppIdentity>>& processes) const
{
    // The process reader knows a container by its cgroup's id; the container list, by
    // its name (its id there may be the short one).
    if (m_containersReport.containers.empty())
        return;
    for (auto& [row, identity] : processes) {
        if (!identity.isContainer())
            continue;
        const std::string_view id = std::string_view(identity.id).substr(AppGrouper::ContainerPrefix.size());
        for (const ContainerUsage& container : m_containersReport.containers) {
            // A listed id of "3f2a" matches a process id that begins with "3f2a". Empty ids are
            // left out because every string starts with an empty one, and the first match wins.
            if (!container.id.empty() && !container.name.empty() && id.starts_with(container.id)) {
                identity.name = container.name;
                break;
            }
        }
    }
}

// The process half of a full tick. It reads the rows, names containers, learns the program's own
// bundle and groups the rows into m_appList, and hands back the rates, the tick table and the
// rows, the last for the project scan. The costlier readings have stamps of their own and are
// skipped on passes where they aren't due.
void Sampler::appPass(bool visible, uint64_t now, bool keepRows, std::vector<ProcessUsage>& processes,
    std::map<int32_t, NetTopReader::Rate>& rates, ProcessReader::TickTable& ticks)
{
    // Hidden full passes come about 30 s apart, so 119.95 makes this roughly every fourth of them;
    // with the window's ticks of 1 s, 3.95 makes it every fourth tick.
    const bool refreshPS = due(m_lastLimited, visible ? 3.95 : 119.95, now);
    if (refreshPS)
        m_lastLimited = now;
    ProcessReader::Pass rows = m_readers->processes(refreshPS);
    mark(refreshPS ? "processes+ps" : "processes");
    if (m_profiling) {
        ++m_restProfile.passes;
        m_restProfile.rows += rows.processes.size();
        m_restProfile.rested += rows.rested;
        if (rows.unexplainedCores && *rows.unexplainedCores >= ProcessReader::UnexplainedCoresToRest)
            ++m_restProfile.unexplained;
        m_restProfile.mostUnexplained = std::max(m_restProfile.mostUnexplained, rows.unexplainedCores.value_or(0));
    }

    if (due(m_lastNetTop, visible ? 2.95 : 119.95, now)) {
        m_lastNetTop = now;
        m_readers->readNetTop();
    }
    mark("nettop");

    const bool perApp = due(m_lastGPUApps, visible ? 2.95 : 59.95, now);
    if (perApp)
        m_lastGPUApps = now;
    auto [gpuStats, shares] = m_readers->gpu(perApp);
    mark("gpu");

    // Fetched on every pass, though the reading above is made only when due; in between, the
    // reader's current rates serve.
    rates = m_readers->netTopRates();
    // Has to come before the grouping, which takes the rows over, so that the apps carry the
    // container names.
    nameContainers(rows.processes);
    // Searched again on each full pass until a row with the program's own pid turns up, then not
    // again.
    if (!m_ownBundleKnown) {
        // The program's own app, never reported on by the insights.
        for (const auto& [row, identity] : rows.processes) {
            if (row.pid == m_selfPid) {
                m_insights->setOwnBundle(identity.bundlePath);
                m_ownBundleKnown = true;
                break;
            }
        }
    }
    // Counted before the rows are moved into the grouping.
    m_processCount = int64_t(rows.processes.size());
    AppPass pass = AppPass::build(std::move(rows.processes), gpuStats.utilization, std::move(shares), rates,
        [this](const AppIdentity& app, std::string_view path) { return m_readers->isMainExecutable(app, path); },
        keepRows);
    m_readers->reuseProcessRows(std::move(rows.processes));
    processes = std::move(pass.processes);
    ticks = std::move(rows.ticks);
    m_appList = std::move(pass.apps);
    m_limitedCount = rows.limited;
    mark("group");
    m_gpuStats = std::move(gpuStats);
}

// Makes one snapshot; runs on m_queue only. The order carries meaning: the app pass comes before
// the ports and the project scan that use its rows, and the history and insights come after every
// field is filled.
void Sampler::tick()
{
    if (m_profiling)
        m_mark = threadProcessorNanos();
    const uint64_t now = m_uptime();
    const bool visible = m_visibility != Visibility::hidden;

    double dt = periodSeconds(m_visibility);
    // The first tick's rates have no earlier reading to count from: its zeros
    // are no measurement and stay out of the history.
    const bool measured = m_lastTick != 0;
    if (m_lastTick != 0) {
        // The first comparison guards the unsigned subtraction in the second. Returning before
        // m_lastTick is set means the next tick measures from the last accepted one.
        if (now <= m_lastTick || now - m_lastTick <= SpacingNanos) {
            reportProfile();
            return;
        }
        // A gap of 90 s counts as 30 s, so one late tick can't weigh too much.
        dt = std::min(double(now - m_lastTick) / 1e9, 30.0);
    }
    m_lastTick = now;
    // Kept before m_lastApps is overwritten below; the span of a hidden pass is counted from it.
    const uint64_t previousFull = m_lastApps;

    // Every figure of the placeholder that asks the system (the processor
    // count, the memory size, the containers' message) is replaced by this
    // tick's own, so the system is asked for them once, not on every tick.
    static const Snapshot blank = Snapshot::placeholder();
    Snapshot snapshot = blank;
    snapshot.date = m_now();
    snapshot.cpu.bootDate = snapshot.date;

    // Visible ticks hand their apps over whole; the first hidden tick after
    // them has none to carry, so it makes them afresh.
    const bool full = visible || m_lastApps == 0 || m_appsHandedOver || due(m_lastApps, 29.95, now);
    if (full)
        m_lastApps = now;
    std::map<int32_t, NetTopReader::Rate> rates;
    mark("setup");

    // The rows are wanted beside the apps only by the projects scan.
    const bool portsDue = visible && due(m_lastPorts, 4.95, now);
    // Needs a full tick for its rows and no scan still running. The stamp is set only when a scan
    // starts, so one held up by a slow scan goes on the first full tick after that ends.
    const bool projectsDue = full && !m_projectsRunning && due(m_lastProjects, visible ? 1.95 : 59.95, now);
    std::vector<ProcessUsage> processes;
    ProcessReader::TickTable ticks;
    if (full) {
        appPass(visible, now, projectsDue, processes, rates, ticks);
    } else if (m_settings.menuBarGPU) {
        m_gpuStats = m_readers->gpu(false).first;
        mark("gpu");
    }

    if (full && visible) {
        // The next tick makes its own (or the first hidden one does).
        snapshot.apps = std::move(m_appList);
        m_appList.clear();
        m_appsHandedOver = true;
    } else {
        snapshot.apps = m_appList; // carried between full passes while hidden
        m_appsHandedOver = false;
    }
    snapshot.appsFresh = full;
    snapshot.processCount = m_processCount;
    snapshot.limitedCount = m_limitedCount;

    snapshot.cpu = m_readers->cpu();
    mark("sys.cpu");
    snapshot.memory = m_readers->memory();
    mark("sys.memory");

    // Light ticks carry the last disk figures; the network ones below are also read on light ticks
    // when the menu bar shows them.
    if (visible || full)
        m_diskStats = m_readers->disk(visible ? 30 : 300);
    snapshot.disk = m_diskStats;
    mark("sys.disk");

    if (visible || full)
        m_networkStats = m_readers->interfaces(visible ? 30 : 120);
    else if (m_settings.menuBarNetwork)
        m_networkStats = m_readers->interfaces(120);
    snapshot.network = m_networkStats;
    mark("sys.net");
    snapshot.gpu = m_gpuStats;
    mark("system");

    // About every 2 s while visible, 10 s while hidden with sensors in the menu bar, and 30 s
    // otherwise.
    if (due(m_lastSensors, visible ? 1.95 : m_settings.menuBarSensors ? 9.95 : 29.95, now)) {
        m_lastSensors = now;
        m_sensorStats = m_readers->sensors();
    }
    mark("sensors");
    snapshot.sensors = m_sensorStats;

    if (due(m_lastBattery, visible ? 4.95 : m_settings.menuBarBattery ? 14.95 : 59.95, now)) {
        m_lastBattery = now;
        m_batteryStats = m_readers->battery();
    }
    snapshot.battery = m_batteryStats;
    // The sensors' figure wins when there is one. Without it, the battery reader's own figure
    // stands only off mains power.
    if (m_sensorStats.systemPower)
        snapshot.battery.powerDraw = m_sensorStats.systemPower;
    else if (snapshot.battery.onAC)
        snapshot.battery.powerDraw = std::nullopt;
    if (!snapshot.battery.temperature)
        snapshot.battery.temperature = m_sensorStats.batteryTemperature;

    if (due(m_lastBluetooth, visible ? 119.95 : 599.95, now)) {
        // Set even when the last read is still running, so that case waits a whole interval before
        // the next try.
        m_lastBluetooth = now;
        if (!m_bluetoothRunning) {
            m_bluetoothRunning = true;
            // Runs apart so that a slow read doesn't hold up ticks. The result and the flag are
            // written back on m_queue, where ticks read them, so neither needs a lock.
            m_bluetoothJobs.async([this] {
                auto batteries = m_readers->bluetooth();
                m_queue.async([this, batteries = std::move(batteries)]() mutable {
                    m_bluetooth = std::move(batteries);
                    m_bluetoothRunning = false;
                });
            });
        }
    }
    snapshot.bluetooth = m_bluetooth;

    // While hidden, or with containers switched off, no new read starts and the last report stays
    // in the snapshot.
    if (visible && m_settings.containersVisible && due(m_lastContainers, 9.95, now)) {
        m_lastContainers = now;
        if (!m_containersRunning) {
            m_containersRunning = true;
            m_containerJobs.async([this] {
                auto report = m_readers->containers();
                m_queue.async([this, report = std::move(report)]() mutable {
                    m_containersReport = std::move(report);
                    m_containersRunning = false;
                });
            });
        }
    }
    snapshot.containers = m_containersReport;

    if (due(m_lastAssertions, visible ? 4.95 : 59.95, now)) {
        m_lastAssertions = now;
        auto blockers = m_readers->sleepBlockers();
        // Takes the previous list too, so it must run before m_blockers is replaced.
        dateSleepBlockers(blockers, m_blockers, snapshot.date);
        m_blockers = std::move(blockers);
    }
    snapshot.sleepBlockers = m_blockers;
    mark("battery+bt");

    // The ports' processes, in pid order, from the apps: a copy of the rows is made for the projects scan alone.
    std::vector<int32_t> portPids;
    // Keeps the current user's processes and leaves out kernel threads.
    if (portsDue && full) {
        const uint32_t uid = m_readers->userID();
        for (const AppUsage& app : snapshot.apps)
            for (const ProcessUsage& process : app.processes)
                if (process.uid == uid && !process.isKernelThread())
                    portPids.push_back(process.pid);
        std::sort(portPids.begin(), portPids.end());
    }

    if (projectsDue) {
        m_lastProjects = now;
        m_projectsRunning = true;
        SamplerReaders::NetworkRates table;
        for (const auto& [pid, rate] : rates)
            table.emplace(pid, std::make_pair(rate.inRate, rate.outRate));
        // The job owns its rows, rates, ticks and a copy of the settings, so ticks and settings
        // changes that come while it runs can't alter what it reads.
        m_projectJobs.async([this, rows = std::move(processes), table = std::move(table),
                                settings = m_settings.projects, ticks = std::move(ticks)] {
            auto projects = m_readers->projects(rows, table, settings, ticks);
            m_queue.async([this, projects = std::move(projects)]() mutable {
                m_projectList = std::move(projects);
                m_projectsRunning = false;
                // Tells a finished scan that found nothing from a list that is empty because no
                // scan has ended yet.
                m_projectsScanned = true;
            });
        });
    }
    mark("projects");
    snapshot.projects = m_projectList;
    snapshot.projectsScanned = m_projectsScanned;

    if (portsDue) {
        m_lastPorts = now;
        m_portMap = m_readers->listeningPorts(portPids);
    }
    snapshot.ports = m_portMap;
    snapshot.thermal = m_readers->thermal();
    if (m_measuringQuality)
        snapshot.quality = m_readers->qualityReport();
    mark("ports");

    // The time this snapshot stands for. While visible it is the gap since the last tick; while
    // hidden it is the time since the last full pass, at most 120 s. A hidden full pass 30 s after
    // the previous one counts for 30 s, though the last tick was only 5 s ago.
    double seconds = dt;
    if (!visible && previousFull != 0)
        seconds = now > previousFull ? std::min(double(now - previousFull) / 1e9, 120.0) : dt;

    if (measured)
        m_history->record(snapshot, seconds, !full);
    std::vector<Insight> insights;
    // Light ticks carry the apps of an earlier pass, and evaluating those again would count their
    // use twice.
    if (full) {
        insights = m_insights->evaluate(snapshot, m_settings.alerts, seconds);
        for (const Insight& insight : insights)
            m_history->saveInsight(insight);
    }
    mark("history+insights");

    // Comes last because the snapshot and the insights are moved away here. The handler is copied
    // into the job, so the job doesn't refer back to the sampler.
    if (m_onSnapshot) {
        postToMain([handler = m_onSnapshot, snapshot = std::move(snapshot), insights = std::move(insights)]() mutable {
            handler(std::move(snapshot), std::move(insights));
        });
    }
    reportProfile();
}

} // namespace tarnel
