/*
 * Turns what a failed run of the log tool printed, and its exit status, into one message for the
 * user. Known permission phrases are looked for first, in lower case, and give a fixed note.
 * Otherwise the first line with text in it is quoted, and the status is named only when the tool
 * printed nothing.
 */
#include "logs/LogToolError.h"

#include "logs/Utf8.h"

#include <algorithm>
#include <cctype>

namespace tarnel {
namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The first `count` characters of UTF-8 text.
std::string_view prefixChars(std::string_view text, size_t count)
{
    // Bytes of the form 10xxxxxx continue a character, so the cut is made only where a new one
    // starts and never splits one.
    size_t chars = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (chars == count)
                return text.substr(0, i);
            ++chars;
        }
    }
    return text;
}

} // namespace

std::string logPermissionNote()
{
    return "Reading the system log needs an administrator account. Sign in as an administrator, or add your account "
           "to the systemd-journal group.";
}

bool mentionsMissingPermission(std::string_view errorText)
{
    return lowered(errorText).find("not seeing messages from other users") != std::string::npos;
}

std::string logToolErrorText(std::string_view errorText, int status)
{
    // The views `t`, `rest` and `line` all point into this string, so it must outlive them.
    const std::string repaired = repairUtf8(errorText);
    const std::string_view t = trimAsciiWhitespace(repaired);
    const std::string low = lowered(t);
    // journalctl's words when the user may not read the machine's journal.
    if (low.find("must be admin") != std::string::npos || low.find("not permitted") != std::string::npos
        || low.find("insufficient permissions") != std::string::npos
        || mentionsMissingPermission(low))
        return logPermissionNote();
    if (!t.empty()) {
        std::string_view rest = t;
        std::string_view line;
        while (!rest.empty()) {
            // A "\r\n" pair splits into a line and an empty piece, which the loop skips like a
            // blank line.
            const size_t nl = rest.find_first_of("\r\n");
            line = trimAsciiWhitespace(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view {} : rest.substr(nl + 1);
            if (!line.empty())
                break;
        }
        for (std::string_view prefix : { "log: ", "journalctl: " }) {
            if (line.starts_with(prefix))
                line.remove_prefix(prefix.size());
        }
        return "The log tool said: " + std::string(prefixChars(line, 240));
    }
    return "The log tool stopped unexpectedly (status " + std::to_string(status) + ").";
}

} // namespace tarnel
