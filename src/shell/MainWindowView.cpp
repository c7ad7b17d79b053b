/*
 * Creates the main view as a child of the window and connects the window's two state signals to it
 * before handing it over as the window's content.
 */
#include "app/AppModel.h"
#include "shell/MainWindowView.h"

#include "shell/MainWindow.h"
#include "ui/main/MainView.h"

namespace tarnel {

MainView* installMainView(MainWindow& window, AppModel& model, Preferences& preferences)
{
    auto* view = new MainView(model, preferences, &window);
    QObject::connect(&window, &MainWindow::onScreenChanged, view, &MainView::setWindowOnScreen);
    QObject::connect(&window, &MainWindow::coveredChanged, view, &MainView::setWindowCovered);
    window.setMainView(view);
    return view;
}

} // namespace tarnel
