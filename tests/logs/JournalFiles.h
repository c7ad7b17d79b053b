#pragma once

#include "support/TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tarnel::test {

// Journal files made for a test: entries written in the journal's export format
// and turned into a journal file by systemd-journal-remote, as journald would
// have written them.
constexpr const char* JournalRemote = "/lib/systemd/systemd-journal-remote";

using JournalFields = std::vector<std::pair<std::string, std::string>>;

// One entry of the export format; a value holding a line feed or bytes that are not
// plain text goes in the binary form (name, newline, 64-bit little-endian size, bytes).
inline void appendExportEntry(std::string& out, uint64_t realtimeMicros, uint64_t sequence, const JournalFields& fields)
{
    out += "__REALTIME_TIMESTAMP=" + std::to_string(realtimeMicros) + "\n__MONOTONIC_TIMESTAMP="
        + std::to_string(sequence + 1) + "\n_BOOT_ID=0123456789abcdef0123456789abcdef\n";
    for (const auto& [name, value] : fields) {
        bool binary = false;
        for (unsigned char c : value)
            binary = binary || c < 0x20 || c == 0x7f;
        if (!binary) {
            out += name + "=" + value + "\n";
            continue;
        }
        out += name + "\n";
        uint64_t size = value.size();
        for (int i = 0; i < 8; ++i)
            out.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
        out += value + "\n";
    }
    out += "\n";
}

// Writes the export text to a journal file named `name` in `dir`; empty when the
// tool is missing or failed.
inline std::filesystem::path makeJournalFile(const TempDir& dir, const std::string& name, const std::string& exportText)
{
    if (::access(JournalRemote, X_OK) != 0)
        return {};
    const auto source = dir.write(name + ".export", exportText);
    const auto journal = dir.path() / (name + ".journal");
    std::string command = JournalRemote;
    command += " --output=" + journal.string() + " " + source.string() + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return {};
    std::filesystem::remove(source);
    return journal;
}

} // namespace tarnel::test
