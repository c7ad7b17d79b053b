#pragma once

class QApplication;
class QWidget;

namespace tarnel {

// Most of the kit's controls draw themselves, and draw nothing for keyboard focus, so Tab
// moved an invisible cursor. Installed once on the application, this draws one ring,
// in the accent colour of the light or dark appearance, around whatever control the
// keyboard moved to (Tab, Shift+Tab, a shortcut), kept on it as it moves or scrolls and
// clipped to the part of it that shows. A click gives no ring, nor does focus Qt moves on
// by itself after a click (a control that went away). A control that shows its
// own focus says so with setDrawsOwnFocus.
void showFocusRings(QApplication& app);

void setDrawsOwnFocus(QWidget* widget);

// The ring's widget while one shows (tests), else nullptr.
QWidget* shownFocusRing();

} // namespace tarnel
