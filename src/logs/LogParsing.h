#pragma once

#include "logs/LogEntry.h"
#include "platform/JournalRecord.h"

#include <memory>
#include <optional>
#include <string_view>

namespace tarnel {

// The entry a journal record stands for, however the record was read. Fields used:
// MESSAGE, PRIORITY, __REALTIME_TIMESTAMP, _PID, TID, _COMM, SYSLOG_IDENTIFIER,
// _EXE, _SYSTEMD_UNIT, _SYSTEMD_USER_UNIT and CODE_FILE. A number field that holds
// no number, or one out of range, gives no entry, as does a record without MESSAGE.
std::optional<LogEntry> logEntryFromJournal(const JournalRecord& record);

// Turns one line of the journal's JSON output (`journalctl -o json`) into an entry.
// One parser is made per read and reused for every line; it is not thread-safe.
// A value is text, or an array of byte values for binary data; a field the journal
// holds more than once comes as an array, and its first value is used. A line that
// is not a JSON object gives nothing.
class LogParser {
public:
    LogParser();
    ~LogParser();
    LogParser(const LogParser&) = delete;
    LogParser& operator=(const LogParser&) = delete;

    std::optional<LogEntry> parse(std::string_view line);
    // The line's journal fields alone; false when it is not a well-formed entry.
    bool parseRecord(std::string_view line, JournalRecord& record);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tarnel
