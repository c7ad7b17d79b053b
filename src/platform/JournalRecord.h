#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tarnel {

// The fields of one journal entry that the log reader uses, as the journal holds
// them (bytes, numbers as decimal text). Both ways of reading the journal (the
// library in process, journalctl's JSON) fill it, so one mapping serves both.
// A field the entry holds more than once keeps its first value.
class JournalRecord {
public:
    enum class Field {
        Message, Priority, Realtime, Pid, Tid, Comm, Identifier, Exe, Unit, UserUnit, CodeFile, Uid, Transport, Slice,
    };
    static constexpr size_t FieldCount = 14;

    // The field a journal field name stands for; none for the many we do not read.
    static std::optional<Field> fieldOf(std::string_view name);
    // The journal names of the fields, comma-separated, for journalctl's --output-fields.
    static std::string outputFieldList();

    void clear() { m_present = 0; }
    bool has(Field field) const { return (m_present & bit(field)) != 0; }
    const std::string& get(Field field) const { return m_values[index(field)]; }
    // Keeps the first value of a repeated field.
    void set(Field field, std::string_view value);
    // Trades contents, keeping each side's buffers for reuse.
    void swap(JournalRecord& other) noexcept
    {
        m_values.swap(other.m_values);
        std::swap(m_present, other.m_present);
    }

private:
    static size_t index(Field field) { return static_cast<size_t>(field); }
    static uint32_t bit(Field field) { return 1u << index(field); }

    std::array<std::string, FieldCount> m_values;
    uint32_t m_present = 0;
};

} // namespace tarnel
