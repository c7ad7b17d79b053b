#pragma once

namespace tarnel {

class PanelTabs;

// The panel as assistive technologies see it. A Qt popup is left out of the application's
// accessible tree, so a screen reader never found the open panel: the application's tree
// now lists the visible popups that ask to be listed (the panel does), beside its other
// windows. The tab strip is a tab list whose tabs are elements of their own, with their pane's
// title, a selected state and a press action that selects them.
namespace PanelAccessible {

// Installs both, once; safe to call again.
void install();

// A popup with this property set to true is listed with the application's windows.
inline constexpr const char* ListedPopupProperty = "tarnelListedPopup";

} // namespace PanelAccessible
} // namespace tarnel
