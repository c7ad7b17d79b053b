#pragma once

#include "logs/LogEntryList.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarnel {

// A run of consecutive alike shown entries, shown as one line of the list. All rows
// of one rebuild share one list of shown entries; a row is a slice of it. The list
// shares its entries with the session's window, so rows cost pointers, not copies,
// and stay whole while the window moves on.
struct LogRow {
    int64_t id = 0; // the first entry's id
    std::shared_ptr<const std::vector<SharedLogEntry>> shown;
    size_t begin = 0;
    size_t end = 0;
    bool varied = false; // some message of the run differs from the first's text

    LogEntryView entries() const { return { shown->data() + begin, end - begin }; }
    const LogEntry& first() const { return *(*shown)[begin]; }
    const LogEntry& last() const { return *(*shown)[end - 1]; }
    size_t count() const { return end - begin; }
    // The text the row shows: a run of alike messages whose numbers differ shows its
    // newest ("live tick 60" for a run of ticks 45 to 60), so a followed log never
    // shows a stale figure beside the run's count.
    const std::string& message() const { return varied ? last().message : first().message; }

    bool operator==(const LogRow& other) const
    {
        return id == other.id && count() == other.count() && last().id == other.last().id;
    }
};

} // namespace tarnel
