/*
 * Gives each history range its names and its length in seconds, with one switch per property. The
 * switches have no default case, so the compiler can warn when a new range is left out; the return
 * after each one treats a value outside the enum as the last hour.
 */
#include "model/HistoryRange.h"

namespace tarnel {

std::string_view historyRangeTitle(HistoryRange range)
{
    switch (range) {
    case HistoryRange::live: return "Right Now";
    case HistoryRange::hour1: return "Last Hour";
    case HistoryRange::hours12: return "Last 12 Hours";
    case HistoryRange::hours24: return "Last 24 Hours";
    case HistoryRange::days7: return "Last 7 Days";
    case HistoryRange::days30: return "Last 30 Days";
    }
    return "Last Hour";
}

// These texts are the stored form: after a change to one, historyRangeFromRaw finds no range for a
// name saved earlier.
std::string_view historyRangeRawValue(HistoryRange range)
{
    switch (range) {
    case HistoryRange::live: return "live";
    case HistoryRange::hour1: return "hour1";
    case HistoryRange::hours12: return "hours12";
    case HistoryRange::hours24: return "hours24";
    case HistoryRange::days7: return "days7";
    case HistoryRange::days30: return "days30";
    }
    return "hour1";
}

std::optional<HistoryRange> historyRangeFromRaw(std::string_view raw)
{
    // Searches only allHistoryRanges, so a new range must be added there too. "hours24" matches at
    // the fourth entry, while "24 h" matches none.
    for (HistoryRange range : allHistoryRanges)
        if (historyRangeRawValue(range) == raw)
            return range;
    return std::nullopt;
}

std::string_view historyRangeShortTitle(HistoryRange range)
{
    switch (range) {
    case HistoryRange::live: return "Now";
    case HistoryRange::hour1: return "1 h";
    case HistoryRange::hours12: return "12 h";
    case HistoryRange::hours24: return "24 h";
    case HistoryRange::days7: return "7 d";
    case HistoryRange::days30: return "30 d";
    }
    return "1 h";
}

std::string_view historyRangeFileWords(HistoryRange range)
{
    switch (range) {
    case HistoryRange::live: return "last minutes";
    case HistoryRange::hour1: return "last hour";
    case HistoryRange::hours12: return "last 12 hours";
    case HistoryRange::hours24: return "last 24 hours";
    case HistoryRange::days7: return "last 7 days";
    case HistoryRange::days30: return "last 30 days";
    }
    return "last hour";
}

double historyRangeSpan(HistoryRange range)
{
    switch (range) {
    case HistoryRange::live: return 300;
    case HistoryRange::hour1: return 3600;
    case HistoryRange::hours12: return 43200;
    case HistoryRange::hours24: return 86400;
    case HistoryRange::days7: return 604800;
    // A fixed length, not a calendar month: 30 × 86400 = 2592000.
    case HistoryRange::days30: return 2592000;
    }
    return 3600;
}

} // namespace tarnel
