#pragma once

#include "platform/JournalSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// One read of the journal, as data: which journal, which entries, which range.
// The in-process reader applies it as journalctl applies its arguments().
struct JournalQuery {
    // Groups of FIELD=value matches; matches within a group are joined by the
    // journal's own rules (same field: OR, different fields: AND), groups by OR.
    // An empty list selects every entry.
    std::vector<std::vector<std::string>> matchGroups;
    // Priority range, both ends included (0 = emerg … 7 = debug).
    int highestPriority = 0;
    int lowestPriority = 7;
    std::optional<int64_t> sinceSeconds;
    std::optional<int64_t> untilSeconds;
    bool follow = false;
    JournalSource source;

    // The arguments after the program's name, for the reader (JSON, no pager).
    std::vector<std::string> arguments() const;
    // The same selection for a person at a terminal: readable lines, journalctl's pager.
    std::vector<std::string> terminalArguments() const;

private:
    void appendSelection(std::vector<std::string>& args) const;
};

// "FIELD=value", refusing a field name the journal would not accept, so a value
// can never become an option or a second match.
std::optional<std::string> journalMatch(const std::string& field, const std::string& value);

} // namespace tarnel
