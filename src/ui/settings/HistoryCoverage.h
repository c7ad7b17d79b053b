#pragma once

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

class HistoryStore;

// What the History page shows of the history file: its size, its oldest minute and, per day
// of the last 30 (today last), the share of the day's hours that hold a recorded minute.
struct HistoryCoverage {
    int64_t size = 0;
    std::optional<QDateTime> oldest;
    std::vector<double> coverage = std::vector<double>(30, 0.0);
    std::optional<std::string> error; // the erase that did not happen, when one was asked for
    // What the store says when it is not simply recording (it can't write the file, it
    // started a new one in place of a damaged one), as a sentence; absent while it records.
    std::optional<std::string> notice;

    // The sentence the page shows for the store's status note ("history is not being
    // recorded: …"): the note with its first letter raised; absent for an empty note.
    static std::optional<std::string> noticeOf(const std::string& note);

    // The days with anything recorded.
    int daysRecorded() const;

    // Reads the store (on a worker: it queries the file). `now` is local time.
    static HistoryCoverage read(HistoryStore& store, const QDateTime& now);
    // The coverage of the 30 days that end with `now`'s day, from the store's hourly buckets.
    static std::vector<double> coverageOf(HistoryStore& store, const QDateTime& now);
};

} // namespace tarnel
