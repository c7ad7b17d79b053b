#include "base/Utf8.h"

namespace tarnel {
namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i` (Unicode table 3-7: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 with `badLength` set to
// the maximal ill-formed subpart, which becomes one U+FFFD.
size_t validSequenceLength(std::string_view s, size_t i, size_t& badLength)
{
    badLength = 1;
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= s.size())
            return 0;
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (byte(i + k) < lo || byte(i + k) > hi)
            return 0;
        badLength = k + 1;
    }
    return length;
}

} // namespace

std::string toValidUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // Well-formed runs are copied whole; only ill-formed bytes break them.
    size_t runStart = 0;
    size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        size_t badLength = 1;
        const size_t length = validSequenceLength(bytes, i, badLength);
        if (length != 0) {
            i += length;
            continue;
        }
        out.append(bytes.substr(runStart, i - runStart));
        out += Replacement;
        i += badLength;
        runStart = i;
    }
    out.append(bytes.substr(runStart));
    return out;
}

std::size_t bidiControlLength(std::string_view text)
{
    if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xD8 && static_cast<unsigned char>(text[1]) == 0x9C)
        return 2;
    if (text.size() < 3 || static_cast<unsigned char>(text[0]) != 0xE2)
        return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    const auto third = static_cast<unsigned char>(text[2]);
    if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE)))
        return 3;
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9)
        return 3;
    return 0;
}

std::string withoutBidiControls(std::string_view text)
{
    // Every control starts with 0xD8 or 0xE2: most texts are returned untouched.
    if (text.find_first_of("\xD8\xE2") == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (const std::size_t length = bidiControlLength(text.substr(i)); length > 0) {
            out += "\xEF\xBF\xBD";
            i += length - 1;
        } else {
            out += text[i];
        }
    }
    return out;
}


std::string terminalSafe(std::string_view text)
{
    const std::string valid = toValidUtf8(text);
    std::string out;
    out.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += Replacement;
        } else if (byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: the C1 controls, CSI among them.
            out += Replacement;
            ++i;
        } else if (const std::size_t length = bidiControlLength(std::string_view(valid).substr(i)); length > 0) {
            // A direction override would show the rest of the line reversed.
            out += Replacement;
            i += length - 1;
        } else {
            out += valid[i];
        }
    }
    return out;
}

} // namespace tarnel
