/*
 * Works out which uids belong to people by scanning the key and value lines of a login.defs text.
 * The reader passes the file's text to the parser, which starts from the default range and
 * replaces either end when its key turns up, a later line winning over an earlier one. An
 * unreadable file gives the defaults, not an error.
 */
#include "platform/UserIdRange.h"

#include "platform/SysFs.h"

#include <charconv>
#include <optional>

namespace tarnel {
namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The whole text must be digits that fit 32 bits: "1000x", "-1" and "" all give nothing.
std::optional<uint32_t> plainNumber(std::string_view text)
{
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

UserIdRange parseUserIdRange(std::string_view text)
{
    UserIdRange range;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // Without a final newline, npos + 1 would wrap to 0 and the loop would never end.
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        while (!line.empty() && isBlank(line.front()))
            line.remove_prefix(1);
        while (!line.empty() && isBlank(line.back()))
            line.remove_suffix(1);
        size_t gap = 0;
        while (gap < line.size() && !isBlank(line[gap]))
            ++gap;
        const std::string_view key = line.substr(0, gap);
        std::string_view value = line.substr(gap);
        while (!value.empty() && isBlank(value.front()))
            value.remove_prefix(1);
        if (key == "UID_MIN") {
            if (auto number = plainNumber(value))
                range.first = *number;
        } else if (key == "UID_MAX") {
            if (auto number = plainNumber(value))
                range.last = *number;
        }
    }
    // UID_MIN 70000 alone leaves last at 60000, so both ends revert.
    if (range.last < range.first)
        return UserIdRange {};
    return range;
}

UserIdRange readUserIdRange(const std::filesystem::path& file)
{
    auto text = sysfs::readText(file, 1 << 20);
    return text ? parseUserIdRange(*text) : UserIdRange {};
}

} // namespace tarnel
