/*
 * Lists Docker containers with their resource use by joining the output of two command runs. The
 * first run decides which containers appear; the second adds figures to those with the same id.
 * Both outputs go through the same line parser into maps of text, and the sizes and percentages
 * are converted afterwards. If the first run fails, the report holds a message and no containers;
 * if the second fails, the containers remain and a message says the figures are missing.
 */
#include "readers/ContainersReader.h"

#include "platform/SysFs.h"
#include "platform/ToolRunner.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnel {
namespace {

// Both commands pass --no-trunc so that their ids have the same full form and can be matched.
// --all includes stopped containers.
const std::vector<std::string> ListArguments = { "ps", "--all", "--no-trunc", "--format", "{{json .}}" };
// Without --no-stream the command would keep refreshing its figures and not exit by itself.
const std::vector<std::string> StatsArguments = { "stats", "--no-stream", "--no-trunc", "--format", "{{json .}}" };

std::optional<std::string> field(const std::map<std::string, std::string>& object, const char* key)
{
    auto found = object.find(key);
    return found == object.end() ? std::nullopt : std::optional(found->second);
}

// The order file managers use: case-insensitive, digit runs by their value.
bool nameLess(const std::string& a, const std::string& b)
{
    // Walks both names in step with separate positions, since digit runs of equal value may differ
    // in length: after "a01" and "a1" the positions are 3 and 2.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        unsigned char ca = a[i], cb = b[j];
        if (std::isdigit(ca) && std::isdigit(cb)) {
            size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei])))
                ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej])))
                ++ej;
            std::string_view da = std::string_view(a).substr(i, ei - i), db = std::string_view(b).substr(j, ej - j);
            // Leading zeros go, but one digit stays so that "000" still reads as 0.
            while (da.size() > 1 && da.front() == '0')
                da.remove_prefix(1);
            while (db.size() > 1 && db.front() == '0')
                db.remove_prefix(1);
            // Without leading zeros the longer run is the larger number, so "web2" comes before
            // "web10". Comparing text avoids converting to an integer, which a long run could
            // overflow.
            if (da.size() != db.size())
                return da.size() < db.size();
            if (da != db)
                return da < db;
            i = ei;
            j = ej;
            continue;
        }
        int la = std::tolower(ca), lb = std::tolower(cb);
        if (la != lb)
            return la < lb;
        ++i;
        ++j;
    }
    // One name has run out: the one with less left comes first, so "web" precedes "web1". Names
    // such as "a01" and "a1" count as equal, and the stable sort in read() keeps their order.
    return a.size() - i < b.size() - j;
}

// Gives a fraction, not clamped to 1: "12.5%" becomes 0.125 and "250%" becomes 2.5. Text that
// isn't a number gives no value.
std::optional<double> parsePercent(std::string text)
{
    std::erase(text, '%');
    auto value = sysfs::parseDouble(text);
    if (!value)
        return std::nullopt;
    return *value / 100.0;
}

std::string homeFolder()
{
    // An empty HOME counts as unset; the user database is asked next, and an empty result means no
    // home was found.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return {};
}

} // namespace

std::vector<std::filesystem::path> ContainersReader::dockerCandidates()
{
    std::vector<std::filesystem::path> candidates = { "/usr/local/bin/docker", "/usr/bin/docker", "/snap/bin/docker" };
    if (std::string home = homeFolder(); !home.empty())
        candidates.push_back(std::filesystem::path(home) / ".docker/bin/docker");
    return candidates;
}

std::optional<std::string> ContainersReader::findDocker()
{
    return findDocker(dockerCandidates());
}

std::optional<std::string> ContainersReader::findDocker(const std::vector<std::filesystem::path>& candidates)
{
    // The order of the candidates is the order of preference.
    for (const auto& path : candidates) {
        struct stat info {};
        // Directories can carry the execute bit too, so access() alone would accept one. stat()
        // follows links, so a link to an executable file passes.
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0)
            return path.string();
    }
    return std::nullopt;
}

std::vector<std::map<std::string, std::string>> ContainersReader::parseJSONLines(std::string_view text)
{
    std::vector<std::map<std::string, std::string>> objects;
    // Tells whether a line break starts at `at` and sets `length` to its bytes, so that the scan
    // skips a multi-byte break whole. The bounds tests keep a sequence cut off at the end of the
    // text from being read past.
    auto isBreak = [&](size_t at, size_t& length) {
        unsigned char c = text[at];
        length = 1;
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r')
            return true;
        // Next line (U+0085), line separator (U+2028) and paragraph separator (U+2029) in UTF-8.
        if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) {
            length = 2;
            return true;
        }
        if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80
            && (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9)) {
            length = 3;
            return true;
        }
        return false;
    };
    size_t start = 0;
    auto take = [&](std::string_view line) {
        // Adjacent breaks, such as "\r\n", leave an empty piece between them, which is dropped
        // here.
        if (line.empty())
            return;
        // The last argument turns exceptions off: a line that isn't JSON comes back as discarded
        // and is skipped, without losing the other lines.
        auto json = nlohmann::json::parse(line, nullptr, false);
        if (json.is_discarded() || !json.is_object())
            return;
        // Only texts are read; newer command lines add fields of other kinds to every line
        // ("Platform": null or an object), which are passed over.
        std::map<std::string, std::string> object;
        for (const auto& [key, value] : json.items())
            if (value.is_string())
                object.emplace(key, value.get<std::string>());
        objects.push_back(std::move(object));
    };
    for (size_t at = 0; at < text.size();) {
        size_t length = 0;
        if (isBreak(at, length)) {
            take(text.substr(start, at - start));
            at += length;
            start = at;
        } else {
            ++at;
        }
    }
    // The last line may lack a break. After a final break `start` equals the text's size, which
    // substr() allows, and the empty piece is dropped.
    take(text.substr(start));
    return objects;
}

std::optional<double> ContainersReader::parseDockerSize(std::string_view text)
{
    struct Unit {
        std::string_view name;
        double multiplier;
    };
    // Decimal and binary units differ: "1.2kB" is 1.2 × 1000 = 1200 bytes, while "512MiB" is 512 ×
    // 1048576 = 536870912. Names are in lower case because the unit is lowered before the
    // comparison.
    static constexpr Unit Units[] = { { "b", 1 }, { "kb", 1e3 }, { "mb", 1e6 }, { "gb", 1e9 }, { "tb", 1e12 },
        { "kib", 1024.0 }, { "mib", 1048576.0 }, { "gib", 1073741824.0 }, { "tib", 1099511627776.0 } };
    auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    size_t end = 0;
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
        ++end;
    auto number = sysfs::parseDouble(text.substr(0, end));
    if (!number || *number < 0)
        return std::nullopt;
    std::string unit(text.substr(end));
    while (!unit.empty() && isBlank(unit.front()))
        unit.erase(unit.begin());
    std::transform(unit.begin(), unit.end(), unit.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& known : Units) {
        if (unit == known.name)
            return *number * known.multiplier;
    }
    // A bare number ends here as well, because an empty unit matches no entry.
    return std::nullopt;
}

ContainersReport ContainersReader::read(const std::optional<std::string>& docker)
{
    ContainersReport report;
    if (!docker) {
        report.message = "Install Docker to see its containers here.";
        return report;
    }
    auto list = runTool(*docker, ListArguments, 4, true);
    auto listed = list ? parseJSONLines(*list) : std::vector<std::map<std::string, std::string>> {};
    // Empty output from a successful run means there are no containers and is no error; output
    // without a single JSON object is treated like a failed run.
    if (!list || (!sysfs::trim(*list).empty() && listed.empty())) {
        report.message = "Docker isn't responding. Start Docker and check the selected Docker context.";
        return report;
    }
    auto stats = runTool(*docker, StatsArguments, 5, true);
    std::map<std::string, std::map<std::string, std::string>> byID;
    for (auto& object : parseJSONLines(stats.value_or(""))) {
        // The key is taken before the object is moved into the map. An object with neither field
        // lands under the empty key, which no lookup reaches because containers with an empty id
        // are skipped below.
        std::string key = field(object, "ID").value_or(field(object, "Container").value_or(""));
        byID[key] = std::move(object);
    }
    for (const auto& object : listed) {
        auto id = field(object, "ID");
        if (!id || id->empty())
            continue;
        ContainerUsage usage;
        usage.id = *id;
        usage.name = field(object, "Names").value_or(field(object, "Name").value_or(*id));
        usage.image = field(object, "Image").value_or("");
        usage.status = field(object, "Status").value_or("");
        usage.ports = field(object, "Ports").value_or("");
        // A container without figures, such as a stopped one, stays in the list with its usage
        // fields untouched.
        if (auto found = byID.find(*id); found != byID.end()) {
            const auto& figures = found->second;
            if (auto cpu = field(figures, "CPUPerc"))
                usage.cpu = parsePercent(*cpu);
            // The text has the form "used / limit", and just the part before the slash counts:
            // "512MiB / 2GiB" gives the 512 MiB. The blank left at the end is trimmed by the size
            // parser.
            if (auto memory = field(figures, "MemUsage"))
                usage.memory = parseDockerSize(std::string_view(*memory).substr(0, memory->find('/')));
            if (auto net = field(figures, "NetIO")) {
                // Received comes before the slash and sent after it: "1.2kB / 3MB" gives 1200 in
                // and 3000000 out. Without a slash the whole text is read as received and the sent
                // side stays unset.
                size_t slash = net->find('/');
                usage.networkIn = parseDockerSize(std::string_view(*net).substr(0, slash));
                if (slash != std::string::npos)
                    usage.networkOut = parseDockerSize(std::string_view(*net).substr(slash + 1));
            }
        }
        report.containers.push_back(std::move(usage));
    }
    std::stable_sort(report.containers.begin(), report.containers.end(),
        [](const ContainerUsage& a, const ContainerUsage& b) { return nameLess(a.name, b.name); });
    if (!stats)
        report.message = "Container metrics are temporarily unavailable.";
    // Set on this path alone; the early returns above leave the time untouched.
    report.sampledAt = currentDate();
    return report;
}

} // namespace tarnel
