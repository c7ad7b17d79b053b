#include "logs/LogParsing.h"

#include "logs/Utf8.h"

#include <simdjson.h>

#include <charconv>
#include <cstring>
#include <vector>

namespace tarnel {
namespace {

namespace od = simdjson::ondemand;

enum class Field { Message, Priority, Realtime, Pid, Tid, Comm, Identifier, Exe, Unit, UserUnit, CodeFile, Other };

Field fieldOf(std::string_view key)
{
    // Journal fields are upper case; most keys of a line are none of ours.
    switch (key.size()) {
    case 3:
        if (key == "TID") return Field::Tid;
        break;
    case 4:
        if (key == "_PID") return Field::Pid;
        if (key == "_EXE") return Field::Exe;
        break;
    case 5:
        if (key == "_COMM") return Field::Comm;
        break;
    case 7:
        if (key == "MESSAGE") return Field::Message;
        break;
    case 8:
        if (key == "PRIORITY") return Field::Priority;
        break;
    case 9:
        if (key == "CODE_FILE") return Field::CodeFile;
        break;
    case 13:
        if (key == "_SYSTEMD_UNIT") return Field::Unit;
        break;
    case 17:
        if (key == "SYSLOG_IDENTIFIER") return Field::Identifier;
        break;
    case 18:
        if (key == "_SYSTEMD_USER_UNIT") return Field::UserUnit;
        break;
    case 20:
        if (key == "__REALTIME_TIMESTAMP") return Field::Realtime;
        break;
    default:
        break;
    }
    return Field::Other;
}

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
            if (elementType != od::json_type::number || element.get_uint64().get(byte) != simdjson::SUCCESS || byte > 255)
                return Read::Bad;
            bytes.push_back(static_cast<char>(byte));
        }
        if (first)
            return Read::Absent; // an empty array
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
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

struct LogParser::State {
    od::parser parser;
    std::vector<char> buffer;
    std::string scratch;
    std::string comm, identifier, exe, unit, userUnit, codeFile;
};

LogParser::LogParser()
    : m_state(std::make_unique<State>())
{
}

LogParser::~LogParser() = default;

std::optional<LogEntry> LogParser::parse(std::string_view line)
{
    if (line.empty() || line.front() != '{')
        return std::nullopt;
    State& s = *m_state;
    if (s.buffer.size() < line.size() + simdjson::SIMDJSON_PADDING)
        s.buffer.resize(line.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(s.buffer.data(), line.data(), line.size());
    std::memset(s.buffer.data() + line.size(), 0, simdjson::SIMDJSON_PADDING);

    od::document doc;
    if (s.parser.iterate(s.buffer.data(), line.size(), s.buffer.size()).get(doc) != simdjson::SUCCESS)
        return std::nullopt;
    od::object object;
    if (doc.get_object().get(object) != simdjson::SUCCESS)
        return std::nullopt;

    LogEntry entry;
    bool hasMessage = false;
    bool hasDate = false;
    s.comm.clear();
    s.identifier.clear();
    s.exe.clear();
    s.unit.clear();
    s.userUnit.clear();
    s.codeFile.clear();

    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key) != simdjson::SUCCESS)
            return std::nullopt;
        const Field which = fieldOf(key);
        if (which == Field::Other)
            continue;
        od::value value;
        if (field.value().get(value) != simdjson::SUCCESS)
            return std::nullopt;
        std::string& text = s.scratch;
        const Read read = readValue(value, text);
        if (read == Read::Bad)
            return std::nullopt;
        if (read == Read::Absent)
            continue;
        switch (which) {
        case Field::Message:
            entry.message = repairUtf8(text);
            hasMessage = true;
            break;
        case Field::Priority: {
            int priority = 0;
            if (!parseNumber(text, priority))
                return std::nullopt;
            auto level = logLevelFromPriority(priority);
            if (!level)
                return std::nullopt;
            entry.level = *level;
            break;
        }
        case Field::Realtime: {
            int64_t micros = 0;
            if (!parseNumber(text, micros))
                return std::nullopt;
            entry.date = micros;
            hasDate = true;
            break;
        }
        case Field::Pid:
            if (!parseNumber(text, entry.pid) || entry.pid < 0)
                return std::nullopt;
            break;
        case Field::Tid:
            if (!parseNumber(text, entry.thread))
                return std::nullopt;
            break;
        case Field::Comm: s.comm = repairUtf8(text); break;
        case Field::Identifier: s.identifier = repairUtf8(text); break;
        case Field::Exe: s.exe = repairUtf8(text); break;
        case Field::Unit: s.unit = repairUtf8(text); break;
        case Field::UserUnit: s.userUnit = repairUtf8(text); break;
        case Field::CodeFile: s.codeFile = repairUtf8(text); break;
        case Field::Other: break;
        }
    }
    if (!hasMessage)
        return std::nullopt;
    if (!hasDate)
        entry.date = logNow();
    entry.processPath = s.exe;
    if (!s.comm.empty())
        entry.process = s.comm;
    else if (!s.identifier.empty())
        entry.process = s.identifier;
    else
        entry.process = std::string(lastPathComponent(s.exe));
    entry.subsystem = !s.userUnit.empty() ? s.userUnit : s.unit;
    if (s.identifier != entry.process)
        entry.category = s.identifier;
    entry.sender = std::string(lastPathComponent(s.codeFile));
    entry.shape = logMessageShape(entry.message);
    return entry;
}

} // namespace tarnel
