#pragma once

#include "logs/LogEntry.h"

#include <memory>
#include <optional>
#include <string_view>

namespace tarnel {

// Turns one line of the journal's JSON output (`journalctl -o json`) into an entry.
// One parser is made per read and reused for every line; it is not thread-safe.
//
// Fields read: MESSAGE (text, or an array of byte values for binary data),
// PRIORITY, __REALTIME_TIMESTAMP, _PID, TID, _COMM, SYSLOG_IDENTIFIER, _EXE,
// _SYSTEMD_UNIT, _SYSTEMD_USER_UNIT and CODE_FILE. A field the journal holds more
// than once comes as an array; its first value is used. A number field that holds
// no number, or one out of range, drops the whole line, as does a line without
// MESSAGE or one that is not a JSON object.
class LogParser {
public:
    LogParser();
    ~LogParser();
    LogParser(const LogParser&) = delete;
    LogParser& operator=(const LogParser&) = delete;

    std::optional<LogEntry> parse(std::string_view line);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace tarnel
