#include "logs/LogPredicate.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarnel {
namespace {

int highestPriorityOf(LogLevel level)
{
    switch (level) {
    case LogLevel::Fault: return 0;
    case LogLevel::Error: return 3;
    case LogLevel::Default: return 4;
    case LogLevel::Info: return 6;
    case LogLevel::Debug: return 7;
    }
    return 7;
}

int lowestPriorityOf(LogLevel level)
{
    switch (level) {
    case LogLevel::Fault: return 2;
    case LogLevel::Error: return 3;
    case LogLevel::Default: return 5;
    case LogLevel::Info: return 6;
    case LogLevel::Debug: return 7;
    }
    return 7;
}

std::vector<std::string> pidMatches(const std::vector<int32_t>& pids)
{
    std::vector<std::string> matches;
    for (int32_t pid : pids) {
        if (auto m = journalMatch("_PID", std::to_string(pid)))
            matches.push_back(*m);
    }
    return matches;
}

// A desktop entry is a file: no process runs from inside it, so it selects nothing by path.
bool isFolderPath(const std::string& path) { return !path.ends_with(".desktop"); }

} // namespace

LogPredicate::LogPredicate(const LogTarget& target, const LogLevelSet& levels)
    : m_levels(levels)
{
    using Kind = LogTarget::Kind;
    switch (target.kind) {
    case Kind::App: {
        const bool byPath = target.bundlePath && isFolderPath(*target.bundlePath);
        const auto& pids = target.bundlePath ? target.outsidePIDs : target.pids;
        m_pids = { pids.begin(), pids.end() };
        if (byPath) {
            // The journal cannot match a path prefix: read the range and keep the
            // entries of the app's processes or of executables inside its folder.
            m_pathPrefix = *target.bundlePath + "/";
            m_filterByTarget = true;
        } else if (!pids.empty()) {
            m_groups.push_back(pidMatches(pids));
            m_filterByTarget = true;
        } else {
            m_matchesNothing = true;
        }
        break;
    }
    case Kind::Tool:
        if (target.executablePath) {
            if (auto m = journalMatch("_EXE", *target.executablePath)) {
                m_groups.push_back({ *m });
                m_exactPath = *target.executablePath;
            }
        }
        if (!target.pids.empty())
            m_groups.push_back(pidMatches(target.pids));
        m_pids = { target.pids.begin(), target.pids.end() };
        m_filterByTarget = true;
        if (target.unit) {
            // A unit's own entries carry it as their unit, or as their user unit.
            for (const char* field : { "_SYSTEMD_UNIT", "_SYSTEMD_USER_UNIT" }) {
                if (auto m = journalMatch(field, *target.unit))
                    m_groups.push_back({ *m });
            }
            m_unit = *target.unit;
        }
        if (m_groups.empty()) {
            // Known by name alone: the program's name, or the name it logs under.
            std::vector<std::string> names = target.processNames;
            if (names.empty() && !target.name.empty())
                names.push_back(target.name);
            for (const auto& name : names) {
                // The kernel keeps 15 bytes of a program's name.
                if (auto m = journalMatch("_COMM", name.substr(0, 15)))
                    m_groups.push_back({ *m });
                if (auto m = journalMatch("SYSLOG_IDENTIFIER", name))
                    m_groups.push_back({ *m });
                m_names.insert(name.substr(0, 15));
                m_names.insert(name);
            }
        }
        if (m_groups.empty())
            m_matchesNothing = true;
        break;
    case Kind::Process:
        if (target.pids.empty()) {
            m_matchesNothing = true;
            break;
        }
        m_groups.push_back(pidMatches(target.pids));
        m_pids = { target.pids.begin(), target.pids.end() };
        m_filterByTarget = true;
        if (target.executablePath)
            m_processName = std::string(lastPathComponent(*target.executablePath));
        break;
    case Kind::Project:
        if (target.pids.empty())
            m_matchesNothing = true;
        else
            m_groups.push_back(pidMatches(target.pids));
        m_pids = { target.pids.begin(), target.pids.end() };
        m_filterByTarget = true;
        break;
    case Kind::System:
        // The system's own entries from the whole machine; the levels keep it to
        // errors and faults.
        m_systemOnly = true;
        break;
    }
    if (m_matchesNothing)
        m_groups = { { "_PID=-1" } };
}

bool LogPredicate::accepts(const LogEntry& entry) const
{
    if (m_matchesNothing || !m_levels.contains(entry.level))
        return false;
    if (!m_processName.empty() && !entry.processPath.empty()
        && lastPathComponent(entry.processPath) != m_processName)
        return false; // the pid was reused by another program
    if (m_filterByTarget) {
        // The same rules as the journal's matches, so what the tool hands us is
        // held to the target even when it holds more.
        if (m_pids.contains(entry.pid))
            return true;
        if (!m_exactPath.empty() && entry.processPath == m_exactPath)
            return true;
        if (!m_unit.empty() && entry.subsystem == m_unit)
            return true;
        if (!m_names.empty() && (m_names.contains(entry.process) || m_names.contains(entry.category)))
            return true;
        return !m_pathPrefix.empty() && entry.processPath.starts_with(m_pathPrefix);
    }
    return true;
}

bool LogPredicate::acceptsOrigin(const JournalRecord& record, const UserIdRange& users) const
{
    using F = JournalRecord::Field;
    if (!m_systemOnly)
        return true;
    if (record.has(F::Transport) && record.get(F::Transport) == "kernel")
        return true;
    if (record.has(F::Slice) && record.get(F::Slice) == "system.slice")
        return true;
    if (!record.has(F::Uid))
        return true;
    uint32_t uid = 0;
    const std::string& text = record.get(F::Uid);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    return !users.isPerson(uid);
}

JournalQuery LogPredicate::baseQuery(const JournalSource& source) const
{
    JournalQuery query;
    query.source = source;
    query.matchGroups = m_groups;
    if (!m_levels.empty()) {
        query.highestPriority = highestPriorityOf(*m_levels.rbegin());
        query.lowestPriority = lowestPriorityOf(*m_levels.begin());
    }
    return query;
}

JournalQuery LogPredicate::showQuery(LogTime start, LogTime end, const JournalSource& source) const
{
    JournalQuery query = baseQuery(source);
    query.sinceSeconds = floorDiv(start, MicrosPerSecond);
    query.untilSeconds = -floorDiv(-end, MicrosPerSecond);
    return query;
}

JournalQuery LogPredicate::streamQuery(LogTime since, const JournalSource& source) const
{
    JournalQuery query = baseQuery(source);
    query.follow = true;
    query.sinceSeconds = floorDiv(since, MicrosPerSecond);
    return query;
}

} // namespace tarnel
