/*
 * Finds the newest core file that fits the kernel's core pattern. readCorePattern() takes the
 * first line of the pattern file; newestCoreFile() picks the folder, splits the file-name part
 * into literal runs and tests each name in that folder against them.
 */
#include "platform/CorePattern.h"

#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tarnel {
namespace {

// The literal runs of a file-name pattern: "core.%e.%p" is "core.", ".", "" with any text between.
std::vector<std::string> literalRuns(std::string_view pattern)
{
    // Starting with one empty run means the list is never empty, so fits() can use its front and
    // back. "%e.core" gives "" and ".core".
    std::vector<std::string> runs(1);
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A % at the very end has no specifier after it and stays as literal text.
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            ++i;
            if (pattern[i] == '%')
                runs.back() += '%';
            else
                runs.emplace_back();
            continue;
        }
        runs.back() += pattern[i];
    }
    return runs;
}

// The first run must open the name and the last must close it. Those between are searched from
// left to right, each at its earliest place, which leaves the most text for the runs that follow.
bool fits(std::string_view name, const std::vector<std::string>& runs)
{
    if (!name.starts_with(runs.front()))
        return false;
    if (runs.size() == 1) {
        // The kernel may add ".<pid>" to a pattern that names no pid (core_uses_pid).
        std::string_view rest = name.substr(runs.front().size());
        if (rest.empty())
            return true;
        // "core" accepts "core.812", but neither "core." nor "core.old".
        return rest.size() >= 2 && rest[0] == '.' && rest.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
    }
    size_t at = runs.front().size();
    for (size_t i = 1; i + 1 < runs.size(); ++i) {
        const size_t found = name.find(runs[i], at);
        if (found == std::string_view::npos)
            return false;
        at = found + runs[i].size();
    }
    // The length is compared first so that the last run can't reuse text already matched: "a%pa"
    // does not fit "a".
    return name.size() - at >= runs.back().size() && name.ends_with(runs.back());
}

} // namespace

std::optional<CorePattern> readCorePattern(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    return CorePattern { line };
}

std::optional<std::filesystem::path> CorePattern::newestCoreFile(const std::filesystem::path& workingFolder) const
{
    if (collected() || pattern.empty())
        return std::nullopt;
    const std::filesystem::path named(pattern);
    // A relative pattern is taken from the crashed program's working folder: without one, nowhere.
    if (!named.is_absolute() && (workingFolder.empty() || !workingFolder.is_absolute()))
        return std::nullopt;
    const std::filesystem::path folder = named.is_absolute() ? named.parent_path() : (workingFolder / named).parent_path();
    const auto runs = literalRuns(named.filename().string());
    std::optional<std::filesystem::path> newest;
    struct timespec newestTime {};
    std::error_code error;
    // A missing or unreadable folder sets the error instead of throwing, and the result is then
    // none.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!fits(name, runs))
            continue;
        struct stat st {};
        // A core file is a regular file of its own, never followed through a link.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // Seconds decide first and nanoseconds break a tie; with fully equal times the file found
        // first stays.
        if (!newest || st.st_mtim.tv_sec > newestTime.tv_sec
            || (st.st_mtim.tv_sec == newestTime.tv_sec && st.st_mtim.tv_nsec > newestTime.tv_nsec)) {
            newest = it->path();
            newestTime = st.st_mtim;
        }
    }
    return newest;
}

} // namespace tarnel
