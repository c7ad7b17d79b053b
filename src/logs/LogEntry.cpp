/*
 * Turns a message into a hash that ignores the values of its numbers, and builds the texts that
 * stand for an entry: its short tag and its full line. The functions keep no state between calls.
 */
#include "logs/LogEntry.h"

#include <fmt/format.h>

namespace tarnel {
namespace {

constexpr size_t ShapeBytes = 600;

// FNV-1a over the fed bytes with a final avalanche, so near inputs spread apart.
class ShapeHasher {
public:
    void feed(unsigned char byte)
    {
        m_state ^= byte;
        m_state *= 0x100000001b3ULL;
    }
    uint64_t finish() const
    {
        uint64_t x = m_state;
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        x *= 0xc4ceb9fe1a85ec53ULL;
        x ^= x >> 33;
        return x;
    }

private:
    uint64_t m_state = 0xcbf29ce484222325ULL;
};

bool isHexLetter(unsigned char c) { return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

} // namespace

uint64_t logMessageShape(std::string_view message)
{
    ShapeHasher hasher;
    bool inNumber = false;
    const size_t count = std::min(message.size(), ShapeBytes);
    for (size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        // A run of digits feeds one '#', and hex letters, 'x' and '.' inside it are skipped: "took
        // 1.25 s" and "took 7 s" both feed "took # s". Letters before the first digit still count,
        // so "3f" feeds "#" but "f3" feeds "f#".
        if (c >= '0' && c <= '9') {
            if (!inNumber) {
                hasher.feed('#');
                inNumber = true;
            }
        } else if (isHexLetter(c) || c == 'x' || c == '.') {
            if (!inNumber)
                hasher.feed(c);
        } else {
            hasher.feed(c);
            inNumber = false;
        }
    }
    // Tells a cut message from one that ends at the limit: 601 bytes feed 1 here, 600 feed 0.
    hasher.feed(message.size() > ShapeBytes ? 1 : 0);
    return hasher.finish();
}

std::string_view lastPathComponent(std::string_view path)
{
    // A path ending in "/" gives an empty view; the result points into the caller's text and must
    // not outlive it.
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string LogEntry::tag() const
{
    std::string_view s = subsystem;
    if (s.empty())
        return category;
    if (!category.empty() && category != "default" && category != "Default")
        return fmt::format("{} \u00b7 {}", s, category);
    return std::string(s);
}

std::string LogEntry::textLine() const
{
    // A line kept from a file is returned as it stands, without the layout built below.
    if (raw)
        return *raw;
    std::string out;
    out.reserve(message.size() + 96);
    if (date)
        out += logTimestampText(*date);
    out += "  ";
    // Pads the title to seven columns so the fields after it line up; a longer title is not cut.
    out += fmt::format("{:<7}", logLevelTitle(level));
    out += "  ";
    out += fmt::format("{}[{}]", process, pid);
    if (thread != 0)
        out += fmt::format(" 0x{:x}", thread);
    if (!subsystem.empty())
        out += fmt::format("  [{}:{}]", subsystem, category);
    out += "  ";
    out += message;
    return out;
}

} // namespace tarnel
