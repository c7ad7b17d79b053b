#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnel {

// Dates of the log reader: microseconds since 1970-01-01 00:00:00 UTC. The journal
// stamps entries in microseconds and every text we write stops there, so whole
// microseconds keep a date exact through a round trip where floating seconds would not.
using LogTime = int64_t;

inline constexpr LogTime MicrosPerSecond = 1'000'000;
// "The distant past": what a date that a file does not give sorts as.
inline constexpr LogTime DistantPast = INT64_MIN / 2;

LogTime logNow();
inline double toSeconds(LogTime t) { return static_cast<double>(t) / 1e6; }
// Seconds as a date; NaN and values out of range clamp instead of overflowing.
LogTime fromSeconds(double seconds);
// Whole seconds as a date, saturating instead of overflowing.
LogTime fromWholeSeconds(int64_t seconds);
// Floor division that stays right for dates before 1970.
inline int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Local calendar days.
LogTime startOfLocalDay(LogTime t);
LogTime startOfNextLocalDay(LogTime t);
bool sameLocalDay(LogTime a, LogTime b);
// Offset of local time from UTC, in seconds, at the given instant.
long localUtcOffsetSeconds(int64_t unixSeconds);

// "yyyy-MM-dd HH:mm:ss.uuuuuu+hhmm" in the current time zone.
std::string logTimestampText(LogTime t);
// Local date and time in a fixed pattern, for headers and file names.
std::string localDateText(LogTime t, const char* strftimePattern);

// Reads "YYYY-MM-DD[T ]hh:mm:ss[.,fraction][ ][Z|GMT|UTC|±hh[:]mm]" at `start`.
// Gives the date and the index just past what was read, or nothing.
std::optional<std::pair<LogTime, size_t>> parseLogTimestamp(const unsigned char* bytes, size_t count, size_t start);
std::optional<LogTime> parseLogDate(std::string_view text);

} // namespace tarnel
