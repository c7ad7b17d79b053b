#pragma once

#include "logs/LogEntry.h"
#include "logs/LogLevel.h"
#include "logs/LogTarget.h"
#include "platform/JournalQuery.h"
#include "platform/JournalRecord.h"
#include "platform/UserIdRange.h"

#include <set>
#include <string>
#include <vector>

namespace tarnel {

// What selects a target's entries. The journal matches fields exactly, so the
// query narrows the read as far as the journal can, and `accepts` applies the
// rest (an executable path prefix, a process name next to a pid, the exact levels)
// to every entry read.
class LogPredicate {
public:
    LogPredicate(const LogTarget& target, const LogLevelSet& levels);

    const std::vector<std::vector<std::string>>& matchGroups() const { return m_groups; }
    bool accepts(const LogEntry& entry) const;
    // Applied to the journal's fields before they become an entry: the system target
    // keeps the system's own entries (the kernel's, system services', those of
    // accounts outside the users' ids); an entry that names no account is kept.
    bool acceptsOrigin(const JournalRecord& record, const UserIdRange& users) const;

    // A bounded read from `start` to `end` (whole seconds that cover the range).
    JournalQuery showQuery(LogTime start, LogTime end, const JournalSource& source) const;
    // A live read of everything from `since` on.
    JournalQuery streamQuery(LogTime since, const JournalSource& source) const;

private:
    JournalQuery baseQuery(const JournalSource& source) const;

    LogLevelSet m_levels;
    std::vector<std::vector<std::string>> m_groups;
    // Post-read rules; an entry passes when the pid rule or the path rule accepts it.
    bool m_matchesNothing = false;
    bool m_systemOnly = false;
    bool m_filterByTarget = false;
    std::set<int32_t> m_pids;
    std::string m_pathPrefix;
    std::string m_exactPath;
    std::string m_processName; // for a process target: the executable's name beside its pid
    std::set<std::string> m_names; // a tool known only by name: its process name or syslog identifier
    std::string m_unit;
};

} // namespace tarnel
