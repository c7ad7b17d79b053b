#pragma once

class QWidget;

namespace tarnel {

class AppModel;
class Preferences;

// Registers the detail page of each of the six metrics as its main-window pane.
void registerMetricPanes();
// The panel network page's connection section: shown while the connection is measured.
QWidget* makePanelConnection(AppModel& model, Preferences& preferences);

} // namespace tarnel
