/*
 * Holds the editing rules for the settings' ordered lists, protected process names and port range,
 * as functions without side effects. They work on copies and return the new list; an empty
 * optional tells the caller that there is nothing to store. Menu bar figures are brought into
 * declared order after an addition, while tiles and cards keep the user's order. Tiles have two
 * views, the stored list and the part that can be shown without Docker, and edits go to the stored
 * list so that hidden entries survive.
 */
#include "ui/settings/SettingsLists.h"

#include "model/Choice.h"

#include <QString>

#include <algorithm>

namespace tarnel::settings {

namespace {

template <typename T>
std::optional<std::size_t> indexIn(const std::vector<T>& list, const T& item)
{
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return std::nullopt;
    return std::size_t(found - list.begin());
}

template <typename T>
bool contains(const std::vector<T>& list, const T& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Takes the entry at `from` out and puts it back so that it ends at `to`; the entries
// between shift one place towards the gap.
template <typename T>
void moveEntry(std::vector<T>& list, std::size_t from, std::size_t to)
{
    // Copied first, because erasing shifts the later entries. Inserting at `to` after the erase is
    // right in both directions: in a b c d, moving 0 to 2 gives b c a d, and moving 3 to 1 gives a
    // d b c.
    T item = list[from];
    list.erase(list.begin() + std::ptrdiff_t(from));
    list.insert(list.begin() + std::ptrdiff_t(to), item);
}

} // namespace

std::vector<MenuBarMetric> canonicalFigures(const std::vector<MenuBarMetric>& list)
{
    std::vector<MenuBarMetric> out;
    // Walking the declared cases instead of the list gives the order and drops repeats in one go.
    for (MenuBarMetric metric : allCases<MenuBarMetric>()) {
        if (contains(list, metric))
            out.push_back(metric);
    }
    return out;
}

std::vector<MenuBarMetric> stackedFigures(const std::vector<MenuBarMetric>& stored)
{
    if (stored.empty())
        return { MenuBarMetric::cpu, MenuBarMetric::memory };
    return stored;
}

std::optional<std::vector<MenuBarMetric>> toggleStackedFigure(const std::vector<MenuBarMetric>& stored,
    MenuBarMetric metric)
{
    // Starts from the list as seen, not as stored: with nothing stored, a tap on CPU leaves memory
    // alone in the new list.
    std::vector<MenuBarMetric> figures = stackedFigures(stored);
    if (contains(figures, metric)) {
        if (figures.size() == 1)
            return std::nullopt;
        std::erase(figures, metric);
        return figures;
    }
    figures.push_back(metric);
    // Sorted before the cut, so a fifth figure pushes out whichever comes last in declared order,
    // not the one added last.
    figures = canonicalFigures(figures);
    if (figures.size() > StackedPlaces)
        figures.resize(StackedPlaces);
    return figures;
}

std::optional<std::string> figureHelp(bool isOn, bool stacked, const std::vector<MenuBarMetric>& stored)
{
    // An empty stored list stands for the default pair, where neither limit applies: one of the
    // two can go and there is room for more.
    if (!stacked || stored.empty())
        return std::nullopt;
    if (isOn && stored.size() == 1)
        return "The item always shows at least one figure.";
    if (!isOn && stored.size() >= StackedPlaces)
        return "Up to four figures fit. Turn one off first.";
    return std::nullopt;
}

AutoChipMode autoChipMode(MenuBarMetric metric, const std::vector<MenuBarMetric>& figures,
    const std::vector<MenuBarMetric>& menuBarAuto)
{
    // Checked first: a metric that is already a fixed figure shows as such even if it is in the
    // automatic list too.
    if (contains(figures, metric))
        return AutoChipMode::always;
    if (contains(menuBarAuto, metric))
        return AutoChipMode::automatic;
    return AutoChipMode::off;
}

std::vector<MenuBarMetric> toggleAutoFigure(const std::vector<MenuBarMetric>& menuBarAuto, MenuBarMetric metric)
{
    std::vector<MenuBarMetric> list = menuBarAuto;
    if (contains(list, metric))
        std::erase(list, metric);
    else
        list.push_back(metric);
    return canonicalFigures(list);
}

MenuBarMetric exampleMetric(std::optional<MenuBarMetric> pointed, const std::vector<MenuBarMetric>& figures,
    const std::vector<MenuBarMetric>& menuBarAuto)
{
    // A metric that is already a fixed figure is no example of one that appears by itself, so each
    // step here skips those.
    if (pointed && !contains(figures, *pointed))
        return *pointed;
    for (MenuBarMetric metric : menuBarAuto) {
        if (!contains(figures, metric))
            return metric;
    }
    for (MenuBarMetric metric : allCases<MenuBarMetric>()) {
        if (!contains(figures, metric))
            return metric;
    }
    // Reached when all metrics are fixed figures.
    return MenuBarMetric::network;
}

std::vector<Pane> offeredPanes(bool docker)
{
    std::vector<Pane> panes;
    for (Pane pane : allCases<Pane>()) {
        if (pane == Pane::overview || (pane == Pane::containers && !docker))
            continue;
        panes.push_back(pane);
    }
    return panes;
}

std::vector<Pane> shownTiles(const std::vector<Pane>& stored, bool docker)
{
    const std::vector<Pane> offered = offeredPanes(docker);
    std::vector<Pane> shown;
    // Follows the stored order. A containers tile is left out without Docker but stays in the
    // stored list, so it returns to its place when Docker does.
    for (Pane pane : stored) {
        if (contains(offered, pane))
            shown.push_back(pane);
    }
    return shown;
}

std::vector<Pane> hiddenTiles(const std::vector<Pane>& stored, bool docker)
{
    const std::vector<Pane> shown = shownTiles(stored, docker);
    std::vector<Pane> hidden;
    // Goes through the offered panes, so hidden tiles come in declared order whatever order they
    // were removed in.
    for (Pane pane : offeredPanes(docker)) {
        if (!contains(shown, pane))
            hidden.push_back(pane);
    }
    return hidden;
}

const std::vector<Pane>& defaultPanelTiles()
{
    static const std::vector<Pane> tiles { Pane::cpu, Pane::memory, Pane::network, Pane::disk, Pane::gpu,
        Pane::battery };
    return tiles;
}

std::vector<Pane> toggleTile(const std::vector<Pane>& stored, Pane pane)
{
    std::vector<Pane> list = stored;
    if (const auto index = indexIn(list, pane))
        list.erase(list.begin() + std::ptrdiff_t(*index));
    else
        list.push_back(pane);
    return list;
}

std::optional<std::vector<Pane>> moveTile(const std::vector<Pane>& stored, bool docker, Pane pane, int offset)
{
    // The neighbour is looked up among the shown tiles but swapped in the stored list, so that a
    // step passes over hidden entries. With cpu, containers, disk stored and no Docker, moving
    // disk by -1 gives disk, containers, cpu.
    const std::vector<Pane> shown = shownTiles(stored, docker);
    const auto index = indexIn(shown, pane);
    if (!index)
        return std::nullopt;
    // Signed, so that a step left from the first place gives -1 and is refused instead of wrapping
    // round.
    const auto target = int64_t(*index) + offset;
    if (target < 0 || target >= int64_t(shown.size()))
        return std::nullopt;
    std::vector<Pane> list = stored;
    const auto a = indexIn(list, pane);
    const auto b = indexIn(list, shown[std::size_t(target)]);
    if (!a || !b || *a == *b)
        return std::nullopt;
    std::swap(list[*a], list[*b]);
    return list;
}

std::optional<std::vector<Pane>> dropTile(const std::vector<Pane>& stored, Pane dragged, Pane target)
{
    std::vector<Pane> list = stored;
    const auto to = indexIn(list, target);
    if (!to)
        return std::nullopt;
    const auto from = indexIn(list, dragged);
    // A tile that isn't stored yet comes from the hidden ones and goes in before the target: gpu
    // dropped on memory in cpu, memory, disk gives cpu, gpu, memory, disk.
    if (!from) {
        list.insert(list.begin() + std::ptrdiff_t(*to), dragged);
        return list;
    }
    if (*from == *to)
        return std::nullopt;
    // A stored tile takes the target's place instead: cpu dropped on disk in cpu, memory, disk
    // gives memory, disk, cpu.
    moveEntry(list, *from, *to);
    return list;
}

const std::vector<Metric>& defaultOverviewOrder()
{
    static const std::vector<Metric> order { Metric::cpu, Metric::memory, Metric::gpu, Metric::disk,
        Metric::network, Metric::battery };
    return order;
}

std::optional<std::vector<Metric>> moveCard(const std::vector<Metric>& order, Metric metric, int offset)
{
    const auto index = indexIn(order, metric);
    if (!index)
        return std::nullopt;
    const auto target = int64_t(*index) + offset;
    // An offset of zero counts as no change, like a step past either end.
    if (target < 0 || target >= int64_t(order.size()) || target == int64_t(*index))
        return std::nullopt;
    std::vector<Metric> list = order;
    std::swap(list[*index], list[std::size_t(target)]);
    return list;
}

std::optional<std::vector<Metric>> dropCard(const std::vector<Metric>& order, Metric dragged, Metric target)
{
    const auto from = indexIn(order, dragged);
    const auto to = indexIn(order, target);
    // Both metrics must already be in the order. Nothing is inserted here, unlike in dropTile(),
    // so the order keeps the same set of metrics.
    if (!from || !to || *from == *to)
        return std::nullopt;
    std::vector<Metric> list = order;
    moveEntry(list, *from, *to);
    return list;
}

std::vector<std::string> parseProtectedNames(const std::string& text)
{
    // Qt's notion of white space covers the Unicode spaces a paste may carry as well.
    std::vector<std::string> names;
    QString current;
    // Ends the current name. Empty ones are skipped, so runs of separators leave no blank entries:
    // "Foo,  bar" gives foo and bar.
    const auto flush = [&] {
        if (!current.isEmpty())
            names.push_back(current.toLower().toStdString());
        current.clear();
    };
    for (QChar c : QString::fromStdString(text)) {
        if (c == QLatin1Char(',') || c.isSpace())
            flush();
        else
            current += c;
    }
    // The last name has no separator after it and would be lost without this.
    flush();
    return names;
}

// The text reads back through parseProtectedNames() as the same list, provided the names are
// lower-case and hold no commas or white space.
std::string joinProtectedNames(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

const std::vector<std::pair<PortPreset, std::string>>& portPresets()
{
    // Built once on the first call and kept, so the returned reference stays valid.
    static const std::vector<std::pair<PortPreset, std::string>> presets {
        { { 1, 49151 }, "Usual" },
        { { 3000, 49151 }, "3000 up" },
        { { 1, 65535 }, "All" },
    };
    return presets;
}

std::optional<PortPreset> selectedPreset(int64_t minimum, int64_t maximum)
{
    for (const auto& [preset, title] : portPresets()) {
        // Both ends must match: 1 to 49151 selects the first preset, 1 to 49150 selects none.
        if (preset.low == minimum && preset.high == maximum)
            return preset;
    }
    return std::nullopt;
}

} // namespace tarnel::settings
