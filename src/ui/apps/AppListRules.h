#pragma once

#include "model/AppUsage.h"
#include "model/Metric.h"
#include "model/ProcessUsage.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

class UserDefaults;

// The two views of one sample the app list offers: apps with their helpers folded in, or every
// process on its own. Kept in the defaults under "listMode" by its raw value.
enum class ListMode { apps, processes };

inline constexpr const char* ListModeKey = "listMode";
std::string_view listModeRawValue(ListMode mode);
std::string_view listModeTitle(ListMode mode);
// A missing value, or one that is not a case name, reads as apps.
ListMode readListMode(const UserDefaults& defaults);
void writeListMode(UserDefaults& defaults, ListMode mode);

// The one number a metric ranks an app or a process by: cpu in cores, memory in bytes, disk
// read plus write, network in plus out, gpu as a share, battery as watts.
double listFigure(const AppUsage& app, Metric metric);
double listFigure(const ProcessUsage& process, Metric metric);

// The caption of the ranking figure in the list's header ("Read + Write" for disk, …).
// Said beside per-app network figures: they count loopback traffic, which the
// interface totals do not.
inline constexpr std::string_view LoopbackNote =
    "App figures include traffic between programs on this computer (loopback), which the totals above leave out.";
std::string_view listFigureCaption(Metric metric);

// A process of the processes list, with the app that holds it.
struct ProcessListRow {
    const ProcessUsage* process = nullptr;
    const AppUsage* app = nullptr;
};

using PortTable = std::map<int32_t, std::vector<int64_t>>;

// The search read as a port number: an optional sign and decimal digits, nothing else; with
// `trimmed`, leading and trailing colons and spaces go first. None when empty or too large.
std::optional<int64_t> searchPort(std::string_view search, bool trimmed);

// What the search text matches and how the lists rank it. Apps: larger figure, then more memory,
// then the name (by code point). Processes: larger figure, then more memory, then the lower pid.
// The search is one text compared case-blind; an empty one matches everything.
class ListSearch {
public:
    explicit ListSearch(const std::string& search);
    bool empty() const { return m_empty; }
    bool contains(std::string_view text) const;
    // The process's name, the last component of its path, or its exact pid.
    bool matchesProcessText(const ProcessUsage& process) const;

private:
    std::string m_search;
    QString m_text;
    bool m_empty;
};

std::vector<const AppUsage*> matchingApps(
    const std::vector<AppUsage>& apps, const PortTable& ports, const std::string& search, Metric metric);
std::vector<ProcessListRow> matchingProcesses(const std::vector<AppUsage>& apps, const PortTable& ports,
    const std::string& search, Metric metric, int64_t processCount = 0);

// The processes of an open app row: larger figure first, then more memory.
std::vector<ProcessUsage> rankedProcesses(const std::vector<ProcessUsage>& processes, Metric metric);

// How many of `available` rows a list shows: all once the user asked for them or searches, else
// at most `bound` (40 apps, 60 processes).
std::size_t shownRowCount(std::size_t available, std::size_t bound, bool showAll, bool searching);
inline constexpr std::size_t AppRowBound = 40;
inline constexpr std::size_t ProcessRowBound = 60;
// The rows an open app row shows before "Show N More".
inline constexpr int ProcessListStartLimit = 12;

// The line under an app's name: process count, the process the search found, its ports below
// 49152 (three at most), and a note when disk or power of other users' processes is unknown.
std::string appRowDetailLine(const AppUsage& app, const PortTable& ports, const std::string& search, Metric metric);
// "Firefox · PID 4711".
std::string flatProcessDetailLine(const ProcessUsage& process, const AppUsage& app);
// Whole numbers in the placeholders and buttons: apps plain, processes grouped by the locale.
std::string searchPlaceholder(ListMode mode, std::size_t appCount, int64_t processCount);
std::string showAllTitle(ListMode mode, std::size_t matching);

// The ports a pid listens on, empty when none.
const std::vector<int64_t>& portsOf(const PortTable& ports, int32_t pid);

} // namespace tarnel
