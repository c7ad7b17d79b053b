/*
 * Keeps the lists of paths a scan could not or did not measure, grouped by kind. A partial rescan
 * first removes the records under its folder and then merges its own. The counts are computed from
 * the lists on each call, so they have to be read again after such a change.
 */
#include "storage/LensScanCoverage.h"

#include <algorithm>
#include <cerrno>

namespace tarnel {

void LensScanCoverage::removeWithin(const std::string& path)
{
    // The added slash limits the match to real descendants: /a/b takes /a/b/c with it but leaves
    // /a/bc. The root already ends in a slash and would otherwise become "//".
    const std::string prefix = path == "/" ? "/" : path + "/";
    for (auto& [kind, group] : groups) {
        auto& paths = group.paths;
        paths.erase(std::remove_if(paths.begin(), paths.end(),
                        [&](const std::string& p) { return p == path || p.compare(0, prefix.size(), prefix) == 0; }),
            paths.end());
    }
}

void LensScanCoverage::merge(const LensScanCoverage& other)
{
    for (const auto& [kind, group] : other.groups) {
        auto& mine = groups[kind].paths;
        mine.insert(mine.end(), group.paths.begin(), group.paths.end());
    }
}

int LensScanCoverage::unreadableCount() const
{
    int count = 0;
    for (const auto& [kind, group] : groups) {
        if (kind != Kind::excluded)
            count += static_cast<int>(group.paths.size());
    }
    return count;
}

bool LensScanCoverage::hasExcluded() const
{
    auto it = groups.find(Kind::excluded);
    // Removal can leave a group with no paths, so finding the group isn't enough.
    return it != groups.end() && !it->second.paths.empty();
}

const char* LensScanCoverage::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::permission: return "permission";
    case Kind::cloudOnly: return "cloudOnly";
    case Kind::cloudUnavailable: return "cloudUnavailable";
    case Kind::readFailure: return "readFailure";
    case Kind::excluded: return "excluded";
    }
    return "readFailure";
}

bool LensScanCoverage::fromRawValue(const std::string& text, Kind& kind)
{
    // Reading goes through rawValue, so both directions share one spelling. A kind left out of
    // this list could be written but not read back; unknown text leaves the output untouched.
    for (Kind k : { Kind::permission, Kind::cloudOnly, Kind::cloudUnavailable, Kind::readFailure, Kind::excluded }) {
        if (text == rawValue(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

LensScanCoverage::Kind LensScanCoverage::classify(int error)
{
    return error == EPERM || error == EACCES ? Kind::permission : Kind::readFailure;
}

} // namespace tarnel
