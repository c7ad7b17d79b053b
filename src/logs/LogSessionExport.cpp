/*
 * Turns a session's entries into text for use outside the window, as plain lines or as a JSON
 * document. Both can carry the same one-line description, which joins the target's name with what
 * was read: a file path, a span of the system log with its levels, or crash reports. The caller
 * picks the entries, while the description, the time span and the dropped count come from the
 * session's state at the moment of the call. Nothing here changes the session.
 */
#include "logs/LogSession.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tarnel {
namespace {

// Two items give "error and fault", three give "a, b and c": the loop stops before the last item,
// which goes after the "and".
std::string naturalList(const std::vector<std::string>& items)
{
    if (items.empty())
        return {};
    if (items.size() == 1)
        return items.front();
    std::string out;
    for (size_t i = 0; i + 1 < items.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += items[i];
    }
    return out + " and " + items.back();
}

std::string abbreviatedDate(LogTime t) { return localDateText(t, "%b %-d, %Y"); }
std::string shortTime(LogTime t) { return localDateText(t, "%H:%M"); }

} // namespace

// The header, when asked for, is set off by an empty line. The text ends with a line break even
// when there is nothing to write, so no header and no entries give a lone break.
std::string LogSession::exportText(LogEntryView entries, bool header) const
{
    std::vector<std::string> lines;
    if (header) {
        lines.push_back(exportHeader());
        lines.emplace_back();
    }
    for (const auto& entry : entries)
        lines.push_back(entry.textLine());
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += lines[i];
    }
    return text + '\n';
}

std::string LogSession::exportHeader() const
{
    std::vector<std::string> parts { m_target.name };
    switch (m_source.kind) {
    case LogSource::Kind::File:
        parts.push_back(m_source.file.string());
        break;
    case LogSource::Kind::System: {
        // A read that stopped early ends where it stopped, not where it was meant to.
        const LogTime end = m_stoppedAt.value_or(m_rangeEnd.value_or(logNow()));
        std::string endText = shortTime(end);
        // The end names its day only when it differs from the start's: 22:00 to 23:30 stays short,
        // while 22:00 to 01:30 gets the second date before 01:30.
        if (!sameLocalDay(end, m_rangeStart))
            endText = abbreviatedDate(end) + ", " + endText;
        std::vector<std::string> words;
        for (auto it = m_loadedLevels.rbegin(); it != m_loadedLevels.rend(); ++it)
            words.emplace_back(logLevelWord(*it));
        parts.push_back("system log, " + abbreviatedDate(m_rangeStart) + ", " + shortTime(m_rangeStart) + " to "
            + endText + ", " + naturalList(words) + " messages");
        break;
    }
    case LogSource::Kind::Crashes:
        parts.emplace_back("crash reports");
        break;
    }
    std::string header;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            header += " \u2014 ";
        header += parts[i];
    }
    return header;
}

std::string LogSession::exportJSON(LogEntryView entries) const
{
    // nlohmann::json keeps object keys sorted, which is the order the document promises.
    // Outside text may hold bytes that are not UTF-8; they are written as U+FFFD.
    const auto dump = [](const nlohmann::json& value) {
        // The false keeps non-ASCII characters as UTF-8 instead of turning them into escapes.
        return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    nlohmann::json document;
    document["source"] = exportHeader();
    document["target"] = m_target.name;
    // Stays empty in this document: its printed form is the place where the entries are spliced in
    // below.
    document["entries"] = nlohmann::json::array();
    document["savedBy"] = "Tarnel";
    if (m_source.kind == LogSource::Kind::System) {
        document["from"] = logTimestampText(m_rangeStart);
        document["to"] = logTimestampText(m_stoppedAt.value_or(m_rangeEnd.value_or(logNow())));
        if (m_droppedCount > 0)
            document["olderEntriesNotKept"] = m_droppedCount;
    }
    try {
        std::string text = dump(document);
        if (entries.empty())
            return text;
        // The entries are written one at a time into the document's empty list, as a
        // whole document would indent them, so a large export never holds a second
        // copy of every entry as JSON values.
        const std::string emptyList = "\"entries\": []";
        // Quotes inside values are escaped when dumped, so a target or path containing this text
        // cannot match in place of the real key.
        const size_t at = text.find(emptyList);
        if (at == std::string::npos)
            return {};
        std::string out;
        out.reserve(text.size() + entries.size() * 256);
        // Copies up to and including the opening bracket; the closing one is written again after
        // the last entry.
        out.append(text, 0, at + emptyList.size() - 1);
        nlohmann::json object;
        for (size_t i = 0; i < entries.size(); ++i) {
            const LogEntry& entry = entries[i];
            // Starts afresh for each entry, or optional keys of the previous one would carry over.
            object = nlohmann::json::object();
            object["level"] = std::string(logLevelWord(entry.level));
            object["message"] = entry.message;
            // From here on, a zero, empty or absent value leaves its key out.
            if (entry.activity != 0)
                object["activity"] = fmt::format("0x{:x}", entry.activity);
            if (!entry.category.empty())
                object["category"] = entry.category;
            if (entry.line)
                object["line"] = *entry.line;
            if (entry.pid != 0)
                object["pid"] = entry.pid;
            if (!entry.process.empty())
                object["process"] = entry.process;
            if (!entry.sender.empty())
                object["sender"] = entry.sender;
            if (!entry.subsystem.empty())
                object["subsystem"] = entry.subsystem;
            if (entry.thread != 0)
                object["thread"] = fmt::format("0x{:x}", entry.thread);
            if (entry.date)
                object["timestamp"] = logTimestampText(*entry.date);
            out += i == 0 ? "\n    " : ",\n    ";
            // Each object is dumped as if it stood alone, so its inner lines need four more
            // spaces. Line breaks within strings are escaped, so this touches layout only.
            for (const char c : dump(object)) {
                out += c;
                if (c == '\n')
                    out += "    ";
            }
        }
        out += "\n  ]";
        out.append(text, at + emptyList.size(), std::string::npos);
        return out;
    } catch (const std::exception&) {
        // A finished document is never empty, so an empty result means the export failed.
        return {};
    }
}

} // namespace tarnel
