/*
 * Measures and shapes UTF-8 text for columns counted in characters rather than bytes. Cutting,
 * padding and counting rest on one test for continuation bytes, so a cut falls between characters;
 * withTilde works on whole byte strings.
 */
#include "cli/TerminalText.h"

#include "base/Utf8.h"

namespace tarnel {
namespace {

// True for bytes of the form 10xxxxxx. "é" is C3 A9: C3 & C0 gives C0, a first byte, and A9 & C0
// gives 80, a continuation.
bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offset just after the first `count` characters.
std::size_t offsetOfCharacter(std::string_view text, std::size_t count)
{
    std::size_t i = 0;
    // Text shorter than `count` ends at its size, so substr in firstCharacters stays in range.
    for (std::size_t seen = 0; i < text.size() && seen < count; ++seen) {
        ++i;
        while (i < text.size() && isContinuation(text[i]))
            ++i;
    }
    return i;
}

} // namespace

std::size_t characterCount(std::string_view text)
{
    std::size_t count = 0;
    for (char c : text) {
        if (!isContinuation(c))
            ++count;
    }
    return count;
}

std::string firstCharacters(std::string_view text, std::size_t count)
{
    return std::string(text.substr(0, offsetOfCharacter(text, count)));
}

std::string padOrCut(std::string_view text, std::size_t width)
{
    std::string out = firstCharacters(text, width);
    const std::size_t length = characterCount(out);
    if (length < width)
        out.append(width - length, ' ');
    return out;
}

std::string rightAligned(std::string_view text, std::size_t width)
{
    const std::size_t length = characterCount(text);
    std::string out = length < width ? std::string(width - length, ' ') : std::string();
    out += text;
    return out;
}

std::string withTilde(std::string text, const std::string& home)
{
    // An empty home would be found at every position without moving `from` on, and the loop would
    // not end.
    if (home.empty())
        return text;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(home); at != std::string::npos; at = text.find(home, from)) {
        out.append(text, from, at - from);
        out += '~';
        from = at + home.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

} // namespace tarnel
