// The read side of HistoryStore: series, averages, sums, peaks, rankings and
// the latest insights, all through read connections.
#include "sampling/HistoryStore.h"

#include "model/Insight.h"
#include "model/Metric.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

namespace tarnel {

namespace {

constexpr int64_t BucketMiddle = 450;

int64_t wholeSeconds(Date date)
{
    return std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
}

Date dateAt(int64_t seconds) { return dateFromSecondsSince1970(double(seconds)); }

// The shortest decimal text that reads back to the same double, always with a
// fractional part (86400.0), independent of the locale.
std::string sqlNumber(double value)
{
    if (!std::isfinite(value))
        value = 0;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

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
    return "cpu";
}

} // namespace

std::vector<SeriesPoint> HistoryStore::systemSeries(Column column, Date from, Date to, int64_t count)
{
    {
        std::lock_guard guard(m_lock);
        flushMinute(false);
    }
    const int64_t f = wholeSeconds(from);
    const int64_t t = wholeSeconds(to);
    const int64_t bucket = std::max<int64_t>((t - f) / std::max<int64_t>(count, 1), 60);
    const std::string name(columnName(column));
    const auto rows = query("SELECT (ts - ?) / ? AS b, AVG(" + name + ") FROM system WHERE ts >= ? AND ts < ? AND "
            + name + " IS NOT NULL GROUP BY b ORDER BY b",
        { f, bucket, f, t });
    std::vector<SeriesPoint> points;
    points.reserve(rows.size());
    for (const auto& row : rows) {
        const auto b = sqlInteger(sqlAt(row, 0));
        const auto average = sqlDouble(sqlAt(row, 1));
        if (b && average)
            points.push_back({ dateAt(f + *b * bucket + bucket / 2), *average });
    }
    return points;
}

std::vector<SeriesPoint> HistoryStore::appSeries(const std::string& app, Metric metric, Date from, Date to)
{
    {
        std::lock_guard guard(m_lock);
        flushAppBucket(false);
    }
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
    std::lock_guard guard(m_lock);
    const auto index = std::size_t(column);
    const std::optional<double> pending = m_minuteCounts[index] > 0
        ? std::optional(m_minuteSums[index] / m_minuteCounts[index])
        : std::nullopt;
    // A query may have written the pending minute early; it counts once, as pending.
    const std::string name(columnName(column));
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
        const double elapsed = std::max(1.0, std::floor(now()) - double(m_minuteStart));
        pending = m_minuteSums[index] / m_minuteCounts[index] * elapsed;
    }
    return stored + pending;
}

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
    const std::string D = sqlNumber(std::max(t - f, 1.0));
    const std::string F = sqlNumber(f);
    const std::string T = sqlNumber(t);
    // The share of a row's covered span that lies inside the range.
    const std::string W = "MAX(0, MIN(ts + span, " + T + ") - MAX(ts, " + F + ")) / MAX(1, span)";
    const std::string SW = "seconds * (" + W + ")";
    std::string expression;
    switch (metric) {
    case Metric::cpu:
        expression = "SUM(cpu * (" + SW + ")) / " + D;
        break;
    case Metric::memory:
        expression = "SUM(mem * (" + SW + ")) / MAX(1, SUM(" + SW + "))";
        break;
    case Metric::disk:
        expression = "SUM((disk_write + disk_read) * (" + W + "))";
        break;
    case Metric::network:
        expression = "SUM((net_in + net_out) * (" + W + "))";
        break;
    case Metric::gpu:
        expression = "SUM(gpu * (" + SW + ")) / " + D;
        break;
    case Metric::battery:
        expression = "SUM(energy * (" + W + ")) / " + D;
        break;
    }
    const auto rows = query("SELECT app, MAX(name), MAX(bundle), " + expression
            + " AS v FROM apps WHERE ts + span > ? AND ts < ? GROUP BY app ORDER BY v DESC LIMIT ?",
        { f, t, limit });
    std::vector<AppTotal> totals;
    totals.reserve(rows.size());
    for (const auto& row : rows) {
        const auto* app = sqlText(sqlAt(row, 0));
        const auto* name = sqlText(sqlAt(row, 1));
        const auto value = sqlDouble(sqlAt(row, 3));
        if (!app || !name || !value || !(*value > 0))
            continue;
        AppTotal total { *app, *name, std::nullopt, *value };
        if (const auto* bundle = sqlText(sqlAt(row, 2)))
            total.bundlePath = *bundle;
        totals.push_back(std::move(total));
    }
    return totals;
}

std::optional<double> HistoryStore::appCPUValues(const std::string& app, double days, Date before) const
{
    const double end = secondsSince1970(before);
    const double start = end - days * 86'400;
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
    if (values.size() < 8)
        return std::nullopt;
    return values[values.size() / 2];
}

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
        insight.notifies = false;
        insights.push_back(std::move(insight));
    }
    return insights;
}

} // namespace tarnel
