#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// Bytes from outside (a tool's output, a process's arguments) as valid UTF-8:
// every invalid or truncated sequence becomes U+FFFD, everything else is kept.
std::string toValidUtf8(std::string_view bytes);

// The byte length of a bidirectional control at the start of UTF-8 text
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), else 0.
std::size_t bidiControlLength(std::string_view text);

// Text from outside as every view shows it: each bidirectional control becomes
// U+FFFD, so no name, path or log line can show itself or what follows it
// reversed ("evil\u202Egnp.exe" reading as "evilexe.png"). Other bytes are kept.
std::string withoutBidiControls(std::string_view text);

// Text from outside (process names, branches, commands, session titles, file
// names) as a terminal or a one-line view may show it: invalid UTF-8 and every
// control character (C0, DEL, C1, so also escape and the line break) become
// U+FFFD, so no outside text can move the cursor, change colours, retitle the
// window or pass for another name on two lines; so do the bidirectional
// controls, so no name can show itself or the rest of the line reversed.
std::string terminalSafe(std::string_view text);

} // namespace tarnel
