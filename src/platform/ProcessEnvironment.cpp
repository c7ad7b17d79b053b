/*
 * Searches per-process files below procRoot for one value and gives nothing when the file can't be
 * read or the value isn't there. The environment is walked as NUL-separated pairs, the Flatpak
 * text line by line in parseFlatpakInfoName, which flatpakApplicationOf calls on the file it read.
 */
#include "platform/ProcessEnvironment.h"

#include "platform/ProcFiles.h"

#include <sstream>

namespace tarnel {

std::optional<std::string> processEnvironmentValue(
    int32_t pid, std::string_view name, const std::filesystem::path& procRoot)
{
    auto text = readProcFile(procRoot / std::to_string(pid) / "environ");
    if (!text)
        return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        const std::string_view pair = rest.substr(0, end);
        // The length test keeps pair[name.size()] in range, and the "=" expected there stops HOME
        // from matching "HOMEPAGE=x"; "HOME=" gives an empty value, not an absent one.
        if (pair.size() > name.size() && pair.compare(0, name.size(), name) == 0 && pair[name.size()] == '=')
            return std::string(pair.substr(name.size() + 1));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::optional<std::string> parseFlatpakInfoName(std::string_view text)
{
    std::istringstream lines { std::string(text) };
    bool inGroup = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] == '[') {
            inGroup = line.rfind("[Application]", 0) == 0;
            continue;
        }
        if (inGroup && line.rfind("name=", 0) == 0)
            return line.substr(5);
    }
    return std::nullopt;
}

std::optional<std::string> flatpakApplicationOf(int32_t pid, const std::filesystem::path& procRoot)
{
    auto text = readProcFile(procRoot / std::to_string(pid) / "root" / ".flatpak-info");
    if (!text)
        return std::nullopt;
    return parseFlatpakInfoName(*text);
}

} // namespace tarnel
