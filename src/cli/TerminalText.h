#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnel {

// Text from outside (process names, branches, commands, session titles) made
// safe for a terminal: invalid UTF-8 and every control character (C0, DEL, C1,
// so also escape) become U+FFFD, so no outside text can move the cursor, change
// colours or retitle the window; so do the bidirectional controls, so no name can
// show itself or the rest of the line reversed.
std::string terminalSafe(std::string_view text);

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
