#include "platform/UserDefaults.h"

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/XdgDirs.h"

#include <cmath>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Serialises writers across processes; readers need no lock because the file
// is replaced atomically.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file)
    {
        std::error_code ignored;
        std::filesystem::create_directories(file.parent_path(), ignored);
        auto lockPath = file;
        lockPath += ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }

private:
    int m_fd = -1;
};

} // namespace

bool textReadsTrue(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::filesystem::path UserDefaults::standardFile()
{
    return xdg::tarnelConfigDir() / "defaults.json";
}

UserDefaults::UserDefaults(std::filesystem::path file)
    : m_file(std::move(file))
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void UserDefaults::reload()
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void UserDefaults::loadLocked()
{
    m_values.clear();
    std::error_code error;
    const std::string text = readFile(m_file, error);
    if (error)
        return; // no file yet: an empty domain
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_object()) {
        m_values = parsed.get<nlohmann::json::object_t>();
        return;
    }
    // Not ours to understand: keep it beside the new file, never delete it.
    auto aside = m_file;
    aside += ".corrupt-" + std::to_string(int64_t(wallClockSeconds()));
    std::filesystem::rename(m_file, aside, error);
}

bool UserDefaults::contains(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.count(key) != 0;
}

std::optional<UserDefaults::Value> UserDefaults::object(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const
{
    auto value = object(key);
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    // A Boolean stored as the number 0 or 1 converts without loss.
    if (value->is_number_integer() && (value->get<int64_t>() == 0 || value->get<int64_t>() == 1))
        return value->get<int64_t>() == 1;
    return std::nullopt;
}

std::optional<int64_t> UserDefaults::integerValue(const std::string& key) const
{
    auto value = object(key);
    if (!value || value->is_boolean())
        return std::nullopt;
    if (value->is_number_unsigned()) {
        uint64_t u = value->get<uint64_t>();
        if (u > uint64_t(INT64_MAX))
            return std::nullopt;
        return int64_t(u);
    }
    if (value->is_number_integer())
        return value->get<int64_t>();
    if (value->is_number_float()) {
        double d = value->get<double>();
        // Only whole numbers inside the range convert; 30.5 is no integer.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
            return int64_t(d);
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const
{
    auto value = object(key);
    if (!value || value->is_boolean() || !value->is_number())
        return std::nullopt;
    return value->get<double>();
}

bool UserDefaults::flag(const std::string& key) const
{
    auto value = object(key);
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0.0;
    if (value->is_string())
        return textReadsTrue(value->get<std::string>());
    return false;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const
{
    auto value = object(key);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    if (value->is_number() && !value->is_boolean())
        return value->dump();
    return std::nullopt;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(const std::string& key) const
{
    auto value = object(key);
    if (!value || !value->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const auto& element : *value) {
        if (!element.is_string())
            return std::nullopt;
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<nlohmann::json::object_t> UserDefaults::dictionary(const std::string& key) const
{
    auto value = object(key);
    if (!value || !value->is_object())
        return std::nullopt;
    return value->get<nlohmann::json::object_t>();
}

void UserDefaults::set(const std::string& key, Value value)
{
    std::lock_guard lock(m_mutex);
    writeLocked({ { key, std::move(value) } });
}

void UserDefaults::setValues(const nlohmann::json::object_t& values)
{
    std::vector<std::pair<std::string, std::optional<Value>>> changes;
    for (const auto& [key, value] : values)
        changes.emplace_back(key, value);
    std::lock_guard lock(m_mutex);
    writeLocked(changes);
}

void UserDefaults::remove(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    writeLocked({ { key, std::nullopt } });
}

void UserDefaults::writeLocked(const std::vector<std::pair<std::string, std::optional<Value>>>& changes)
{
    FileLock fileLock(m_file);
    // Take in what another process wrote since we read, so its keys survive.
    std::error_code error;
    const std::string text = readFile(m_file, error);
    if (!error) {
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (parsed.is_object()) {
            auto onDisk = parsed.get<nlohmann::json::object_t>();
            for (auto& [k, v] : onDisk)
                m_values[k] = std::move(v);
        }
    }
    for (const auto& [key, value] : changes) {
        if (value)
            m_values[key] = *value;
        else
            m_values.erase(key);
    }
    // Writes report nothing to the caller; the in-memory value stays the truth.
    writeFileAtomically(m_file, nlohmann::json(m_values).dump(2) + "\n", std::filesystem::perms(0600));
}

std::vector<std::string> UserDefaults::keys() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [k, v] : m_values)
        out.push_back(k);
    return out;
}

} // namespace tarnel
