#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small, allocation-light readers for the one-value files of /proc and /sys.
// Every failure (missing file, permission, garbage) reads as nullopt: a kernel
// interface that is absent on this machine is the normal case, not an error.
namespace tarnel::sysfs {

// The whole file, or nullopt when it cannot be opened or read. Files above
// `limit` bytes are cut there, so a misbehaving pseudo-file cannot eat memory.
std::optional<std::string> readText(const std::filesystem::path& path, size_t limit = 1 << 20);

// A table of the kernel's read on every sample (/proc/stat, meminfo,
// diskstats, …): opened once, then read from its start each time, which the
// kernel answers afresh, so a reading costs one call instead of a walk of its
// path, an open, reads and a close. Only a file of proc or sys is held; any
// other (a copy a test rewrites) is opened for each reading, as readText does.
// Not for two threads at once.
class HeldText {
public:
    explicit HeldText(std::filesystem::path path);
    ~HeldText();
    HeldText(HeldText&& other) noexcept;
    HeldText& operator=(HeldText&& other) noexcept;
    HeldText(const HeldText&) = delete;
    HeldText& operator=(const HeldText&) = delete;

    // The whole file as readText() gives it; the text lasts until the next read.
    std::optional<std::string_view> read(size_t limit = 1 << 20);

private:
    void close();

    std::filesystem::path m_path;
    int m_fd = -1;
    std::string m_text;
};

// The file's first line with surrounding white space removed.
std::optional<std::string> readLine(const std::filesystem::path& path);

// The file as one signed decimal integer (surrounding white space allowed).
std::optional<int64_t> readInteger(const std::filesystem::path& path);

std::string_view trim(std::string_view text);

// A whole decimal number; nullopt on garbage, trailing text or overflow.
std::optional<int64_t> parseInteger(std::string_view text);
std::optional<uint64_t> parseUnsigned(std::string_view text);
std::optional<double> parseDouble(std::string_view text);

// Splits at runs of spaces and tabs, dropping empty fields.
std::vector<std::string_view> splitWords(std::string_view line);

// Calls `visit` for every line (without its line feed), the last one also
// when the text does not end in a line feed.
template <typename Visit>
void forEachLine(std::string_view text, Visit&& visit)
{
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        visit(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

// Names of the entries of a folder, sorted, or empty when it cannot be listed.
std::vector<std::string> listDir(const std::filesystem::path& folder);

// A CPU list such as "0-3,8,10-11" as the CPU numbers; empty on garbage.
std::vector<int> parseCpuList(std::string_view text);

} // namespace tarnel::sysfs
