/*
 * Turns a sample of apps and their processes into filtered, ranked list rows, and builds the
 * wording shown around them. A search text becomes a ListSearch for names and pids and, through
 * searchPort, possibly a port number; matchingApps and matchingProcesses test with both, then sort
 * by listFigure, largest first. Their rows are pointers into the caller's apps vector, so that
 * vector must stay alive and unmodified while the rows are in use. The chosen list mode is the one
 * thing kept between calls, stored through UserDefaults.
 */
#include "ui/apps/AppListRules.h"

#include "model/AppValueText.h"
#include "model/Format.h"
#include "platform/UserDefaults.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace tarnel {

namespace {

// The result views the same characters as the argument, so it must not outlive them.
// "/usr/bin/ssh" gives "ssh", a path without a slash comes back whole, and one that ends in a
// slash gives an empty view.
std::string_view lastComponent(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "1234" in the locale's grouping (1,234 in English).
std::string grouped(int64_t count)
{
    // The "x" is a throwaway unit word. Cutting at the last space removes just that word, so
    // spaces used as group separators inside the number survive.
    const std::string text = countText(count, "x", "x");
    return text.substr(0, text.rfind(' '));
}

} // namespace

// These strings are what gets stored, and readListMode compares against the same "processes"
// literal, so the two must change together.
std::string_view listModeRawValue(ListMode mode)
{
    return mode == ListMode::processes ? "processes" : "apps";
}

std::string_view listModeTitle(ListMode mode)
{
    return mode == ListMode::processes ? "Processes" : "Apps";
}

ListMode readListMode(const UserDefaults& defaults)
{
    const auto raw = defaults.string(ListModeKey);
    // A missing or unknown stored value falls back to the apps list.
    return raw && *raw == "processes" ? ListMode::processes : ListMode::apps;
}

void writeListMode(UserDefaults& defaults, ListMode mode)
{
    defaults.set(ListModeKey, std::string(listModeRawValue(mode)));
}

double listFigure(const AppUsage& app, Metric metric)
{
    return appMetricValue(app, metric);
}

// The figure that ranks a process. Disk and network add both directions, so 3 read and 2 written
// rank as 5.
double listFigure(const ProcessUsage& process, Metric metric)
{
    switch (metric) {
    case Metric::cpu: return process.cpu;
    case Metric::memory: return double(process.memory);
    case Metric::disk: return process.diskRead + process.diskWrite;
    case Metric::network: return process.netIn + process.netOut;
    case Metric::gpu: return process.gpu;
    case Metric::battery: return process.power;
    }
    return 0;
}

// The captions name what listFigure adds up for a process, such as "Down + Up" for netIn + netOut;
// a change to one needs the other.
std::string_view listFigureCaption(Metric metric)
{
    switch (metric) {
    case Metric::cpu: return "CPU";
    case Metric::memory: return "Memory";
    case Metric::disk: return "Read + Write";
    case Metric::network: return "Down + Up";
    case Metric::gpu: return "GPU";
    case Metric::battery: return "Power";
    }
    return {};
}

// Reads the whole search as one integer, or gives nothing. With `trimmed`, colons and spaces are
// first stripped from both ends: for ":8080 " the first kept index is 1 and the last is 4, leaving
// "8080".
std::optional<int64_t> searchPort(std::string_view search, bool trimmed)
{
    if (trimmed) {
        const auto first = search.find_first_not_of(": ");
        if (first == std::string_view::npos)
            return std::nullopt;
        search = search.substr(first, search.find_last_not_of(": ") - first + 1);
    }
    // std::from_chars rejects a leading plus, so it is removed by hand. The check below then
    // refuses "+-5", which would otherwise be read as -5.
    const bool plus = !search.empty() && search.front() == '+';
    if (plus)
        search.remove_prefix(1);
    if (search.empty() || (plus && search.front() == '-'))
        return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(search.data(), search.data() + search.size(), value);
    // Requiring the parse to reach the end turns down "80a", and the error code covers text
    // without digits and values too large for 64 bits.
    if (error != std::errc() || end != search.data() + search.size())
        return std::nullopt;
    return value;
}

// The QString is converted once here, so the non-ASCII path in contains does not convert the
// search again for each row.
ListSearch::ListSearch(const std::string& search)
    : m_search(search)
    , m_text(QString::fromStdString(search))
    , m_empty(search.empty())
{
}

bool ListSearch::contains(std::string_view text) const
{
    // This early return also covers empty text: std::search would return its end there, which
    // reads as no match.
    if (m_empty)
        return true;
    // Plain ASCII first: most names and searches are, and it spares a conversion per row.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; })
        && std::all_of(m_search.begin(), m_search.end(), [](char c) { return (unsigned char)c < 0x80; });
    // Folding case byte by byte is right only when both sides are ASCII; otherwise Qt compares
    // them as Unicode.
    if (ascii) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return std::search(text.begin(), text.end(), m_search.begin(), m_search.end(),
                   [&](char a, char b) { return lower(a) == lower(b); })
            != text.end();
    }
    return QString::fromUtf8(text.data(), qsizetype(text.size())).contains(m_text, Qt::CaseInsensitive);
}

// Names match on any part, but a pid must equal the whole search: "12" does not find pid 123 by
// its number.
bool ListSearch::matchesProcessText(const ProcessUsage& process) const
{
    return contains(process.name) || contains(lastComponent(process.path)) || std::to_string(process.pid) == m_search;
}

// Returns a reference, so a pid without an entry needs a lasting empty vector to refer to. A found
// list belongs to `ports` and is valid only as long as its entry there.
const std::vector<int64_t>& portsOf(const PortTable& ports, int32_t pid)
{
    static const std::vector<int64_t> none;
    const auto found = ports.find(pid);
    return found == ports.end() ? none : found->second;
}

// An app is kept when its name, or any one of its processes by text or listening port, matches the
// search. The process loop stops at the first hit.
std::vector<const AppUsage*> matchingApps(
    const std::vector<AppUsage>& apps, const PortTable& ports, const std::string& search, Metric metric)
{
    const ListSearch test(search);
    const auto port = test.empty() ? std::nullopt : searchPort(search, true);
    const bool byPort = port.has_value();
    const int64_t wanted = port.value_or(0);
    std::vector<const AppUsage*> rows;
    rows.reserve(apps.size());
    for (const AppUsage& app : apps) {
        bool match = test.empty() || test.contains(app.identity.name);
        for (auto it = app.processes.begin(); !match && it != app.processes.end(); ++it) {
            const auto& listening = portsOf(ports, it->pid);
            match = test.matchesProcessText(*it)
                || (byPort && std::find(listening.begin(), listening.end(), wanted) != listening.end());
        }
        if (match)
            rows.push_back(&app);
    }
    // Equal figures fall back to memory, then to name; the stable sort leaves apps equal in all
    // three in their incoming order.
    std::stable_sort(rows.begin(), rows.end(), [metric](const AppUsage* a, const AppUsage* b) {
        const double fa = listFigure(*a, metric), fb = listFigure(*b, metric);
        if (fa != fb)
            return fa > fb;
        if (a->memory != b->memory)
            return a->memory > b->memory;
        return a->identity.name < b->identity.name;
    });
    return rows;
}

// `processCount` only sizes the reservation and does not limit the rows. It is clamped at zero
// because a negative count cast to size_t would ask for an enormous block.
std::vector<ProcessListRow> matchingProcesses(const std::vector<AppUsage>& apps, const PortTable& ports,
    const std::string& search, Metric metric, int64_t processCount)
{
    const ListSearch test(search);
    // Untrimmed here, so ":8080" yields no port, while matchingApps reads it as 8080.
    const auto port = test.empty() ? std::nullopt : searchPort(search, false);
    const bool byPort = port.has_value();
    const int64_t wanted = port.value_or(0);
    std::vector<ProcessListRow> rows;
    rows.reserve(std::size_t(std::max<int64_t>(processCount, 0)));
    for (const AppUsage& app : apps) {
        // A match on the app's name brings in all of its processes, whatever their own names are.
        const bool appMatches = !test.empty() && test.contains(app.identity.name);
        for (const ProcessUsage& process : app.processes) {
            bool match = test.empty() || appMatches || test.matchesProcessText(process);
            if (!match && byPort) {
                const auto& listening = portsOf(ports, process.pid);
                match = std::find(listening.begin(), listening.end(), wanted) != listening.end();
            }
            if (match)
                rows.push_back({ &process, &app });
        }
    }
    // Figures are cached beside the rows: a sort of thousands compares each many times.
    std::vector<std::pair<double, std::size_t>> keys(rows.size());
    // Each key carries the index of its row, so `rows` must keep its order until the sorted copy
    // is built.
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys[i] = { listFigure(*rows[i].process, metric), i };
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        const ProcessUsage& pa = *rows[a.second].process;
        const ProcessUsage& pb = *rows[b.second].process;
        if (pa.memory != pb.memory)
            return pa.memory > pb.memory;
        // The pid settles the last ties, so rows with equal figures and memory do not swap places
        // between refreshes, even though std::sort is not stable.
        return pa.pid < pb.pid;
    });
    std::vector<ProcessListRow> sorted;
    sorted.reserve(rows.size());
    for (const auto& key : keys)
        sorted.push_back(rows[key.second]);
    return sorted;
}

// Sorts a copy, leaving the caller's order alone. Processes equal in figure and memory keep their
// incoming order.
std::vector<ProcessUsage> rankedProcesses(const std::vector<ProcessUsage>& processes, Metric metric)
{
    std::vector<ProcessUsage> sorted = processes;
    std::stable_sort(sorted.begin(), sorted.end(), [metric](const ProcessUsage& a, const ProcessUsage& b) {
        const double fa = listFigure(a, metric), fb = listFigure(b, metric);
        if (fa != fb)
            return fa > fb;
        return a.memory > b.memory;
    });
    return sorted;
}

// The bound applies only without a search: 100 rows with a bound of 40 show 40, but all 100 while
// searching or after showing all.
std::size_t shownRowCount(std::size_t available, std::size_t bound, bool showAll, bool searching)
{
    return showAll || searching ? available : std::min(available, bound);
}

std::string appRowDetailLine(const AppUsage& app, const PortTable& ports, const std::string& search, Metric metric)
{
    std::string line = countText(int64_t(app.processes.size()), "process", "processes");
    const ListSearch test(search);
    // Names the first matching process only when the app's own name does not explain why the row
    // was found. A row found by port alone gets no "includes" part.
    if (!test.empty() && !test.contains(app.identity.name)) {
        for (const ProcessUsage& process : app.processes) {
            if (test.matchesProcessText(process)) {
                line += " \u00b7 includes " + process.name;
                break;
            }
        }
    }
    // The set merges a port shared by several processes and sorts the numbers ascending. Ports
    // from 49152 up are left out.
    std::set<int64_t> listening;
    for (const ProcessUsage& process : app.processes)
        for (int64_t port : portsOf(ports, process.pid))
            if (port < 49152)
                listening.insert(port);
    if (!listening.empty()) {
        line += " \u00b7 port ";
        int shown = 0;
        for (int64_t port : listening) {
            // Tested before adding, so the ellipsis appears only when a fourth port exists: 80,
            // 443, 3000 and 8080 give "80, 443, 3000…".
            if (shown == 3) {
                line += "\u2026";
                break;
            }
            line += (shown++ ? ", " : "") + std::to_string(port);
        }
    }
    // One limited process is enough to add the note, and only for disk and battery.
    if ((metric == Metric::disk || metric == Metric::battery)
        && std::any_of(app.processes.begin(), app.processes.end(), [](const ProcessUsage& p) { return p.limited; }))
        line += " \u00b7 processes of other users not measured";
    // Done last because it goes in front of the finished line.
    if (app.identity.kind == AppIdentity::Kind::system)
        line = "System processes \u00b7 " + line;
    return line;
}

std::string flatProcessDetailLine(const ProcessUsage& process, const AppUsage& app)
{
    return app.identity.name + " \u00b7 PID " + std::to_string(process.pid);
}

// Only the process count gets the locale's grouping; the app count is written as plain digits.
std::string searchPlaceholder(ListMode mode, std::size_t appCount, int64_t processCount)
{
    if (mode == ListMode::apps)
        return "Filter " + std::to_string(appCount) + " apps, PIDs or ports";
    return "Filter " + grouped(processCount) + " processes, PIDs or ports";
}

std::string showAllTitle(ListMode mode, std::size_t matching)
{
    if (mode == ListMode::apps)
        return "Show All " + std::to_string(matching) + " Apps";
    return "Show All " + grouped(int64_t(matching)) + " Processes";
}

} // namespace tarnel
