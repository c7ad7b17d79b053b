/*
 * Turns one line of journal JSON into a log entry in two steps. parseRecord copies the line into a
 * padded buffer and stores the known fields as raw bytes in a JournalRecord; logEntryFromJournal
 * then checks the numbers, repairs the text and fills the entry. A malformed value in a known
 * field rejects the whole line rather than giving a partial entry. The parser, buffers and record
 * are reused from line to line, so one LogParser must not serve two threads at once.
 */
#include "logs/LogParsing.h"

#include "logs/LogFiles.h"
#include "logs/Utf8.h"
#include "platform/JournalRecord.h"

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <charconv>
#include <cstring>
#include <vector>

namespace tarnel {
namespace {

namespace od = simdjson::ondemand;

// Absent leaves the field unset and goes on; Bad makes parseRecord reject the line.
enum class Read { Absent, Ok, Bad };

// A field's value as bytes: a string, a byte array, or the first of a repeated field.
Read readValue(od::value value, std::string& out, int depth = 0)
{
    od::json_type type {};
    if (value.type().get(type) != simdjson::SUCCESS)
        return Read::Bad;
    switch (type) {
    case od::json_type::null:
        return Read::Absent;
    case od::json_type::string: {
        std::string_view text;
        if (value.get_string().get(text) != simdjson::SUCCESS)
            return Read::Bad;
        out.assign(text);
        return Read::Ok;
    }
    case od::json_type::array: {
        od::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS)
            return Read::Bad;
        // Peek at the first element: numbers mean bytes, anything else a repeated field.
        bool first = true;
        // The journal writes values that are not plain text as arrays of byte numbers: [72,105] is
        // "Hi".
        bool isBytes = false;
        std::string bytes;
        for (auto element : array) {
            od::json_type elementType {};
            if (element.type().get(elementType) != simdjson::SUCCESS)
                return Read::Bad;
            if (first) {
                first = false;
                if (elementType == od::json_type::number) {
                    isBytes = true;
                } else {
                    // One level of nesting is allowed, for a repeated field whose first value is
                    // itself bytes: [[72,105],"x"] gives "Hi", while [["a"]] is refused.
                    if (depth > 0)
                        return Read::Bad;
                    od::value inner;
                    if (element.get(inner) != simdjson::SUCCESS)
                        return Read::Bad;
                    Read r = readValue(inner, out, depth + 1);
                    if (r != Read::Ok)
                        return r;
                    continue;
                }
            }
            if (!isBytes)
                continue; // later values of a repeated field are skipped
            uint64_t byte = 0;
            // Once the first element is a number, each later one must also be a whole number from
            // 0 to 255.
            if (elementType != od::json_type::number || element.get_uint64().get(byte) != simdjson::SUCCESS || byte > 255)
                return Read::Bad;
            bytes.push_back(static_cast<char>(byte));
        }
        if (first)
            return Read::Absent; // an empty array
        // For a repeated field, the inner call has already written out.
        if (isBytes)
            out = std::move(bytes);
        return Read::Ok;
    }
    default:
        return Read::Bad;
    }
}

template <typename T>
bool parseNumber(const std::string& text, T& out)
{
    if (text.empty())
        return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text has to be the number: "6" passes, while "6x", " 6" and a value too large for
    // T fail.
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

struct LogParser::State {
    od::parser parser;
    std::vector<char> buffer;
    std::string scratch;
    JournalRecord record;
};

LogParser::LogParser()
    : m_state(std::make_unique<State>())
{
}

LogParser::~LogParser() = default;

// The record is emptied first and filled as fields arrive, so after a false result it may hold
// some of the line's fields and should not be used.
bool LogParser::parseRecord(std::string_view line, JournalRecord& record)
{
    record.clear();
    if (line.empty() || line.front() != '{')
        return false;
    State& s = *m_state;
    // simdjson may read past the end of the input, so the buffer needs its padding. The buffer
    // never shrinks, so the padding is zeroed each time to cover bytes of an earlier, longer line.
    if (s.buffer.size() < line.size() + simdjson::SIMDJSON_PADDING)
        s.buffer.resize(line.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(s.buffer.data(), line.data(), line.size());
    std::memset(s.buffer.data() + line.size(), 0, simdjson::SIMDJSON_PADDING);

    od::document doc;
    if (s.parser.iterate(s.buffer.data(), line.size(), s.buffer.size()).get(doc) != simdjson::SUCCESS)
        return false;
    od::object object;
    if (doc.get_object().get(object) != simdjson::SUCCESS)
        return false;
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS)
            return false;
        // Unknown fields are passed over before their values are looked at, so an odd value there
        // does not reject the line.
        const auto which = JournalRecord::fieldOf(key);
        if (!which)
            continue;
        od::value value;
        if (field.value().get(value) != simdjson::SUCCESS)
            return false;
        const Read read = readValue(value, s.scratch);
        if (read == Read::Bad)
            return false;
        if (read == Read::Ok)
            record.set(*which, s.scratch);
    }
    return true;
}

std::optional<LogEntry> LogParser::parse(std::string_view line)
{
    JournalRecord& record = m_state->record;
    if (!parseRecord(line, record))
        return std::nullopt;
    return logEntryFromJournal(record);
}

// Gives nothing without a message, or when a number that is present is malformed or out of range.
// A missing priority, pid or thread keeps the entry's initial value.
std::optional<LogEntry> logEntryFromJournal(const JournalRecord& record)
{
    using F = JournalRecord::Field;
    if (!record.has(F::Message))
        return std::nullopt;
    LogEntry entry;
    // Programs that colour their output put the same escape codes in the journal as in a
    // log file: they are taken out here as there.
    entry.message = repairUtf8(LogFiles::stripANSI(record.get(F::Message)));
    if (record.has(F::Priority)) {
        int priority = 0;
        if (!parseNumber(record.get(F::Priority), priority))
            return std::nullopt;
        // Only 0 to 7 are priorities; "8" rejects the record.
        auto level = logLevelFromPriority(priority);
        if (!level)
            return std::nullopt;
        entry.level = *level;
    }
    if (record.has(F::Realtime)) {
        int64_t micros = 0;
        if (!parseNumber(record.get(F::Realtime), micros))
            return std::nullopt;
        entry.date = micros;
    } else {
        entry.date = logNow();
    }
    if (record.has(F::Pid) && (!parseNumber(record.get(F::Pid), entry.pid) || entry.pid < 0))
        return std::nullopt;
    if (record.has(F::Tid) && !parseNumber(record.get(F::Tid), entry.thread))
        return std::nullopt;
    auto text = [&](F field) { return record.has(field) ? repairUtf8(record.get(field)) : std::string(); };
    std::string identifier = text(F::Identifier);
    entry.processPath = text(F::Exe);
    entry.process = text(F::Comm);
    // The command name comes first, then the identifier, then the last part of the executable's
    // path.
    if (entry.process.empty())
        entry.process = !identifier.empty() ? identifier : std::string(lastPathComponent(entry.processPath));
    entry.subsystem = text(F::UserUnit);
    if (entry.subsystem.empty())
        entry.subsystem = text(F::Unit);
    // The identifier is kept only when it adds something: command "python3" with identifier
    // "backup" gives category "backup", but an identifier already used as the process name is not
    // repeated.
    if (identifier != entry.process)
        entry.category = std::move(identifier);
    if (record.has(F::CodeFile))
        entry.sender = std::string(lastPathComponent(text(F::CodeFile)));
    entry.shape = logMessageShape(entry.message);
    return entry;
}

} // namespace tarnel
