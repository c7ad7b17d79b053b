// The read side of HistoryStore: series, averages, sums, peaks, rankings and
// the latest insights, all through read connections.
#include "sampling/HistoryStore.h"

#include "model/Insight.h"
#include "model/Metric.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace tarnel {

namespace {

// App rows are stamped with the start of their 900 s bucket. Half a bucket is added so a point
// sits in the middle of the time it describes: a row at 1800 is drawn at 2250.
constexpr int64_t BucketMiddle = 450;
constexpr int64_t BucketSeconds = 900;

// The cast drops the fraction toward zero, so 10.9 s becomes 10, matching the whole-second stamps
// in the tables.
int64_t wholeSeconds(Date date)
{
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

Date dateAt(int64_t seconds) { return dateFromSecondsSince1970(double(seconds)); }

// Hashes texts and string views alike, so a row's app id is looked up without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// The bucket writer stores cpu, mem and gpu as averages, but disk, network and energy as totals.
// Only the totals are divided by the sampled seconds here: 600 read plus 300 written over 900 s
// gives a rate of 1. MAX(1, seconds) keeps a bucket with hardly any samples from dividing by zero.
std::string_view appSeriesExpression(Metric metric)
{
    switch (metric) {
    case Metric::cpu:
        return "cpu";
    case Metric::memory:
        return "mem";
    case Metric::disk:
        return "(disk_read + disk_write) / MAX(1, seconds)";
    case Metric::network:
        return "(net_in + net_out) / MAX(1, seconds)";
    case Metric::gpu:
        return "gpu";
    case Metric::battery:
        return "energy / MAX(1, seconds)";
    }
    // Reached only by a value outside the enumerators; the switch returns for each named metric.
    return "cpu";
}

} // namespace

std::vector<SeriesPoint> HistoryStore::systemSeries(Column column, Date from, Date to, int64_t count)
{
    {
        // The lock covers just the flush, so the scan below does not hold up recording. Passing
        // false keeps the running sums: the minute is written as it stands and its row is replaced
        // when the minute is flushed again.
        std::lock_guard guard(m_lock);
        flushMinute(false);
    }
    const int64_t f = wholeSeconds(from);
    const int64_t t = wholeSeconds(to);
    // An hour asked for in 30 points gives 120 s buckets. The width never falls below 60 s because
    // there is one row per minute. The division rounds down, so the result can hold more points
    // than `count`.
    const int64_t bucket = std::max<int64_t>((t - f) / std::max<int64_t>(count, 1), 60);
    // A column name cannot be bound as a parameter. It comes from the fixed ColumnNames table, not
    // from a caller's text.
    const std::string name(columnName(column));
    // The rows come in time order straight from the table (the time is its key)
    // and are averaged per bucket here: grouping them in SQL sorts a month of
    // rows first, which cost more than reading them.
    std::vector<SeriesPoint> points;
    points.reserve(std::size_t(std::clamp<int64_t>(count, 1, 4096)));
    // No row can fall in bucket -1, since the query starts at `f`; the first row therefore always
    // opens a new bucket.
    int64_t current = -1;
    double sum = 0;
    int64_t values = 0;
    // Emits the mean at the bucket's middle: with 120 s buckets, index 2 lands at f + 300. Buckets
    // without values add no point, so a gap in recording stays a gap rather than becoming zero.
    const auto close = [&] {
        if (values > 0)
            points.push_back({ dateAt(f + current * bucket + bucket / 2), sum / double(values) });
    };
    // The loop keeps a single running sum, so it depends on ORDER BY: rows out of order would
    // split a bucket into several points.
    forEachRow("SELECT ts, " + name + " FROM system WHERE ts >= ? AND ts < ? AND " + name + " IS NOT NULL ORDER BY ts",
        { f, t }, [&](const SqlRowView& row) {
            const auto ts = row.integer(0);
            const auto value = row.number(1);
            if (!ts || !value)
                return;
            const int64_t b = (*ts - f) / bucket;
            if (b != current) {
                close();
                current = b;
                sum = 0;
                values = 0;
            }
            sum += *value;
            ++values;
        });
    // The last bucket has no following row to close it.
    close();
    return points;
}

std::vector<SeriesPoint> HistoryStore::appSeries(const std::string& app, Metric metric, Date from, Date to)
{
    {
        std::lock_guard guard(m_lock);
        flushAppBucket(false);
    }
    // The range is tested against the bucket's start, so a bucket that began before `from` is left
    // out even if it reaches into the range. topApps counts such a bucket in part.
    const auto rows = query("SELECT ts, " + std::string(appSeriesExpression(metric))
            + " FROM apps WHERE app = ? AND ts >= ? AND ts < ? ORDER BY ts",
        { app, wholeSeconds(from), wholeSeconds(to) });
    std::vector<SeriesPoint> points;
    points.reserve(rows.size());
    for (const auto& row : rows) {
        const auto ts = sqlInteger(sqlAt(row, 0));
        const auto value = sqlDouble(sqlAt(row, 1));
        if (ts && value)
            points.push_back({ dateAt(*ts + BucketMiddle), *value });
    }
    return points;
}

std::optional<double> HistoryStore::averageSince(Column column, Date since)
{
    // Held through the query, unlike in the series: a flush between reading the pending sums and
    // reading the table could count the minute twice or lose it.
    std::lock_guard guard(m_lock);
    const auto index = std::size_t(column);
    const std::optional<double> pending = m_minuteCounts[index] > 0
        ? std::optional(m_minuteSums[index] / m_minuteCounts[index])
        : std::nullopt;
    // A query may have written the pending minute early; it counts once, as pending.
    const std::string name(columnName(column));
    // With nothing pending, -1 excludes no row, as recorded minutes are always positive.
    const auto rows = query("SELECT AVG(" + name + "), COUNT(" + name + ") FROM system WHERE ts >= ? AND ts <> ?",
        { wholeSeconds(since), pending ? m_minuteStart : int64_t(-1) });
    std::optional<double> stored;
    int64_t count = 0;
    if (!rows.empty()) {
        const auto average = sqlDouble(sqlAt(rows.front(), 0));
        const auto rowCount = sqlInteger(sqlAt(rows.front(), 1));
        if (average && rowCount) {
            stored = average;
            count = *rowCount;
        }
    }
    // The pending minute weighs as much as one stored row: three rows averaging 0.2 and a pending
    // 0.6 give (0.6 + 0.6) / 4 = 0.3.
    if (stored && pending)
        return (double(count) * *stored + *pending) / double(count + 1);
    if (pending)
        return pending;
    return stored;
}

double HistoryStore::sumSince(Column column, Date since)
{
    std::lock_guard guard(m_lock);
    const auto index = std::size_t(column);
    const bool hasPending = m_minuteCounts[index] > 0;
    const std::string name(columnName(column));
    const auto rows = query("SELECT SUM(" + name + ") FROM system WHERE ts >= ? AND ts <> ?",
        { wholeSeconds(since), hasPending ? m_minuteStart : int64_t(-1) });
    // Each row is a rate held for its minute, so the sum integrates it.
    double stored = 0;
    if (!rows.empty())
        stored = sqlDouble(sqlAt(rows.front(), 0)).value_or(0) * 60;
    double pending = 0;
    if (hasPending) {
        // The unfinished minute counts only for the time passed: started at 1200 with the clock at
        // 1230.7, a mean rate of 50 adds 50 * 30 = 1500. An unusable clock reads as 0, and the
        // floor of one second then applies.
        const double clock = std::isfinite(now()) ? std::floor(now()) : 0.0;
        const double elapsed = std::max(1.0, clock - double(m_minuteStart));
        pending = m_minuteSums[index] / m_minuteCounts[index] * elapsed;
    }
    return stored + pending;
}

// Reads the table without flushing, so the minute in progress counts only if something has already
// written it. Rows are minute averages, so a shorter spike shows levelled out.
std::optional<double> HistoryStore::peakSince(Column column, Date since) const
{
    const std::string name(columnName(column));
    const auto rows = query("SELECT MAX(" + name + ") FROM system WHERE ts >= ?", { wholeSeconds(since) });
    if (rows.empty())
        return std::nullopt;
    return sqlDouble(sqlAt(rows.front(), 0));
}

std::optional<Date> HistoryStore::oldestDate() const
{
    const auto rows = query("SELECT MIN(ts) FROM system");
    if (rows.empty())
        return std::nullopt;
    // MIN over an empty table still returns one row, holding NULL, so the value is checked as well
    // as the row.
    if (const auto ts = sqlInteger(sqlAt(rows.front(), 0)))
        return dateAt(*ts);
    return std::nullopt;
}

std::vector<HistoryStore::AppTotal> HistoryStore::topApps(Metric metric, Date from, Date to, int64_t limit)
{
    {
        std::lock_guard guard(m_lock);
        flushAppBucket(false);
    }
    const double f = secondsSince1970(from);
    const double t = secondsSince1970(to);
    const double range = std::max(t - f, 1.0);

    // The rows are weighed and summed per app here rather than with GROUP BY:
    // over a month of buckets SQLite's sort for the grouping costs more than
    // the whole scan. Each row counts with the share of its covered span that
    // lies inside the range; a row covers at most one bucket (900 s), which
    // bounds the scan through the time index.
    std::string_view columns;
    // Each case names two columns, so the figures are always at positions 6 and 7 whatever the
    // metric.
    switch (metric) {
    case Metric::cpu:
        columns = "cpu, NULL";
        break;
    case Metric::memory:
        columns = "mem, NULL";
        break;
    case Metric::disk:
        columns = "disk_write, disk_read";
        break;
    case Metric::network:
        columns = "net_in, net_out";
        break;
    case Metric::gpu:
        columns = "gpu, NULL";
        break;
    case Metric::battery:
        columns = "energy, NULL";
        break;
    }
    const bool pair = metric == Metric::disk || metric == Metric::network;

    struct Total {
        std::string name;
        std::optional<std::string> bundle;
        bool hasName = false;
        std::optional<double> sum;  // absent until a row has the figure
        double sampledSeconds = 0; // inside the range (memory's mean)
    };
    std::unordered_map<std::string, Total, TextHash, std::equal_to<>> totals;
    // The time each bucket recorded inside the range (its span says how much of the
    // bucket the sampler ran).
    std::unordered_map<double, double> recorded;
    forEachRow("SELECT app, name, bundle, ts, span, seconds, " + std::string(columns)
            + " FROM apps WHERE ts > ? AND ts < ? AND ts + span > ?",
        { f - double(BucketSeconds), t, f }, [&](const SqlRowView& row) {
            const auto app = row.text(0);
            const auto ts = row.number(3);
            const auto span = row.number(4);
            const auto seconds = row.number(5);
            if (!app || !ts || !span || !seconds)
                return;
            auto found = totals.find(*app);
            if (found == totals.end())
                found = totals.emplace(std::string(*app), Total {}).first;
            Total& total = found->second;
            // The rows come in no set order, so the greatest name wins; otherwise an app whose
            // name changed could appear under either one from call to call.
            if (const auto name = row.text(1); name && (!total.hasName || *name > total.name)) {
                total.name = std::string(*name);
                total.hasName = true;
            }
            if (const auto bundle = row.text(2); bundle && (!total.bundle || *bundle > *total.bundle))
                total.bundle = std::string(*bundle);

            // A row at 1800 with span 900 and a range starting at 2100 has 600 s inside, so it
            // weighs 600 / 900, about 0.67.
            const double weight = std::max(0.0, std::min(*ts + *span, t) - std::max(*ts, f)) / std::max(1.0, *span);
            auto value = row.number(6);
            if (pair) {
                const auto second = row.number(7);
                value = value && second ? std::optional(*value + *second) : std::nullopt;
            }
            double& bucket = recorded[*ts];
            // Every app in a bucket repeats its span, so the maximum is taken; adding them would
            // count the same time once per app.
            bucket = std::max(bucket, *span * weight);
            // Averages must be multiplied by their seconds before they can be summed across
            // buckets; the stored totals take only the weight.
            const bool timed = !pair && metric != Metric::battery;
            if (timed)
                total.sampledSeconds += *seconds * weight;
            if (value)
                total.sum = total.sum.value_or(0) + *value * (timed ? *seconds * weight : weight);
        });

    double recordedSeconds = 0;
    for (const auto& [ts, seconds] : recorded)
        recordedSeconds += seconds;
    recordedSeconds = std::min(recordedSeconds, range);
    // Averages cover the time recorded, not the whole range: four minutes at 60 % are
    // 60 %, not 4 % of an hour.
    const double covered = std::max(1.0, recordedSeconds);
    std::vector<AppTotal> ranked;
    ranked.reserve(totals.size());
    for (auto& [app, total] : totals) {
        if (!total.hasName || !total.sum)
            continue;
        double value = *total.sum;
        // Memory is averaged over the app's own sampled time, while processor, graphics and energy
        // are spread over all recorded time: 0.4 in one of four full buckets becomes 0.1. Disk and
        // network stay totals.
        if (metric == Metric::memory)
            value /= std::max(1.0, total.sampledSeconds);
        else if (metric != Metric::disk && metric != Metric::network)
            value /= covered;
        // Written as a negation so that NaN is dropped too.
        if (!(value > 0) || !std::isfinite(value))
            continue;
        ranked.push_back({ app, std::move(total.name), std::move(total.bundle), value, recordedSeconds });
    }
    // The map has no fixed order, so equal values are ordered by id to keep the ranking steady.
    std::sort(ranked.begin(), ranked.end(), [](const AppTotal& a, const AppTotal& b) {
        return a.value != b.value ? a.value > b.value : a.id < b.id;
    });
    // A negative limit means no cut; zero gives an empty list.
    if (limit >= 0 && std::size_t(limit) < ranked.size())
        ranked.resize(std::size_t(limit));
    return ranked;
}

// Returns one figure, the median of the app's bucket averages over `days` before `before`, which
// is itself excluded.
std::optional<double> HistoryStore::appCPUValues(const std::string& app, double days, Date before) const
{
    const double end = secondsSince1970(before);
    const double start = end - days * 86'400;
    // Keeps the conversion to an integer below within range, and turns away a NaN or infinite
    // `days`.
    if (!std::isfinite(start) || std::fabs(start) > 1e15)
        return std::nullopt;
    const auto rows = query("SELECT cpu FROM apps WHERE app = ? AND ts >= ? AND ts < ? ORDER BY cpu",
        { app, int64_t(std::trunc(start)), wholeSeconds(before) });
    std::vector<double> values;
    values.reserve(rows.size());
    for (const auto& row : rows) {
        if (const auto value = sqlDouble(sqlAt(row, 0)))
            values.push_back(*value);
    }
    // Fewer than eight buckets, two hours' worth, are too few for a median to be given.
    if (values.size() < 8)
        return std::nullopt;
    // Relies on ORDER BY cpu. An even count takes the upper middle: of 8 values, the fifth
    // smallest.
    return values[values.size() / 2];
}

// The limit is applied before unreadable rows are skipped, so fewer than `limit` may come back.
std::vector<Insight> HistoryStore::recentInsights(int64_t limit) const
{
    const auto rows = query(
        "SELECT id, ts, kind, app, name, bundle, title, detail FROM insights ORDER BY ts DESC LIMIT ?", { limit });
    std::vector<Insight> insights;
    insights.reserve(rows.size());
    for (const auto& row : rows) {
        const auto* idText = sqlText(sqlAt(row, 0));
        const auto ts = sqlInteger(sqlAt(row, 1));
        const auto* kindText = sqlText(sqlAt(row, 2));
        const auto* app = sqlText(sqlAt(row, 3));
        const auto* name = sqlText(sqlAt(row, 4));
        const auto* title = sqlText(sqlAt(row, 6));
        const auto* detail = sqlText(sqlAt(row, 7));
        // The bundle is missing from this test because it may rightly be NULL; the other columns
        // are required.
        if (!idText || !ts || !kindText || !app || !name || !title || !detail)
            continue;
        const auto id = Uuid::parse(*idText);
        const auto kind = fromRawValue<Insight::Kind>(*kindText);
        if (!id || !kind)
            continue;
        Insight insight;
        insight.id = *id;
        insight.date = dateAt(*ts);
        insight.kind = *kind;
        insight.appID = *app;
        insight.appName = *name;
        if (const auto* bundle = sqlText(sqlAt(row, 5)))
            insight.bundlePath = *bundle;
        insight.title = *title;
        insight.detail = *detail;
        // The table has no column for this, so every insight read back is set not to notify.
        insight.notifies = false;
        insights.push_back(std::move(insight));
    }
    return insights;
}

} // namespace tarnel
