/*
 * Turns a sample of the machine into what the app shows: the health issues, the menu-bar values
 * and the totals drawn from stored history. The first two work directly on a Snapshot and on the
 * live series. The health pass briefly alters the newest sample and puts it back before it
 * publishes the issues. The history totals are computed as a job on the history queue and handed
 * over through m_toMain, where a liveness flag decides whether the model may still be touched.
 */
#include "app/AppModel.h"
#include "app/FigureRounding.h"

#include "base/MainThread.h"
#include "base/SerialQueue.h"
#include "model/Preferences.h"
#include "sampling/ActivityTracker.h"
#include "sampling/HistoryStore.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace tarnel {
namespace {

constexpr std::size_t SmoothingPoints = 30;
constexpr std::size_t GraphPoints = 12;
constexpr double InUseWindowSeconds = 900;
constexpr double HistoryRefreshSeconds = 30;

double secondsBetween(Date earlier, Date later)
{
    return std::chrono::duration<double>(later - earlier).count();
}

Date minus(Date date, double seconds)
{
    return date - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

// Local midnight of the day that holds `date`.
Date startOfDay(Date date)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local {};
    localtime_r(&seconds, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // Lets mktime work out whether summer time applies at midnight itself. On a day when the
    // clocks go forward at 02:00, the flag taken from a noon date would put midnight at 23:00 the
    // day before.
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

LiveKey graphKey(MenuBarMetric metric, bool pressure)
{
    switch (metric) {
    case MenuBarMetric::cpu: return LiveKey::cpu;
    case MenuBarMetric::memory: return pressure ? LiveKey::memoryPressure : LiveKey::memory;
    case MenuBarMetric::gpu: return LiveKey::gpu;
    // The graph follows incoming traffic alone, though the figures carry both directions.
    case MenuBarMetric::network: return LiveKey::netIn;
    case MenuBarMetric::temperature: return LiveKey::temperature;
    case MenuBarMetric::gpuTemperature: return LiveKey::gpuTemperature;
    case MenuBarMetric::battery: return LiveKey::battery;
    case MenuBarMetric::servers: return LiveKey::servers;
    }
    return LiveKey::cpu;
}

} // namespace

// ---- Health ----

void AppModel::updateHealth(const Snapshot& snapshot)
{
    const int64_t cores = snapshot.cpu.logicalCores;

    // The verdict reads the sample with the steady apps in place of the sampled ones and the
    // processor's share smoothed. The newest sample is lent for it in place, and the steady list
    // with it; both are given back before anyone is told. Any other sample is copied.
    const auto& cpuSeries = series(LiveKey::cpu);
    // Ratio of the recent mean to this sample's share. With a mean of 0.30 and user 0.45 plus
    // system 0.15, it is 0.5, so they are judged as 0.225 and 0.075 and keep their proportion. It
    // stays 1 when there are no points or the share is zero, which would otherwise be divided by.
    double factor = 1;
    const double share = snapshot.cpu.user + snapshot.cpu.system;
    if (!cpuSeries.empty() && share > 0) {
        const std::size_t count = std::min(cpuSeries.size(), SmoothingPoints);
        double sum = 0;
        for (std::size_t i = cpuSeries.size() - count; i < cpuSeries.size(); ++i)
            sum += cpuSeries[i].value;
        factor = (sum / double(count)) / std::min(share, 1.0);
    }

    HealthStatus::Context context;
    context.recentLoad.reserve(cpuSeries.size());
    for (const SeriesPoint& point : cpuSeries)
        context.recentLoad.push_back(point.value);
    context.insights = insights();
    context.frontmostBundlePath = m_frontmostBundlePath();
    const std::set<std::string> front = m_activity->recentlyFront(InUseWindowSeconds, now());
    if (!front.empty()) {
        // Has to run before the swap further down: `snapshot` may be the very object whose app
        // list is exchanged, and this match is made against the sampled apps. An app counts as in
        // use by its own bundle path or by that of one of its hosts.
        for (const AppUsage& app : snapshot.apps) {
            bool inUse = app.identity.bundlePath && front.contains(*app.identity.bundlePath);
            for (auto host = app.hosts.begin(); !inUse && host != app.hosts.end(); ++host)
                inUse = front.contains(*host);
            if (inUse)
                context.appsInUse.insert(app.identity.id);
        }
    }
    context.cpuScale = m_preferences->cpuScale();
    context.logicalProcessors = std::max<int64_t>(cores, 1);
    context.ownBundlePath = m_ownBundlePath;
    context.now = snapshot.date;

    // With an empty steady list the sampled apps are judged as they are.
    const bool lendSteady = !steadyApps().empty();
    {
        std::optional<Snapshot> copy;
        // The newest sample lives in one of two places, depending on m_latestShown. Comparing
        // addresses, not contents, tells whether the caller passed that object.
        Snapshot& newest = m_latestShown ? m_snapshot.unobserved() : m_latest;
        if (&snapshot != &newest)
            copy = snapshot;
        Snapshot& judged = copy ? *copy : newest;
        // Undoes the loan when the block ends, also if evaluate throws. The processor values are
        // saved rather than divided back, since a factor of 0 could not be undone. It must be
        // created before the swap and the scaling, and after `copy`, so that the steady list is
        // back in place before the copy is destroyed.
        struct GiveBack {
            Snapshot& judged;
            std::vector<AppUsage>& steady;
            bool lent;
            double user, system;
            ~GiveBack()
            {
                if (lent)
                    judged.apps.swap(steady);
                judged.cpu.user = user;
                judged.cpu.system = system;
            }
        } giveBack { judged, m_steadyApps.unobserved(), lendSteady, judged.cpu.user, judged.cpu.system };
        if (lendSteady)
            judged.apps.swap(m_steadyApps.unobserved());
        judged.cpu.user *= factor;
        judged.cpu.system *= factor;
        m_lastAssessment = HealthStatus::evaluate(judged, context);
    }
    setHealthIssues(m_stabilizer.stabilize(m_lastAssessment, snapshot.date));
}

// ---- Menu-bar figures ----

std::optional<double> AppModel::liveAverage(MenuBarAuto::Series which, double window, Date current) const
{
    LiveKey key = LiveKey::cpu;
    switch (which) {
    case MenuBarAuto::Series::cpu: key = LiveKey::cpu; break;
    case MenuBarAuto::Series::gpu: key = LiveKey::gpu; break;
    case MenuBarAuto::Series::netIn: key = LiveKey::netIn; break;
    case MenuBarAuto::Series::netOut: key = LiveKey::netOut; break;
    }
    const auto& points = series(key);
    // The points are in time order: walk back from the newest while inside the window.
    double sum = 0;
    std::size_t count = 0;
    double oldestAge = 0;
    for (auto point = points.rbegin(); point != points.rend(); ++point) {
        const double age = secondsBetween(point->date, current);
        if (age > window)
            break;
        sum += point->value;
        ++count;
        oldestAge = age;
    }
    // An average needs at least two points reaching back over 60 % of the window. For a window of
    // 60 seconds the oldest point used must be at least 36 seconds old, so a series that has just
    // begun gives no value.
    if (count < 2 || oldestAge < 0.6 * window)
        return std::nullopt;
    return sum / double(count);
}

void AppModel::updateMenuBarValues(const Snapshot& s)
{
    const Preferences& prefs = *m_preferences;
    MenuBarValues values;
    values.ready = true; // the label puts in its own flags when it draws
    // Figures are rounded before the comparison at the end, so a change that the rounding absorbs
    // does not set the values again. Pressure comes as a percentage and is brought to a fraction
    // first.
    values.pressure = roundToStep(s.memory.pressurePercent / 100, 100);
    values.cpu = roundToStep(std::min(s.cpu.user + s.cpu.system, 1.0), 100);
    const double used = double(s.memory.app + s.memory.wired + s.memory.compressed);
    values.memory = s.memory.total == 0 ? 0 : roundToStep(used / double(s.memory.total), 100);
    if (s.gpu.utilization)
        values.gpu = roundToStep(*s.gpu.utilization, 100);
    values.netIn = roundToSignificant3(s.network.inRate);
    values.netOut = roundToSignificant3(s.network.outRate);
    if (s.sensors.cpuTemperature)
        values.temperature = roundToStep(*s.sensors.cpuTemperature, 2);
    if (s.sensors.gpuTemperature)
        values.gpuTemperature = roundToStep(*s.sensors.gpuTemperature, 2);
    if (s.battery.present)
        values.battery = roundToStep(s.battery.percent, 1);
    values.charging = s.battery.isCharging;
    values.strained = s.strainLevel() == HealthLevel::warning;
    // Counts projects, not ports: one that listens on three ports adds one.
    for (const Project& project : s.projects)
        if (!project.ports().empty())
            ++values.servers;

    // A leaking server counts unless its alerts are muted (by its "project:"
    // key) or snoozed (by its folder) past this sample.
    if (prefs.serverLeakAlert()) {
        const double sampleSeconds = secondsSince1970(s.date);
        const auto& muted = prefs.mutedApps();
        const auto& snoozed = prefs.snoozedServers();
        for (const Project& project : s.projects) {
            if (!project.leak)
                continue;
            if (std::find(muted.begin(), muted.end(), "project:" + project.path) != muted.end())
                continue;
            auto snooze = snoozed.find(project.path);
            // A snooze that ends exactly at the sample's time still holds; the server counts from
            // the first later sample.
            if (snooze != snoozed.end() && !(snooze->second < sampleSeconds))
                continue;
            values.leaking = true;
            break;
        }
    }

    const std::vector<MenuBarMetric> shown = prefs.menuBarFigures();
    std::vector<MenuBarMetric> candidates;
    // A metric already shown as a fixed figure is left out, so it cannot appear twice.
    for (MenuBarMetric metric : prefs.menuBarAuto())
        if (std::find(shown.begin(), shown.end(), metric) == shown.end())
            candidates.push_back(metric);
    // Averages are measured back from the sample's date, not from the time of the call.
    values.autoFigures = m_menuBarAuto.update(s, candidates, s.date,
        [this, date = s.date](MenuBarAuto::Series which, double window) { return liveAverage(which, window, date); });

    if (prefs.menuBarStyle() == MenuBarStyle::graph) {
        const MenuBarMetric metric = prefs.menuBarMetric();
        const bool pressure = prefs.menuBarMemoryPressure();
        const auto& points = series(graphKey(metric, pressure));
        const std::size_t count = std::min(points.size(), GraphPoints);
        std::vector<double> raw;
        raw.reserve(count);
        for (std::size_t i = points.size() - count; i < points.size(); ++i)
            raw.push_back(points[i].value);
        // Network and server bars are scaled to the tallest one drawn: 200 and 50 become 1 and
        // 0.25. The divisor never falls below 1, so an idle series stays at 0 instead of dividing
        // by zero.
        double largest = 0;
        for (double value : raw)
            largest = std::max(largest, value);
        for (double value : raw) {
            double height = value;
            switch (metric) {
            case MenuBarMetric::cpu:
            case MenuBarMetric::gpu: break;
            case MenuBarMetric::memory:
                height = pressure ? value / 100 : value / std::max(double(s.memory.total), 1.0);
                break;
            case MenuBarMetric::network:
            case MenuBarMetric::servers: height = value / (largest > 1 ? largest : 1); break;
            case MenuBarMetric::temperature:
            // Maps 30 to 100 degrees onto the bar's height: 65 gives 0.5, and values outside that
            // range sit at the bottom or the top.
            case MenuBarMetric::gpuTemperature: height = std::clamp((value - 30) / 70, 0.0, 1.0); break;
            case MenuBarMetric::battery: height = value / 100; break;
            }
            values.history.push_back(roundToStep(height, 50));
        }
    }

    if (!(values == menuBarValues()))
        setMenuBarValues(std::move(values));
}

// ---- History figures ----

void AppModel::refreshHistoryFigures(bool force)
{
    const Date current = now();
    if (!force && secondsBetween(m_lastHistoryRefresh, current) <= HistoryRefreshSeconds)
        return;
    // Stamped when the job is queued, not when it finishes, so unforced calls made while it runs
    // are held back too. A forced call also restarts the interval.
    m_lastHistoryRefresh = current;
    std::weak_ptr<bool> alive = m_alive;
    HistoryStore* store = m_history;
    // The job works on copies of the clock and of toMain and on the store pointer, and reads no
    // member of the model. `this` is used only in the inner function, after the flag is checked.
    // The store has to outlive the queued job.
    m_historyQueue->async([this, alive, store, clock = m_now, toMain = m_toMain] {
        HistoryFigures figures = computeHistoryFigures(*store, clock);
        toMain([this, alive, figures = std::move(figures)]() mutable {
            if (auto flag = alive.lock(); flag && *flag)
                setHistoryFigures(std::move(figures));
        });
    });
}

void AppModel::waitForHistoryQueue()
{
    // The empty job runs after those queued earlier, so their computing is done on return. Figures
    // passed to toMain may still be waiting to be set.
    m_historyQueue->sync([] { });
}

HistoryFigures AppModel::computeHistoryFigures(HistoryStore& store, const std::function<Date()>& clock)
{
    using Column = HistoryStore::Column;
    HistoryFigures figures;
    // Taken once, so the figures for today share one starting point even if midnight passes during
    // the run.
    const Date today = startOfDay(clock());
    figures.cpuAverageToday = store.averageSince(Column::cpu, today);
    figures.gpuAverageToday = store.averageSince(Column::gpu, today);
    // The first point serves as its own starting value, so without points the peak stays unset
    // rather than becoming 0.
    for (const SeriesPoint& point : store.systemSeries(Column::gpu, today, clock(), 1440))
        figures.gpuPeakToday = std::max(figures.gpuPeakToday.value_or(point.value), point.value);
    figures.diskWrittenToday = store.sumSince(Column::diskWrite, today);
    figures.networkToday = store.sumSince(Column::netIn, today) + store.sumSince(Column::netOut, today);
    // Seven times 86,400 seconds back from this moment, not from a midnight; the 30-day start
    // below is counted the same way.
    const Date weekStart = minus(clock(), 604'800);
    figures.network7Days = store.sumSince(Column::netIn, weekStart) + store.sumSince(Column::netOut, weekStart);
    const Date monthStart = minus(clock(), 2'592'000);
    figures.network30Days = store.sumSince(Column::netIn, monthStart) + store.sumSince(Column::netOut, monthStart);
    if (auto oldest = store.oldestDate()) {
        // An oldest entry dated after the clock, as when the clock was set back, gives 0 days
        // rather than a negative number.
        figures.historyDays = std::max(0.0, secondsBetween(*oldest, clock()) / 86'400);
        // Half a day of history gives 0.5 and leaves the weekly figure unset; from one full day
        // on, it averages whatever the week holds.
        if (figures.historyDays >= 1)
            figures.memoryTightWeek = store.averageSince(Column::tight, weekStart);
    }
    return figures;
}

} // namespace tarnel
