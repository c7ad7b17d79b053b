/*
 * Reads small files and folder listings and tidies text; failures come back as empty results, not
 * exceptions.
 */
#include "storage/StorageText.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace tarnel {

std::string trimmedText(std::string_view s)
{
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return std::string(s.substr(a, b - a));
}

std::string lowercased(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        // The explicit range ignores the locale and leaves the bytes of UTF-8 characters alone.
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

std::string unquoted(std::string value)
{
    // A lone quote character is kept, since it cannot be its own partner.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

std::string readSmallTextFile(const std::string& path)
{
    std::string text;
    // O_NONBLOCK keeps the open from waiting forever on a named pipe without a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return text;
    char buffer[65536];
    while (text.size() < (1u << 20)) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    ::close(fd);
    return text;
}

std::vector<std::string> listFolderNames(const std::string& folder, bool* failed)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        // Set on failure but never cleared, so the caller must start it at false.
        if (failed)
            *failed = true;
        return names;
    }
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace tarnel
