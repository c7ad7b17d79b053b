/*
 * Holds two registries, pages by pane and metric sections in a list, and derives from them which
 * tabs exist. Registration has to come before the lookups that should see it. The key handling
 * keeps no state: it takes the current pane and a tab list and returns an action for the caller to
 * carry out.
 */
#include "ui/panel/PanelPages.h"

#include <algorithm>
#include <map>

namespace tarnel {

namespace {

std::map<Pane, PanelViewFactory>& pages()
{
    static std::map<Pane, PanelViewFactory> registered;
    return registered;
}

struct Section {
    Metric metric;
    PanelSectionPlace place;
    PanelViewFactory factory;
};

std::vector<Section>& sections()
{
    static std::vector<Section> registered;
    return registered;
}

// Registering a page for one of these panes is ignored, so panelPage() returns null for them.
bool ownPage(Pane pane)
{
    return pane == Pane::overview || paneMetric(pane).has_value();
}

} // namespace

void registerPanelPage(Pane pane, PanelViewFactory factory)
{
    // A second registration for the same pane replaces the first.
    if (!ownPage(pane))
        pages()[pane] = std::move(factory);
}

const PanelViewFactory* panelPage(Pane pane)
{
    auto found = pages().find(pane);
    return found == pages().end() ? nullptr : &found->second;
}

void registerPanelMetricSection(Metric metric, PanelSectionPlace place, PanelViewFactory factory)
{
    sections().push_back({ metric, place, std::move(factory) });
}

// The pointers lead into the registry's vector. A later registration can move its elements, so use
// them before registering more.
std::vector<const PanelViewFactory*> panelMetricSections(Metric metric, PanelSectionPlace place)
{
    std::vector<const PanelViewFactory*> found;
    for (const Section& section : sections())
        if (section.metric == metric && section.place == place)
            found.push_back(&section.factory);
    return found;
}

std::vector<Pane> panelTabs(bool dockerInstalled)
{
    std::vector<Pane> tabs;
    // Tab order follows this table, whatever the order of registration.
    for (const auto& [pane, name] : ChoiceTraits<Pane>::cases) {
        (void)name;
        if (pane == Pane::containers && !dockerInstalled)
            continue;
        if (ownPage(pane) || panelPage(pane))
            tabs.push_back(pane);
    }
    return tabs;
}

PanelKeyAction panelKeyAction(int key, Qt::KeyboardModifiers modifiers, const QString& text, Pane current,
    const std::vector<Pane>& tabs)
{
    if (key == Qt::Key_Escape)
        return { PanelKeyAction::Kind::close };
    // Other flags, such as the keypad one that arrow keys can carry, are masked out so they don't
    // prevent a match.
    const auto held = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool arrow = (key == Qt::Key_Left || key == Qt::Key_Right) && held == Qt::NoModifier;
    if (arrow
        || ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))) {
        if (tabs.empty())
            return {};
        const auto found = std::find(tabs.begin(), tabs.end(), current);
        // A current pane without a tab counts as position 0.
        const long i = found == tabs.end() ? 0 : long(found - tabs.begin());
        const long step = (key == Qt::Key_Backtab || key == Qt::Key_Left || (held & Qt::ShiftModifier)) ? -1 : 1;
        const long count = long(tabs.size());
        // Adding the count keeps the remainder from going negative: with 5 tabs, a step back from
        // 0 gives (0 - 1 + 5) % 5 = 4.
        return { PanelKeyAction::Kind::select, tabs[std::size_t((i + step + count) % count)] };
    }
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && held == Qt::NoModifier)
        return { key == Qt::Key_Down ? PanelKeyAction::Kind::focusNext : PanelKeyAction::Kind::focusPrevious };
    if (held == Qt::ControlModifier) {
        int digit = -1;
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            digit = key - Qt::Key_0;
        else if (text.size() == 1 && text[0].isDigit())
            digit = text[0].digitValue();
        if (digit >= 0) {
            // Ctrl+1 gives position 0 and Ctrl+0 position 9. With 8 tabs, Ctrl+9 gives position 8,
            // which is out of range, and the key passes on.
            const std::size_t position = digit == 0 ? 9 : std::size_t(digit - 1);
            if (position < tabs.size())
                return { PanelKeyAction::Kind::select, tabs[position] };
        }
    }
    return {};
}

} // namespace tarnel
