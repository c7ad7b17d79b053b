#include "projects/GitFiles.h"

#include <filesystem>

namespace tarnel {

namespace {

std::string_view trimmedBlanks(std::string_view text)
{
    const auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

} // namespace

std::optional<std::string> gitDirFromFile(const std::string& projectFolder, std::string_view text)
{
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.starts_with("gitdir:"))
            continue;
        std::string value(trimmedBlanks(line.substr(7)));
        if (value.starts_with('/'))
            return value;
        return (std::filesystem::path(projectFolder) / value).string();
    }
    return std::nullopt;
}

std::string standardizedPath(const std::string& path, const std::string& home)
{
    std::string expanded = path;
    if (expanded == "~" || expanded.starts_with("~/"))
        expanded = home + expanded.substr(1);
    std::string normal = std::filesystem::path(expanded).lexically_normal().string();
    // lexically_normal keeps a trailing separator ("a/b/" stays so); a standardized path has none.
    while (normal.size() > 1 && normal.ends_with('/'))
        normal.pop_back();
    return normal;
}

} // namespace tarnel
