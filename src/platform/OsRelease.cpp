/*
 * Builds a one-line description of the system from an os-release file and the kernel release that
 * uname reports. Neither source can make it fail: an unreadable file leaves the name "Linux", and
 * an empty release drops the kernel part.
 */
#include "platform/OsRelease.h"

#include <fstream>
#include <sys/utsname.h>

namespace tarnel {

namespace {

// A value of the shell-like os-release format: quotes taken off, backslash escapes undone.
std::string unquoted(std::string value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        const char quote = value.front();
        std::string inner;
        for (std::size_t i = 1; i + 1 < value.size(); ++i) {
            // Only double quotes have escapes. The bound keeps the closing quote from being taken
            // as an escaped character, so a backslash right before it stays as it is.
            if (quote == '"' && value[i] == '\\' && i + 2 < value.size())
                ++i;
            inner += value[i];
        }
        return inner;
    }
    return value;
}

} // namespace

std::string kernelReleaseText()
{
    utsname names {};
    if (uname(&names) != 0)
        return {};
    return names.release;
}

std::string operatingSystemText(const std::filesystem::path& osRelease, const std::string& kernelRelease)
{
    std::string pretty;
    std::string name;
    std::ifstream file(osRelease);
    for (std::string line; std::getline(file, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        // If a key is repeated, the last line wins, as in a shell.
        if (key == "PRETTY_NAME")
            pretty = unquoted(line.substr(equals + 1));
        else if (key == "NAME")
            name = unquoted(line.substr(equals + 1));
    }
    std::string text = !pretty.empty() ? pretty : !name.empty() ? name : "Linux";
    if (!kernelRelease.empty())
        text += ", kernel " + kernelRelease;
    return text;
}

} // namespace tarnel
