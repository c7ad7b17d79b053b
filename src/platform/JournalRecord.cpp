#include "platform/JournalRecord.h"

namespace tarnel {
namespace {

constexpr std::array<std::string_view, JournalRecord::FieldCount> Names {
    "MESSAGE", "PRIORITY", "__REALTIME_TIMESTAMP", "_PID", "TID", "_COMM", "SYSLOG_IDENTIFIER", "_EXE",
    "_SYSTEMD_UNIT", "_SYSTEMD_USER_UNIT", "CODE_FILE", "_UID", "_TRANSPORT", "_SYSTEMD_SLICE",
};

} // namespace

std::optional<JournalRecord::Field> JournalRecord::fieldOf(std::string_view name)
{
    // Most fields of an entry are none of ours: reject by length and first letters
    // before comparing whole names.
    if (name.size() < 3 || name.size() > 20)
        return std::nullopt;
    for (size_t i = 0; i < Names.size(); ++i) {
        if (Names[i].size() == name.size() && Names[i][1] == name[1] && Names[i] == name)
            return static_cast<Field>(i);
    }
    return std::nullopt;
}

std::string JournalRecord::outputFieldList()
{
    std::string list;
    for (auto name : Names) {
        // journalctl adds its own timestamps whatever it is asked for.
        if (name.starts_with("__"))
            continue;
        if (!list.empty())
            list += ',';
        list += name;
    }
    return list;
}

void JournalRecord::set(Field field, std::string_view value)
{
    if (has(field))
        return;
    m_values[index(field)].assign(value);
    m_present |= bit(field);
}

} // namespace tarnel
