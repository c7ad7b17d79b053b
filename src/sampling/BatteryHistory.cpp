/*
 * Works out from stored levels and power how fast the battery usually drains. refresh() starts on
 * the main thread, analyse() reads the series on the serial queue, and apply() publishes the
 * result back on the main thread. The members are touched only by the main thread, which is why
 * they need no lock; the worker gets copies of the source and the time instead.
 */
#include "sampling/BatteryHistory.h"

#include "base/MainThread.h"
#include "base/SerialQueue.h"

#include <chrono>
#include <cmath>
#include <map>

namespace tarnel {

namespace {

constexpr int64_t Bucket = 300;
constexpr double RefreshInterval = 300;

int64_t wholeSeconds(Date date)
{
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

Date dateAt(int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

} // namespace

BatteryHistory& BatteryHistory::shared()
{
    // Never deleted, so no destructor runs at exit while the queue may still be working.
    static BatteryHistory* history = new BatteryHistory(
        [](HistoryStore::Column column, Date from, Date to, int64_t count) {
            return HistoryStore::shared().systemSeries(column, from, to, count);
        },
        currentDate);
    return *history;
}

BatteryHistory::BatteryHistory(SeriesSource source, std::function<Date()> clock)
    : m_source(std::move(source))
    , m_clock(std::move(clock))
    , m_queue(std::make_unique<SerialQueue>("com.brimwell.Tarnel.battery-history"))
{
}

BatteryHistory::~BatteryHistory() = default;

void BatteryHistory::refresh()
{
    if (m_refreshing)
        return;
    const Date now = m_clock();
    // Date::min() is tested first because subtracting it from the present could overflow.
    if (m_lastRefresh != Date::min() && std::chrono::duration<double>(now - m_lastRefresh).count() <= RefreshInterval)
        return;
    m_refreshing = true;
    // The posted closure holds a bare `this`. Once the object is gone the token has expired, and
    // the result is dropped instead of being applied to freed memory.
    std::weak_ptr<int> alive = m_alive;
    m_queue->async([this, alive, source = m_source, now] {
        auto result = analyse(source, now);
        postToMain([this, alive, result = std::move(result)]() mutable {
            if (alive.lock())
                apply(std::move(result.first), std::move(result.second));
        });
    });
}

BatteryHistory::Result BatteryHistory::analyse(const SeriesSource& source, Date now)
{
    const int64_t seconds = wholeSeconds(now);
    // The first multiple of 300 s not before now.
    const int64_t end = seconds % Bucket == 0 ? seconds : (seconds / Bucket + (seconds > 0 ? 1 : 0)) * Bucket;
    std::optional<Usual> usual;
    // The 30-day window is read only when 14 days hold too little discharge. In 300 s buckets they
    // ask for 4032 and 8640 points.
    for (const int64_t days : { int64_t(14), int64_t(30) }) {
        const int64_t start = end - days * 86'400;
        const int64_t count = (end - start) / Bucket;
        const auto levels = source(HistoryStore::Column::battery, dateAt(start), dateAt(end), count);
        const auto power = source(HistoryStore::Column::power, dateAt(start), dateAt(end), count);
        usual = usualDrain(levels, power, double(Bucket), days);
        if (usual)
            break;
    }
    std::vector<double> recent;
    // Six hours are 21,600 s, hence 72 buckets of 300 s.
    for (const auto& point : source(HistoryStore::Column::battery, dateAt(end - 21'600), dateAt(end), 72))
        recent.push_back(point.value);
    return { usual, recent };
}

std::optional<BatteryHistory::Usual> BatteryHistory::usualDrain(
    const std::vector<SeriesPoint>& levels, const std::vector<SeriesPoint>& power, double bucket, int64_t days)
{
    // Runs of discharge: a point continues a run when it follows within 1.5
    // buckets and rises no more than 0.3 points.
    std::vector<std::vector<const SeriesPoint*>> runs;
    // Holds pointers into `levels`, which must stay unchanged until the runs have been evaluated.
    std::vector<const SeriesPoint*> run;
    for (const auto& point : levels) {
        if (!run.empty()) {
            const double gap = std::chrono::duration<double>(point.date - run.back()->date).count();
            if (gap > 1.5 * bucket || point.value > run.back()->value + 0.3) {
                // A single point has no drop or duration to measure, so such a run is discarded.
                // The clear() below also brings a moved-from vector back to a known empty state.
                if (run.size() >= 2)
                    runs.push_back(std::move(run));
                run.clear();
            }
        }
        run.push_back(&point);
    }
    if (run.size() >= 2)
        runs.push_back(std::move(run));

    // Keyed by whole seconds, so a level finds the power figure of the same bucket; levels without
    // one are left out of the mean.
    std::map<int64_t, double> watts;
    for (const auto& point : power)
        watts.try_emplace(wholeSeconds(point.date), point.value);

    double totalDrop = 0;
    double totalDuration = 0;
    double powerSum = 0;
    int64_t powerCount = 0;
    for (const auto& points : runs) {
        const std::size_t n = points.size();
        // Trims the flat ends of a run: `s` is the last point before the first real drop, `e` the
        // point where the last drop arrives. Levels 80, 80, 79, 78, 78 at 300 s spacing give s = 1
        // and e = 3, so 2 points in 600 s. Changes of up to 0.05 do not count as drops.
        std::optional<std::size_t> s;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (points[i + 1]->value < points[i]->value - 0.05) {
                s = i;
                break;
            }
        }
        if (!s)
            continue;
        std::size_t e = *s + 1;
        for (std::size_t j = *s + 1; j < n; ++j) {
            if (points[j]->value < points[j - 1]->value - 0.05)
                e = j;
        }
        const double drop = points[*s]->value - points[e]->value;
        const double duration = std::chrono::duration<double>(points[e]->date - points[*s]->date).count();
        // Short or shallow runs say little about the rate. The negated form also turns away a drop
        // that is not a number.
        if (!(drop >= 1.0 && duration >= 600))
            continue;
        totalDrop += drop;
        totalDuration += duration;
        for (std::size_t i = *s; i <= e; ++i) {
            if (auto found = watts.find(wholeSeconds(points[i]->date)); found != watts.end()) {
                powerSum += found->second;
                ++powerCount;
            }
        }
    }
    // The rate comes from the sums, so long runs weigh more than short ones: 6 points lost over
    // 5400 s are 1.5 hours and 4 percent per hour.
    if (!(totalDuration >= 1200 && totalDrop >= 3.0))
        return std::nullopt;
    const double hours = totalDuration / 3600;
    Usual usual;
    usual.percentPerHour = totalDrop / hours;
    if (powerCount > 0)
        usual.watts = powerSum / double(powerCount);
    usual.hours = hours;
    usual.days = days;
    return usual;
}

void BatteryHistory::apply(std::optional<Usual> usual, std::vector<double> levels)
{
    // Compared first, so that the signal is sent only for a real change; the new value is in place
    // before it goes out.
    if (usual != m_usual) {
        m_usual = std::move(usual);
        usualChanged.send();
    }
    if (levels != m_recentLevels) {
        m_recentLevels = std::move(levels);
        recentLevelsChanged.send();
    }
    // Taken at the end, so the 300 s count from when a refresh finished. The flag falls last:
    // until then a further refresh() returns at once.
    m_lastRefresh = m_clock();
    m_refreshing = false;
}

} // namespace tarnel
