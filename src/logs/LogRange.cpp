/*
 * Gives ranges a raw key and a picker title. Reading a key back tries the keys in AllLogRanges, so
 * a range left out of that array could be written but not read; an unknown key, such as "Hour" for
 * "hour", gives nullopt.
 */
#include "logs/LogRange.h"

namespace tarnel {

std::string_view logRangeRaw(LogRange range)
{
    switch (range) {
    case LogRange::Live: return "live";
    case LogRange::Minutes5: return "minutes5";
    case LogRange::Minutes15: return "minutes15";
    case LogRange::Hour: return "hour";
    case LogRange::Today: return "today";
    }
    return "minutes15";
}

std::string_view logRangeTitle(LogRange range)
{
    switch (range) {
    case LogRange::Live: return "Live";
    case LogRange::Minutes5: return "5 min";
    case LogRange::Minutes15: return "15 min";
    case LogRange::Hour: return "1 hour";
    case LogRange::Today: return "Today";
    }
    return "15 min";
}

std::optional<LogRange> logRangeFromRaw(std::string_view raw)
{
    for (LogRange range : AllLogRanges) {
        if (logRangeRaw(range) == raw)
            return range;
    }
    return std::nullopt;
}

} // namespace tarnel
