#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tarnel {

// The user defaults domain: a typed key-value store kept in one JSON file
// ($XDG_CONFIG_HOME/tarnel/defaults.json). JSON keeps Booleans, integers,
// doubles, strings, arrays and dictionaries apart, which the typed reads need.
// Every assignment is written through at once (atomically, under a lock file,
// merged with what another process wrote meanwhile), so the program and the
// command-line mode share one file.
//
// Text that is not valid UTF-8 (a project path used as a key) cannot be written
// as JSON; its stray bytes are stored as code points U+10FE80…U+10FEFF and read
// back as the same bytes.
class UserDefaults {
public:
    using Value = nlohmann::json;

    // The standard domain of this user.
    static std::filesystem::path standardFile();

    explicit UserDefaults(std::filesystem::path file);

    const std::filesystem::path& file() const { return m_file; }

    // Re-reads the file (another process may have written it).
    void reload();

    bool contains(const std::string& key) const;
    std::optional<Value> object(const std::string& key) const;

    // Typed reads: only a value stored with that type, without loss.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<int64_t> integerValue(const std::string& key) const; // 3.0 reads as 3, 3.5 does not
    std::optional<double> doubleValue(const std::string& key) const;   // any number

    // The textual-Boolean read: true for a true Boolean, a non-zero number, or a
    // string starting (after blanks, a sign and zeros) with Y, y, T, t or 1–9.
    // A missing key reads false.
    bool flag(const std::string& key) const;

    // The string read: a string, or a number's decimal text.
    std::optional<std::string> string(const std::string& key) const;
    // An array whose every element is a string.
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    // A dictionary with string keys.
    std::optional<nlohmann::json::object_t> dictionary(const std::string& key) const;

    // Each write reports what kept it from the disk; the value is kept in memory
    // all the same and written again with the next change.
    std::error_code set(const std::string& key, Value value);
    // Several keys in one write (a migration's merge).
    std::error_code setValues(const nlohmann::json::object_t& values);
    std::error_code remove(const std::string& key);

    // What went wrong with the file on the last read or write, for the user; empty
    // when nothing did. Each new problem is also said once on stderr.
    std::string problem() const;

    // Every stored key (for migrations and tests).
    std::vector<std::string> keys() const;

private:
    using Changes = std::vector<std::pair<std::string, std::optional<Value>>>;
    void loadLocked();
    std::error_code writeLocked(const Changes& changes);
    void report(std::string problem);

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    nlohmann::json::object_t m_values; // strings as stored: stray bytes escaped
    std::map<std::string, std::optional<Value>> m_unsaved; // changes whose write failed; nothing removes
    std::string m_problem;
};

// Settings files nest a few levels; anything deeper is not one of ours.
constexpr int DefaultsDepthLimit = 64;
constexpr std::size_t DefaultsFileLimit = 8 * 1024 * 1024;

// A defaults domain's text as its dictionary; nothing for text that is not a JSON
// object or that nests deeper than DefaultsDepthLimit (refused while parsing, so
// no deep value is ever built or copied).
std::optional<nlohmann::json::object_t> parseDefaultsDomain(std::string_view text);

// Exposed for tests: the textual-Boolean rule on one string.
bool textReadsTrue(const std::string& text);

} // namespace tarnel
