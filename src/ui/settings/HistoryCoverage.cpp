/*
 * Summarises the history store: file size, oldest record, hours covered per day and a status
 * sentence. The read() method gathers these in one go; for the coverage it asks the store for
 * hourly buckets and counts the returned points by local calendar day. Nothing is kept between
 * calls.
 */
#include "ui/settings/HistoryCoverage.h"

#include "sampling/HistoryStore.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// Carries only the instant, in milliseconds since the epoch; localTime() brings the time zone
// back.
Date dateOf(const QDateTime& time)
{
    return Date(std::chrono::milliseconds(time.toMSecsSinceEpoch()));
}

QDateTime localTime(Date date)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

} // namespace

int HistoryCoverage::daysRecorded() const
{
    return int(std::count_if(coverage.begin(), coverage.end(), [](double day) { return day > 0; }));
}

std::vector<double> HistoryCoverage::coverageOf(HistoryStore& store, const QDateTime& now)
{
    std::vector<double> coverage(30, 0.0);
    const QDate today = now.date();
    const QDateTime todayStart = today.startOfDay();
    const QDateTime start = today.addDays(-29).startOfDay();
    const QDateTime end = today.addDays(1).startOfDay();
    // An invalid day boundary yields 30 zeros, not an error.
    if (!todayStart.isValid() || !start.isValid() || !end.isValid())
        return coverage;
    // One bucket per clock hour: 720 on an ordinary month, one less or more across a
    // change of daylight-saving time.
    const int64_t hours = start.secsTo(end) / 3600;
    const auto series = store.systemSeries(HistoryStore::Column::cpu, dateOf(start), dateOf(end), hours);
    std::vector<int> counts(30, 0);
    for (const SeriesPoint& point : series) {
        // Counting calendar dates, not blocks of 24 hours, keeps points on the right day when a
        // day has 23 or 25 hours.
        const qint64 day = start.date().daysTo(localTime(point.date).date());
        if (day >= 0 && day < 30)
            ++counts[std::size_t(day)];
    }
    // Today is measured against the hours begun so far: at 09:20 that is 10. The minimum of 1
    // avoids dividing by zero at midnight.
    const double todayHours = std::max(1.0, std::ceil(double(todayStart.secsTo(now)) / 3600));
    // Twelve buckets on a past day give 0.5; the cap holds a 25-hour day at 1.
    for (std::size_t i = 0; i < 30; ++i)
        coverage[i] = std::min(double(counts[i]) / (i == 29 ? todayHours : 24.0), 1.0);
    return coverage;
}

HistoryCoverage HistoryCoverage::read(HistoryStore& store, const QDateTime& now)
{
    HistoryCoverage result;
    result.size = store.fileSize();
    if (const auto oldest = store.oldestDate())
        result.oldest = localTime(*oldest);
    result.coverage = coverageOf(store, now);
    // Read after the queries, so a write they just retried is reflected.
    result.notice = noticeOf(store.status().note);
    return result;
}

std::optional<std::string> HistoryCoverage::noticeOf(const std::string& note)
{
    if (note.empty())
        return std::nullopt;
    std::string text = note;
    // Only ASCII letters are raised; other first bytes stay as they are.
    if (text.front() >= 'a' && text.front() <= 'z')
        text.front() = char(text.front() - 'a' + 'A');
    return text;
}

} // namespace tarnel
