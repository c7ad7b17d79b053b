#pragma once

namespace tarnel {

class AppModel;
class MainView;
class MainWindow;
class Preferences;

// Fills the main window with its view: the toolbar, the content under the
// window's note, and the window's on-screen and covered state reported to it.
MainView* installMainView(MainWindow& window, AppModel& model, Preferences& preferences);

} // namespace tarnel
