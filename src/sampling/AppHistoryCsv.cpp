/*
 * Writes an app's stored history as comma-separated text and supplies the helpers for its file
 * name, dates and text fields. exportAppHistory() fetches one series per metric, appHistoryCsv()
 * merges them into lines by time, and the finished text goes to the target in one atomic write.
 * The series need not share their times: a line appears for each time found in at least one of
 * them.
 */
#include "sampling/AppHistoryCsv.h"

#include "base/AtomicFile.h"
#include "model/Metric.h"
#include "sampling/HistoryStore.h"

#include "model/Format.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

namespace tarnel {

namespace {

using PointMap = std::map<Date, double>;

PointMap firstValues(const std::vector<SeriesPoint>& points)
{
    PointMap map;
    for (const SeriesPoint& point : points)
        map.emplace(point.date, point.value); // a repeated date keeps its first value
    return map;
}

} // namespace

std::string isoDateText(Date date)
{
    // Floor rounds down before 1970 too: half a second before the epoch becomes 23:59:59, where
    // truncation would give 00:00:00 of the next day.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count();
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string appHistoryCsv(const AppHistorySeries& series)
{
    struct Column {
        PointMap points;
        double factor;
    };
    // The order must match AppHistoryCsvHeader, as nothing else ties a figure to its heading. The
    // factors turn stored units into shown ones: 2500 bytes per second become 2.5 kB/s, a graphics
    // share of 0.25 becomes 25 %.
    const std::array<Column, 6> columns { {
        { firstValues(series.cpu), 1.0 },
        { firstValues(series.memory), 1.0 / BytesPerMB },
        { firstValues(series.power), 1.0 },
        { firstValues(series.disk), 0.001 },
        { firstValues(series.network), 0.001 },
        { firstValues(series.gpu), 100.0 },
    } };
    // The set merges equal times across the series and sorts them, which gives one line per time,
    // oldest first.
    std::set<Date> times;
    for (const Column& column : columns)
        for (const auto& [date, value] : column.points)
            times.insert(date);

    std::string text(AppHistoryCsvHeader);
    text += '\n';
    for (const Date& time : times) {
        text += isoDateText(time);
        for (const Column& column : columns) {
            text += ',';
            auto found = column.points.find(time);
            // A figure that is not a number leaves its field empty rather than writing "—".
            if (found != column.points.end() && std::isfinite(found->second * column.factor))
                text += fixedText(found->second * column.factor, 3);
        }
        text += '\n';
    }
    return text;
}

std::string csvField(std::string_view text)
{
    std::string field;
    // The apostrophe goes in before the test for quoting, so it ends up inside the quotes: =a,b
    // becomes "'=a,b".
    if (!text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' || text.front() == '@'))
        field += '\'';
    field += text;
    if (field.find_first_of(",\"\n\r") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string appHistoryFileName(std::string_view appName, HistoryRange range)
{
    std::string name;
    for (char c : appName) {
        // Compared as unsigned: where char is signed, the bytes of UTF-8 letters beyond ASCII are
        // negative and would pass for control characters.
        const auto byte = static_cast<unsigned char>(c);
        name += (c == '/' || byte < 0x20 || byte == 0x7f) ? '-' : c;
    }
    // Leading dots would hide the file. A name of dots alone ends up empty and falls back to
    // "App".
    const auto firstKept = name.find_first_not_of('.');
    name.erase(0, firstKept == std::string::npos ? name.size() : firstKept);
    if (name.empty())
        name = "App";
    name += ' ';
    name += historyRangeFileWords(range);
    name += ".csv";
    return name;
}

std::optional<std::string> exportAppHistory(HistoryStore& store, const std::string& appID, Date start, Date end,
    const std::filesystem::path& target)
{
    auto fetch = [&](Metric metric) { return store.appSeries(appID, metric, start, end); };
    // Listed in the member order of AppHistorySeries; the power series is the one stored under
    // Metric::battery.
    const AppHistorySeries series { fetch(Metric::cpu), fetch(Metric::memory), fetch(Metric::battery),
        fetch(Metric::disk), fetch(Metric::network), fetch(Metric::gpu) };
    // An error_code is true only when it holds an error, so success falls through to the empty
    // result.
    if (std::error_code error = writeFileAtomically(target, appHistoryCsv(series)))
        return error.message();
    return std::nullopt;
}

} // namespace tarnel
