#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The user defaults domain: a typed key-value store kept in one JSON file
// ($XDG_CONFIG_HOME/tarnel/defaults.json). JSON keeps Booleans, integers,
// doubles, strings, arrays and dictionaries apart, which the typed reads need.
// Every assignment is written through at once (atomically, under a lock file,
// merged with what another process wrote meanwhile), so the program and the
// command-line mode share one file.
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

    void set(const std::string& key, Value value);
    // Several keys in one write (a migration's merge).
    void setValues(const nlohmann::json::object_t& values);
    void remove(const std::string& key);

    // Every stored key (for migrations and tests).
    std::vector<std::string> keys() const;

private:
    void loadLocked();
    void writeLocked(const std::vector<std::pair<std::string, std::optional<Value>>>& changes);

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    nlohmann::json::object_t m_values;
};

// Exposed for tests: the textual-Boolean rule on one string.
bool textReadsTrue(const std::string& text);

} // namespace tarnel
