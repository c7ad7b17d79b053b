#pragma once

#include "base/Utf8.h" // terminalSafe

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

// The number of characters (code points) of UTF-8 text.
std::size_t characterCount(std::string_view text);

// The first `count` characters of UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t count);

// Cut to `width` characters, or padded with blanks on the right to it.
std::string padOrCut(std::string_view text, std::size_t width);

// Blanks in front so that the text fills `width` characters (none when longer).
std::string rightAligned(std::string_view text, std::size_t width);

// Every occurrence of the home folder's path replaced by "~".
std::string withTilde(std::string text, const std::string& home);

} // namespace tarnel
