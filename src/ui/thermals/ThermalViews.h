#pragma once

class QWidget;

namespace tarnel {

class AppModel;
class Preferences;

// The battery and thermal views, each fed from the central model: what the main window's panes
// and the panel's tabs show. Each returns a new widget the caller owns.
QWidget* makeThermalsPane(AppModel& model, Preferences& preferences);
QWidget* makePanelThermals(AppModel& model, Preferences& preferences);
QWidget* makePanelBattery(AppModel& model, Preferences& preferences);

} // namespace tarnel
