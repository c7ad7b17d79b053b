/*
 * Judges, mends and measures UTF-8 bytes. The check and the repair both rest on validSequence,
 * which decodes one sequence at a byte position: the check stops at the first bad one, while the
 * repair goes on past it. Trimming and counting look at single bytes and do no decoding.
 */
#include "logs/Utf8.h"

#include <cstdint>
#include <cstring>

namespace tarnel {
namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 when it is invalid.
size_t validSequence(std::string_view s, size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80)
        return 1;
    size_t length = 0;
    // The smallest code point that needs this length. C0 AF decodes to 0x2F, below 0x80, so this
    // overlong form of '/' is rejected.
    uint32_t min = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

bool isValidUtf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = validSequence(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string repairUtf8(std::string_view bytes)
{
    // Most text is ASCII: pass over it eight bytes at a time.
    size_t i = 0;
    while (i + 8 <= bytes.size()) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, 8);
        // A high bit in any of the eight bytes means non-ASCII, whatever the byte order. The next
        // loop resumes at the start of this word.
        if (word & 0x8080808080808080ULL)
            break;
        i += 8;
    }
    while (i < bytes.size()) {
        const size_t n = validSequence(bytes, i);
        if (n == 0)
            break;
        i += n;
    }
    if (i == bytes.size())
        return std::string(bytes);
    std::string out(bytes.substr(0, i));
    out.reserve(bytes.size() + 8);
    while (i < bytes.size()) {
        const size_t n = validSequence(bytes, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moving on by a single byte lets a good sequence right after a bad one survive: E2 82
            // 41 becomes two replacement characters and 'A'.
            ++i;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string_view trimAsciiWhitespace(std::string_view text)
{
    const char* space = " \t\r\n\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

size_t utf8Length(std::string_view text)
{
    size_t count = 0;
    for (unsigned char c : text) {
        // Continuation bytes (10xxxxxx) are skipped, so "é", two bytes, counts once.
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

} // namespace tarnel
