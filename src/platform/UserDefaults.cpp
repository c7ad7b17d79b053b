#include "platform/UserDefaults.h"

#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/PrivateFiles.h"
#include "base/XdgDirs.h"

#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Serialises writers across processes; readers need no lock because the file
// is replaced atomically.
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& file)
    {
        createPrivateFolders(file.parent_path());
        auto lockPath = file;
        lockPath += ".lock";
        m_fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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

// Stray bytes of text that is not valid UTF-8 map to U+10FE80…U+10FEFF (the byte
// plus U+10FE00). Real code points of that range are written as escaped bytes too,
// so reading back always gives the bytes that were stored.
constexpr uint32_t EscapeBase = 0x10FE00;
constexpr uint32_t EscapeFirst = EscapeBase + 0x80;
constexpr uint32_t EscapeLast = EscapeBase + 0xFF;

// The well-formed UTF-8 sequence at `at`: its length and code point, or length 0.
std::pair<size_t, uint32_t> sequenceAt(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return { 1, lead };
    size_t length = 0;
    uint32_t point = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07;
    } else {
        return { 0, 0 };
    }
    if (at + length > text.size())
        return { 0, 0 };
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return { 0, 0 };
        point = (point << 6) | (next & 0x3F);
    }
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
        return { 0, 0 };
    return { length, point };
}

void appendEscape(std::string& out, unsigned char byte)
{
    const uint32_t point = EscapeBase + byte;
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
}

std::string escapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto [length, point] = sequenceAt(text, at);
        if (length == 0) {
            appendEscape(out, static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (point >= EscapeFirst && point <= EscapeLast) {
            for (size_t i = 0; i < length; ++i)
                appendEscape(out, static_cast<unsigned char>(text[at + i]));
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string unescapeText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto [length, point] = sequenceAt(text, at);
        if (length == 0) { // not from a file we wrote: kept as it is
            out += text[at++];
            continue;
        }
        if (point >= EscapeFirst && point <= EscapeLast)
            out += static_cast<char>(point - EscapeBase);
        else
            out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

// Plain ASCII holds neither stray bytes nor escapes, so it needs no walk.
bool mayNeedEscaping(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return true;
    }
    return false;
}

// A copy of `value` with every string and key mapped by `map`. Values reach here
// through the depth-limited parser or from the program itself, so the recursion
// stays shallow.
nlohmann::json mapStrings(const nlohmann::json& value, std::string (*map)(std::string_view))
{
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        return mayNeedEscaping(text) ? nlohmann::json(map(text)) : value;
    }
    if (value.is_array()) {
        nlohmann::json out = nlohmann::json::array();
        for (const auto& element : value)
            out.push_back(mapStrings(element, map));
        return out;
    }
    if (value.is_object()) {
        nlohmann::json out = nlohmann::json::object();
        for (const auto& [key, element] : value.items())
            out[mayNeedEscaping(key) ? map(key) : key] = mapStrings(element, map);
        return out;
    }
    return value;
}

std::string storedKey(const std::string& key) { return mayNeedEscaping(key) ? escapeText(key) : key; }

// Where a write goes: through a link to the regular file it names (or will name),
// so the link stays a link; a link to anything else is replaced, never followed.
std::filesystem::path writeTarget(const std::filesystem::path& file)
{
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return file;
    std::error_code error;
    auto target = std::filesystem::weakly_canonical(file, error);
    if (error)
        return file;
    if (::stat(target.c_str(), &info) == 0 ? S_ISREG(info.st_mode) : errno == ENOENT)
        return target;
    return file;
}

// Temp files that a write interrupted by a crash left beside the file
// (".defaults.json.XXXXXX"). Only called while holding the writers' lock, so none
// of them is another writer's file in progress.
void removeStaleTempFiles(const std::filesystem::path& file)
{
    const std::string prefix = "." + file.filename().string() + ".";
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
                ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// The writers' lock, taken only when no writer holds it now; no folder is made
// for it (without the folder there is nothing to clean).
bool lockIfIdle(const std::filesystem::path& file, int& fd)
{
    auto lockPath = file;
    lockPath += ".lock";
    fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    ::close(fd);
    fd = -1;
    return false;
}

} // namespace

std::optional<nlohmann::json::object_t> parseDefaultsDomain(std::string_view text)
{
    bool tooDeep = false;
    // The parser itself keeps its nesting on the heap; refusing deep values here
    // keeps them from ever being built, copied or destroyed recursively.
    auto parsed = nlohmann::json::parse(
        text,
        [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            if (depth > DefaultsDepthLimit) {
                tooDeep = true;
                return false;
            }
            return true;
        },
        false);
    if (tooDeep || !parsed.is_object())
        return std::nullopt;
    return parsed.get<nlohmann::json::object_t>();
}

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

namespace {

// Said the same at load and at every write, so it is said once.
std::string unreadableFileProblem(const std::filesystem::path& file, const std::error_code& error)
{
    return "the settings file " + file.string() + " could not be read (" + error.message()
        + "), so it is left as it is; settings start from their defaults and changes last until Tarnel quits.";
}

std::string notRegularFileProblem(const std::filesystem::path& file)
{
    return "the settings file " + file.string()
        + " is not a regular file, so it was not read and is left as it is; settings start from their defaults and "
          "changes last until Tarnel quits.";
}

} // namespace

std::filesystem::path UserDefaults::standardFile()
{
    return xdg::tarnelConfigDir() / "defaults.json";
}

UserDefaults::UserDefaults(std::filesystem::path file)
    : m_file(std::move(file))
{
    std::lock_guard lock(m_mutex);
    int lockFd = -1;
    if (lockIfIdle(m_file, lockFd)) {
        removeStaleTempFiles(m_file);
        if (const auto target = writeTarget(m_file); target != m_file)
            removeStaleTempFiles(target);
    }
    if (lockFd >= 0)
        ::close(lockFd);
    loadLocked();
}

void UserDefaults::reload()
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void UserDefaults::report(std::string problem)
{
    if (!problem.empty() && problem != m_problem)
        std::fprintf(stderr, "Tarnel: %s\n", problem.c_str());
    m_problem = std::move(problem);
}

std::string UserDefaults::problem() const
{
    std::lock_guard lock(m_mutex);
    return m_problem;
}

void UserDefaults::loadLocked()
{
    m_values.clear();
    std::error_code error;
    const std::string text = readFile(m_file, error, DefaultsFileLimit);
    if (error == std::errc::no_such_file_or_directory) {
        report({}); // no file yet: an empty domain
        return;
    }
    if (error == std::errc::invalid_argument) {
        report(notRegularFileProblem(m_file));
        return;
    }
    if (error && error != std::errc::file_too_large) {
        report(unreadableFileProblem(m_file, error));
        return;
    }
    if (!error) {
        if (auto parsed = parseDefaultsDomain(text)) {
            m_values = std::move(*parsed);
            report({});
            return;
        }
    }
    // Not ours to understand: keep it beside the new file, never delete it.
    auto aside = m_file;
    aside += ".corrupt-" + std::to_string(int64_t(wallClockSeconds()));
    std::error_code moveError;
    std::filesystem::rename(m_file, aside, moveError);
    const std::string what = error ? "is larger than any settings file" : "is damaged or nested too deeply";
    report("the settings file " + m_file.string() + " " + what
        + (moveError ? "" : "; it was kept as " + aside.string()) + " and settings start from their defaults.");
}

bool UserDefaults::contains(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    return m_values.count(storedKey(key)) != 0;
}

std::optional<UserDefaults::Value> UserDefaults::object(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(storedKey(key));
    if (it == m_values.end())
        return std::nullopt;
    return mapStrings(it->second, unescapeText);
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

std::error_code UserDefaults::set(const std::string& key, Value value)
{
    std::lock_guard lock(m_mutex);
    return writeLocked({ { key, std::move(value) } });
}

std::error_code UserDefaults::setValues(const nlohmann::json::object_t& values)
{
    Changes changes;
    for (const auto& [key, value] : values)
        changes.emplace_back(key, value);
    std::lock_guard lock(m_mutex);
    return writeLocked(changes);
}

std::error_code UserDefaults::remove(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    return writeLocked({ { key, std::nullopt } });
}

std::error_code UserDefaults::writeLocked(const Changes& changes)
{
    for (const auto& [key, value] : changes)
        m_unsaved[storedKey(key)] = value ? std::optional<Value>(mapStrings(*value, escapeText)) : std::nullopt;

    FileLock fileLock(m_file);
    // Start from what is on disk now, so keys another process added survive and keys
    // it removed stay removed; only this process's own changes are laid over it.
    // A file that cannot be read keeps what memory holds.
    std::error_code error;
    const std::string text = readFile(m_file, error, DefaultsFileLimit);
    if (!error) {
        if (auto onDisk = parseDefaultsDomain(text))
            m_values = std::move(*onDisk);
    } else if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
        m_values.clear();
    } else if (error != std::errc::file_too_large) {
        // A file that is there but was not read (no access, an I/O error, a pipe,
        // a device, a link to one) may be the user's own: it is never written over,
        // whatever its type. The changes hold in memory for this run.
        for (const auto& [key, value] : m_unsaved) {
            if (value)
                m_values[key] = *value;
            else
                m_values.erase(key);
        }
        report(error == std::errc::invalid_argument ? notRegularFileProblem(m_file)
                                                    : unreadableFileProblem(m_file, error));
        return error;
    }
    for (const auto& [key, value] : m_unsaved) {
        if (value)
            m_values[key] = *value;
        else
            m_values.erase(key);
    }
    // Every string is valid UTF-8 by now; replacing is only a last guard so a write
    // can never throw.
    const std::string data = nlohmann::json(m_values).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    error = writeFileAtomically(writeTarget(m_file), data, std::filesystem::perms(0600));
    if (error) {
        report("settings could not be saved to " + m_file.string() + " (" + error.message()
            + "); the changes stay in effect until Tarnel quits.");
        return error;
    }
    m_unsaved.clear();
    report({});
    return {};
}

std::vector<std::string> UserDefaults::keys() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& [k, v] : m_values)
        out.push_back(mayNeedEscaping(k) ? unescapeText(k) : k);
    return out;
}

} // namespace tarnel
