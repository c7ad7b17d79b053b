/*
 * Builds the View menu in two filtering steps: offeredPanes() drops containers without Docker,
 * then paneMenuEntries() drops panes the window has no view for.
 */
#include "app/PaneOffer.h"

namespace tarnel {

std::vector<Pane> offeredPanes(bool dockerInstalled)
{
    std::vector<Pane> panes;
    for (const auto& [pane, name] : ChoiceTraits<Pane>::cases) {
        if (pane == Pane::containers && !dockerInstalled)
            continue;
        panes.push_back(pane);
    }
    return panes;
}

std::vector<PaneMenuEntry> paneMenuEntries(bool dockerInstalled, const std::function<bool(Pane)>& hasView)
{
    static constexpr Qt::Key Digits[] = { Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6,
        Qt::Key_7, Qt::Key_8, Qt::Key_9, Qt::Key_0 };
    std::vector<PaneMenuEntry> entries;
    for (Pane pane : offeredPanes(dockerInstalled)) {
        if (!hasView(pane))
            continue;
        PaneMenuEntry entry;
        entry.pane = pane;
        const auto title = paneTitle(pane);
        entry.title = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
        // The digit follows the entries already kept, so a skipped pane leaves no gap: if the
        // third offered pane has no view, the fourth gets Ctrl+3.
        if (entries.size() < std::size(Digits))
            entry.shortcut = QKeySequence(QKeyCombination(Qt::ControlModifier, Digits[entries.size()]));
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace tarnel
