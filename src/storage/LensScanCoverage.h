#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarnel {

// Paths a scan failed to measure, by kind, in the order recorded.
struct LensScanCoverage {
    enum class Kind { permission, cloudOnly, cloudUnavailable, readFailure, excluded };
    struct Group {
        std::vector<std::string> paths;
        bool operator==(const Group&) const = default;
    };

    std::map<Kind, Group> groups;

    void record(Kind kind, const std::string& path) { groups[kind].paths.push_back(path); }
    void removeWithin(const std::string& path);
    void merge(const LensScanCoverage& other);
    int unreadableCount() const;
    bool hasExcluded() const;

    static const char* rawValue(Kind kind);
    static bool fromRawValue(const std::string& text, Kind& kind);
    // EPERM and EACCES are permission problems, every other errno a read failure.
    static Kind classify(int error);

    bool operator==(const LensScanCoverage&) const = default;
};

} // namespace tarnel
