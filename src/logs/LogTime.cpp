/*
 * Converts between microsecond counts since 1970 and dates written as text. Writing goes through
 * the C library's local calendar, after `floorDiv` has split off the whole seconds so that times
 * before 1970 round down too. Reading does its own calendar arithmetic to get seconds and asks for
 * the local offset only when the text names no zone. When the local calendar fails, texts come
 * back empty, the offset is zero and day starts fall back to UTC days.
 */
#include "logs/LogTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace tarnel {
namespace {

// Days from 1970-01-01 in the proleptic Gregorian calendar (years start in March).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // January and February count as months of the year before, which puts the leap day at the end
    // of the year. For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
    // 135080 - 719468 gives 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Gives the days before each month counted from March: 0 for March, 31 for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Leaves `out` untouched unless both digits are there, and checks the end of the buffer before it
// reads.
bool twoDigits(const unsigned char* b, size_t n, size_t at, int& out)
{
    if (at + 2 > n || !isDigit(b[at]) || !isDigit(b[at + 1]))
        return false;
    out = (b[at] - '0') * 10 + (b[at + 1] - '0');
    return true;
}

bool localTm(int64_t seconds, std::tm& out)
{
    const auto t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, &out) != nullptr;
}

} // namespace

LogTime logNow()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<LogTime>(ts.tv_sec) * MicrosPerSecond + ts.tv_nsec / 1000;
}

LogTime fromSeconds(double seconds)
{
    if (std::isnan(seconds))
        return 0;
    // Floor, not a cast, so negative times round to the earlier microsecond as positive ones do:
    // -1.5 becomes -2. The limits of 9.0e18 lie inside the 64-bit range, so the casts below cannot
    // overflow, even for infinities.
    const double micros = std::floor(seconds * 1e6);
    if (micros >= 9.0e18)
        return static_cast<LogTime>(9.0e18);
    if (micros <= -9.0e18)
        return static_cast<LogTime>(-9.0e18);
    return static_cast<LogTime>(micros);
}

long localUtcOffsetSeconds(int64_t unixSeconds)
{
    std::tm tm {};
    if (!localTm(unixSeconds, tm))
        return 0;
    return tm.tm_gmtoff;
}

// Whole seconds as a date, saturating at the ends of the 64-bit range.
LogTime fromWholeSeconds(int64_t seconds)
{
    constexpr int64_t Limit = INT64_MAX / MicrosPerSecond;
    if (seconds > Limit)
        return INT64_MAX;
    if (seconds < -Limit)
        return INT64_MIN;
    return seconds * MicrosPerSecond;
}

// Local midnight `days` days after the day of `t`; a day of 86,400 s when the calendar cannot tell.
// Dates near the 64-bit ends (no calendar has them) saturate rather than wrap.
static LogTime localMidnight(LogTime t, int days)
{
    std::tm tm {};
    constexpr int64_t MicrosPerDay = 86400 * MicrosPerSecond;
    const int64_t day = floorDiv(t, MicrosPerDay);
    // The day number is compared with the limits before it is multiplied, since the product is
    // what could overflow.
    const LogTime fallback = day + days > INT64_MAX / MicrosPerDay ? INT64_MAX
        : day + days < INT64_MIN / MicrosPerDay                  ? INT64_MIN
                                                                 : (day + days) * MicrosPerDay;
    if (!localTm(floorDiv(t, MicrosPerSecond), tm))
        return fallback;
    // mktime carries an overflowing day into the next month, so 32 January becomes 1 February.
    tm.tm_mday += days;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    // Lets mktime work out whether summer time holds at that midnight; the flag copied from `t`
    // could be wrong on a day when the clocks change.
    tm.tm_isdst = -1;
    const std::time_t midnight = mktime(&tm);
    if (midnight == static_cast<std::time_t>(-1))
        return fallback;
    return fromWholeSeconds(static_cast<int64_t>(midnight));
}

LogTime startOfLocalDay(LogTime t) { return localMidnight(t, 0); }

// Goes by the calendar rather than adding 86,400 s, because a day on which the clocks change is
// shorter or longer than that.
LogTime startOfNextLocalDay(LogTime t) { return localMidnight(t, 1); }

bool sameLocalDay(LogTime a, LogTime b) { return startOfLocalDay(a) == startOfLocalDay(b); }

std::string localDateText(LogTime t, const char* pattern)
{
    std::tm tm {};
    if (!localTm(floorDiv(t, MicrosPerSecond), tm))
        return {};
    char buffer[128];
    // strftime returns 0 when the result does not fit in the buffer, and the text is then empty.
    const size_t written = strftime(buffer, sizeof buffer, pattern, &tm);
    return std::string(buffer, written);
}

std::string logTimestampText(LogTime t)
{
    // For t = -1 this is second -1, and the remainder below goes from -1 to 999,999.
    const int64_t seconds = floorDiv(t, MicrosPerSecond);
    // The remainder, not t - seconds * 1e6: that product overflows near INT64_MIN.
    int64_t micros = t % MicrosPerSecond;
    if (micros < 0)
        micros += MicrosPerSecond; // always 0 … 999,999
    std::tm tm {};
    if (!localTm(seconds, tm))
        return {};
    char date[64];
    const size_t n = strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &tm);
    const long offset = tm.tm_gmtoff;
    // The sign is printed on its own, so an offset of less than an hour keeps it: -1800 gives
    // "-0030".
    const long absOffset = offset < 0 ? -offset : offset;
    char tail[32];
    std::snprintf(tail, sizeof tail, ".%06d%c%02ld%02ld", static_cast<int>(micros), offset < 0 ? '-' : '+',
        absOffset / 3600, (absOffset % 3600) / 60);
    return std::string(date, n) + tail;
}

std::optional<std::pair<LogTime, size_t>> parseLogTimestamp(const unsigned char* b, size_t n, size_t s)
{
    // 19 is the length of the date and time up to the seconds. This check covers all the fixed
    // positions read below.
    if (s + 19 > n)
        return std::nullopt;
    auto digitsAt = [&](size_t at, size_t count, int& out) {
        int v = 0;
        for (size_t i = 0; i < count; ++i) {
            if (!isDigit(b[s + at + i]))
                return false;
            v = v * 10 + (b[s + at + i] - '0');
        }
        out = v;
        return true;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digitsAt(0, 4, year) || b[s + 4] != '-' || !digitsAt(5, 2, month) || b[s + 7] != '-'
        || !digitsAt(8, 2, day) || (b[s + 10] != 'T' && b[s + 10] != ' ') || !digitsAt(11, 2, hour)
        || b[s + 13] != ':' || !digitsAt(14, 2, minute) || b[s + 16] != ':' || !digitsAt(17, 2, second))
        return std::nullopt;
    // A second of 60 is let through for leap seconds; the sum below turns it into second 0 of the
    // next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;

    size_t p = s + 19;
    // The fraction is kept to the microsecond; finer digits are read and dropped.
    int64_t micros = 0;
    if (p < n && (b[p] == '.' || b[p] == ',')) {
        size_t q = p + 1;
        // The weight drops tenfold with each digit: ".25" adds 200,000 and 50,000. After six
        // digits it is 0, so further digits are passed over without effect.
        int64_t weight = 100000;
        while (q < n && isDigit(b[q])) {
            micros += (b[q] - '0') * weight;
            weight /= 10;
            ++q;
        }
        // A point or comma with no digit after it is not part of the date, so `p` stays in front
        // of it.
        if (q > p + 1)
            p = q;
    }

    std::optional<long> offset;
    // `q` looks ahead past one space, while `p` moves only once a zone is recognised. A space
    // followed by other text is therefore left for the caller.
    size_t q = p;
    if (p < n && b[p] == ' ')
        q = p + 1;
    if (q < n) {
        if (b[q] == 'Z') {
            offset = 0;
            p = q + 1;
        } else if (q + 3 <= n
            && ((b[q] == 'G' && b[q + 1] == 'M' && b[q + 2] == 'T') || (b[q] == 'U' && b[q + 1] == 'T' && b[q + 2] == 'C'))) {
            offset = 0;
            p = q + 3;
        } else if (b[q] == '+' || b[q] == '-') {
            int hh = 0, mm = 0;
            size_t r = q + 3;
            if (twoDigits(b, n, q + 1, hh)) {
                if (r < n && b[r] == ':')
                    ++r;
                if (twoDigits(b, n, r, mm)) {
                    // "+05:30" and "+0530" both give 5 * 3600 + 30 * 60 = 19,800.
                    long value = hh * 3600L + mm * 60L;
                    offset = b[q] == '-' ? -value : value;
                    p = r + 2;
                }
            }
        }
    }

    const int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    const long zone = offset ? *offset : localUtcOffsetSeconds(seconds);
    // Zones east of UTC are ahead of it, so the offset is subtracted: 12:00 +0200 is 10:00 UTC.
    return std::pair { (seconds - zone) * MicrosPerSecond + micros, p };
}

std::optional<LogTime> parseLogDate(std::string_view text)
{
    auto parsed = parseLogTimestamp(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0);
    if (!parsed)
        return std::nullopt;
    return parsed->first;
}

} // namespace tarnel
