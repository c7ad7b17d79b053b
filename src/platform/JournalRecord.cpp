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
    // Runs for every field of every entry read, and most are none of ours: one
    // length test and one comparison at most.
    auto is = [&](Field field) -> std::optional<Field> {
        if (name == Names[static_cast<size_t>(field)])
            return field;
        return std::nullopt;
    };
    switch (name.size()) {
    case 3: return is(Field::Tid);
    case 4: return name[1] == 'P' ? is(Field::Pid) : name[1] == 'U' ? is(Field::Uid) : is(Field::Exe);
    case 5: return is(Field::Comm);
    case 7: return is(Field::Message);
    case 8: return is(Field::Priority);
    case 9: return is(Field::CodeFile);
    case 10: return is(Field::Transport);
    case 13: return is(Field::Unit);
    case 14: return is(Field::Slice);
    case 17: return is(Field::Identifier);
    case 18: return is(Field::UserUnit);
    case 20: return is(Field::Realtime);
    default: return std::nullopt;
    }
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
