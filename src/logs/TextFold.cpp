/*
 * Folds text so that a search ignores case and accents, and looks for an already folded needle in
 * it. Text with other than ASCII characters is decomposed by ICU, stripped of its non-spacing
 * marks and case-folded, while pure ASCII takes a shorter path. Both paths have to agree on ASCII
 * letters, or a needle folded by one would not match text handled by the other.
 */
#include "logs/TextFold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <vector>

namespace tarnel {
namespace {

bool isAscii(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

std::string asciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

} // namespace

std::string foldForSearch(std::string_view text)
{
    if (isAscii(text))
        return asciiLower(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
    if (U_FAILURE(status))
        return asciiLower(text);
    // UTF-8 to UTF-16, invalid bytes becoming U+FFFD.
    std::vector<UChar> source(text.size() + 1);
    // UTF-16 needs no more units than UTF-8 has bytes, so a buffer of the text's size is enough.
    int32_t sourceLength = 0;
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(source.data(), static_cast<int32_t>(source.size()), &sourceLength, text.data(),
        static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return asciiLower(text);
    // If the decomposed text did not fit, the status would report a failure and only ASCII letters
    // would be lowered.
    std::vector<UChar> decomposed(static_cast<size_t>(sourceLength) * 4 + 16);
    status = U_ZERO_ERROR;
    int32_t length = unorm2_normalize(nfd, source.data(), sourceLength, decomposed.data(),
        static_cast<int32_t>(decomposed.size()), &status);
    if (U_FAILURE(status))
        return asciiLower(text);
    std::string out;
    out.reserve(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U16_NEXT(decomposed.data(), i, length, c);
        // "é" has become "e" and a combining accent by now; dropping the accent leaves the "e".
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        // This folds one code point to one, so "ß" stays as it is and does not become "ss".
        c = u_foldCase(c, U_FOLD_CASE_DEFAULT);
        char bytes[4];
        int32_t n = 0;
        UBool error = false;
        U8_APPEND(bytes, n, 4, c, error);
        if (!error)
            out.append(bytes, static_cast<size_t>(n));
    }
    return out;
}

bool containsFolded(std::string_view text, std::string_view foldedNeedle)
{
    if (foldedNeedle.empty())
        return true;
    if (isAscii(text)) {
        // The common case without allocation: ASCII text against a folded needle.
        if (text.size() < foldedNeedle.size())
            return false;
        // Only the text is lowered here. A needle with capitals in it would find nothing, so it
        // must come from `foldForSearch`.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        for (size_t i = 0; i + foldedNeedle.size() <= text.size(); ++i) {
            size_t k = 0;
            while (k < foldedNeedle.size() && lower(text[i + k]) == foldedNeedle[k])
                ++k;
            if (k == foldedNeedle.size())
                return true;
        }
        return false;
    }
    return foldForSearch(text).find(foldedNeedle) != std::string::npos;
}

} // namespace tarnel
