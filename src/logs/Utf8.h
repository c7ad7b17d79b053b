#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// The bytes as UTF-8 text, every invalid sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);

// Number of Unicode scalars in valid UTF-8 text (characters as a reader counts them).
size_t utf8Length(std::string_view text);

// The text without ASCII white space and line breaks at either end.
std::string_view trimAsciiWhitespace(std::string_view text);

} // namespace tarnel
