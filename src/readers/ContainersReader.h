#pragma once

#include "model/ContainersReport.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

// The user's Docker containers from two runs of the `docker` command line
// ("ps" and "stats", one JSON object per line). Blocks for up to 4 s + 5 s,
// so it runs off the sampler's queue. Keeps no state.
class ContainersReader {
public:
    // The report for the `docker` at `docker` (absent: not installed).
    static ContainersReport read(const std::optional<std::string>& docker);
    static ContainersReport read() { return read(findDocker()); }

    // The first executable file among the usual install places.
    static std::optional<std::string> findDocker();
    static std::optional<std::string> findDocker(const std::vector<std::filesystem::path>& candidates);
    static std::vector<std::filesystem::path> dockerCandidates();

    // Each line that is a JSON object, with its text values (values of other kinds are left out).
    static std::vector<std::map<std::string, std::string>> parseJSONLines(std::string_view text);
    // "512MiB", "1.2kB": a byte count; nullopt without a known unit.
    static std::optional<double> parseDockerSize(std::string_view text);
};

} // namespace tarnel
