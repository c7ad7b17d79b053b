/*
 * Reads small kernel text files and turns their text into numbers, words and lists. The free
 * readers open, read and close a file on each call, while HeldText keeps the descriptor of a proc
 * or sys file between calls and reads it again from offset 0. The parsers trim first and then
 * demand that the whole remainder be a number, so a half-understood text gives nullopt and not a
 * wrong value. Functions that return string_view point into their input or, for HeldText, into its
 * own buffer, so that storage must outlive the view.
 */
#include "platform/SysFs.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

#include <dirent.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnel::sysfs {

// Reads until end of file without asking for the size first, since proc files report a size of 0.
// An error part way gives nullopt and drops what was already read.
std::optional<std::string> readText(const std::filesystem::path& path, size_t limit)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    while (out.size() < limit) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        // The last chunk is clipped to the room left: with a limit of 5000, a first read of 4096
        // bytes leaves 904 to take from the second.
        out.append(buffer, std::min(static_cast<size_t>(got), limit - out.size()));
    }
    ::close(fd);
    return out;
}

HeldText::HeldText(std::filesystem::path path)
    : m_path(std::move(path))
{
}

HeldText::~HeldText()
{
    close();
}

HeldText::HeldText(HeldText&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_text(std::move(other.m_text))
{
}

// The old descriptor is closed before the new one is taken over, or it would leak. The self check
// matters because close() would otherwise drop the very descriptor being moved.
HeldText& HeldText::operator=(HeldText&& other) noexcept
{
    if (this != &other) {
        close();
        m_path = std::move(other.m_path);
        // Leaving -1 behind gives the descriptor a single owner, so the destructor of `other` does
        // not close it a second time.
        m_fd = std::exchange(other.m_fd, -1);
        m_text = std::move(other.m_text);
    }
    return *this;
}

void HeldText::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the descriptor as gone, so a repeated close() does nothing and the next read() opens
    // by path.
    m_fd = -1;
}

// The second attempt is reached only after a held descriptor failed; a failure on a freshly opened
// one returns nullopt at once.
std::optional<std::string_view> HeldText::read(size_t limit)
{
    // A held descriptor that fails (the file went with its device) is opened again by path.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool held = m_fd >= 0;
        int fd = m_fd;
        bool kernel = held;
        if (!held) {
            fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return std::nullopt;
            struct statfs kind {};
            // Tested once, at opening: a descriptor is held only if it passed, so `held` alone
            // answers the question on later reads.
            kernel = ::fstatfs(fd, &kind) == 0 && (kind.f_type == PROC_SUPER_MAGIC || kind.f_type == SYSFS_MAGIC);
        }
        m_text.clear();
        bool failed = false;
        char buffer[16384];
        while (m_text.size() < limit) {
            // pread takes its offset from the text gathered so far, so each reading starts at 0
            // without a seek, whatever was read before.
            ssize_t got = ::pread(fd, buffer, sizeof buffer, off_t(m_text.size()));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                failed = true;
                break;
            }
            if (got == 0)
                break;
            m_text.append(buffer, std::min(static_cast<size_t>(got), limit - m_text.size()));
            // The kernel fills a read as far as its text goes: a short one is the end,
            // which saves a call that would read nothing.
            if (kernel && static_cast<size_t>(got) < sizeof buffer)
                break;
        }
        if (!held) {
            // A file outside proc and sys, or one whose read failed, is not kept; its text in
            // m_text stays valid after the descriptor is closed.
            if (kernel && !failed)
                m_fd = fd;
            else
                ::close(fd);
        }
        if (!failed)
            return std::string_view(m_text);
        if (!held)
            return std::nullopt;
        close();
    }
    return std::nullopt;
}

std::string_view trim(std::string_view text)
{
    const char* space = " \t\r\n\v\f";
    size_t first = text.find_first_not_of(space);
    // Blank text has no first character to keep; without this test, npos would go into substr() as
    // a start and throw.
    if (first == std::string_view::npos)
        return {};
    size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

std::optional<std::string> readLine(const std::filesystem::path& path)
{
    auto text = readText(path, 64 * 1024);
    if (!text)
        return std::nullopt;
    std::string_view view = *text;
    // Without a line feed, find() gives npos and substr() takes the whole text.
    view = view.substr(0, view.find('\n'));
    return std::string(trim(view));
}

std::optional<int64_t> parseInteger(std::string_view text)
{
    text = trim(text);
    // from_chars accepts a leading minus but no plus, so the plus is taken off here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12 kB", and the error check refuses values
    // beyond the range of int64_t.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// from_chars takes no sign for an unsigned type, so "-1" and "+1" both give nullopt.
std::optional<uint64_t> parseUnsigned(std::string_view text)
{
    text = trim(text);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<double> parseDouble(std::string_view text)
{
    text = trim(text);
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which isfinite() turns away.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<int64_t> readInteger(const std::filesystem::path& path)
{
    auto text = readText(path, 4096);
    if (!text)
        return std::nullopt;
    return parseInteger(*text);
}

std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t')
            ++at;
        // Trailing blanks leave `at` equal to `start` at the end of the line, which must not add
        // an empty word.
        if (at > start)
            words.push_back(line.substr(start, at - start));
    }
    return words;
}

std::vector<std::string> listDir(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir gives no promised order. This one is by bytes, so "cpu10" comes before "cpu2".
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<int> parseCpuList(std::string_view text)
{
    std::vector<int> cpus;
    text = trim(text);
    while (!text.empty()) {
        size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        size_t dash = part.find('-');
        auto first = parseInteger(part.substr(0, dash));
        // A part without a dash is a range of one. For "0-3,8" the first part gives 0, 1, 2, 3 and
        // the second has first and last both 8.
        auto last = dash == std::string_view::npos ? first : parseInteger(part.substr(dash + 1));
        // A list longer than any real machine's is garbage, not a machine.
        if (!first || !last || *first < 0 || *last < *first || *last > 65535)
            return {};
        for (int64_t cpu = *first; cpu <= *last; ++cpu)
            cpus.push_back(static_cast<int>(cpu));
        if (comma == std::string_view::npos)
            break;
        text.remove_prefix(comma + 1);
    }
    return cpus;
}

} // namespace tarnel::sysfs
