#pragma once

#include "model/Metric.h"
#include "model/Pane.h"

#include <QString>
#include <Qt>

#include <functional>
#include <vector>

class QWidget;

namespace tarnel {

class AppModel;
class Preferences;

// Pages and sections other views add to the drop-down panel. A page shows
// under its pane's tab; a pane has a tab only once a page is registered for it
// (the overview and the six metric panes are the panel's own).
using PanelViewFactory = std::function<QWidget*(AppModel& model, Preferences& preferences)>;

// Every registered page keeps itself current with the model: the panel builds it once each
// time its tab is chosen and lets it follow the samples, so its own view state (a scroll
// position, a mode, an open detail, a row under the pointer) survives them. A page that is
// also a PanelLivePage may take Escape before the panel closes.
class PanelLivePage {
public:
    virtual ~PanelLivePage() = default;
    // True when the page used the key (left a mode of its own); the panel then stays open.
    virtual bool handleEscape() { return false; }
};

// Registers the page of a pane (thermals, projects, containers, sound). Call
// once at start-up, before the panel first opens.
void registerPanelPage(Pane pane, PanelViewFactory factory);
const PanelViewFactory* panelPage(Pane pane);

// A section of a metric page: inside the metric card (under its figures) or
// as a card of its own after it, in registration order.
enum class PanelSectionPlace { insideCard, afterCard };
void registerPanelMetricSection(Metric metric, PanelSectionPlace place, PanelViewFactory factory);
std::vector<const PanelViewFactory*> panelMetricSections(Metric metric, PanelSectionPlace place);

// The tabs the panel offers, in pane order: the overview, the metric panes and
// every registered page; containers only while Docker is installed.
std::vector<Pane> panelTabs(bool dockerInstalled);

// The panel's own keys: Escape closes; Tab, Shift+Tab and the left and right arrows step
// through the tabs (wrapping); Ctrl with a digit picks a tab (1 the first, 0 the tenth);
// the up and down arrows move the keyboard through the page's rows and controls.
struct PanelKeyAction {
    enum class Kind { pass, close, select, focusNext, focusPrevious };
    Kind kind = Kind::pass;
    Pane pane = Pane::overview;
};
PanelKeyAction panelKeyAction(int key, Qt::KeyboardModifiers modifiers, const QString& text, Pane current,
    const std::vector<Pane>& tabs);

} // namespace tarnel
