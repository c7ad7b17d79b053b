/*
 * Carries out what a hover card's button asks for, in two steps: trigger quiets the hover center
 * and schedules the work, and perform later runs the branch that matches the action. The short
 * trigger supplies the shared center and a Qt timer, while the longer one takes both from its
 * caller. The panel and the main window are reached through callbacks that may be empty, so each
 * is tested before it is called.
 */
#include "ui/hover/HoverAction.h"

#include "app/AppModel.h"
#include "app/TerminalOpeners.h"
#include "ui/hover/HoverDetailsCenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <filesystem>

namespace tarnel {

// The file manager shows the paths selected: the desktop openers of the app shell. Referenced
// weakly, so the cards also run in a program built without them, opening the folder instead.
void revealInFiles(const std::vector<std::string>& paths) __attribute__((weak));

namespace {

// Joins several lambdas into one callable for std::visit. A new case in HoverAction::Case won't
// compile until perform has a lambda that accepts it.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

void closePanelIfShown(AppModel& model)
{
    if (model.panelVisible() && HoverAction::panelCloser())
        HoverAction::panelCloser()();
}

void activateApplication()
{
    if (QWidget* window = QApplication::activeWindow())
        window->activateWindow();
}

} // namespace

// Returns the one shared slot by reference, so the same call serves to install the closer and to
// run it. It stays empty until something is installed.
std::function<void()>& HoverAction::panelCloser()
{
    static std::function<void()> closer;
    return closer;
}

void HoverAction::trigger(HoverAction action, AppModel& model)
{
    trigger(std::move(action), model, HoverDetailsCenter::shared(), [](double seconds, std::function<void()> work) {
        // Seconds become whole milliseconds, so 0.25 gives 250. With qApp as context, the work is
        // dropped if the application object goes first.
        QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000)), qApp, std::move(work));
    });
}

void HoverAction::trigger(HoverAction action, AppModel& model, HoverDetailsCenter& center,
    const std::function<void(double, std::function<void()>)>& later)
{
    center.quiet();
    // The action moves into the closure because it must outlast the card. The model is held by
    // reference and has to live until the delay is over.
    later(HoverDetailsCenter::ActionDelay, [action = std::move(action), &model] { perform(action, model); });
}

void HoverAction::perform(const HoverAction& action, AppModel& model)
{
    std::visit(Overloaded {
                   [&](const ShowAppDetails& a) {
                       closePanelIfShown(model);
                       if (model.openMainWindow)
                           model.openMainWindow();
                       activateApplication();
                       model.setInspectedAppID(a.appID);
                   },
                   [&](const ShowPane& a) {
                       closePanelIfShown(model);
                       model.setSelectedTab(a.pane);
                       if (model.openMainWindow)
                           model.openMainWindow();
                       activateApplication();
                   },
                   [&](const ShowInFiles& a) {
                       // A weak function without a definition has a null address, so this test
                       // must come before the call. The other branch opens the parent folder: for
                       // /opt/demo/run.sh that is /opt/demo.
                       if (revealInFiles)
                           revealInFiles({ a.path });
                       else
                           QDesktopServices::openUrl(QUrl::fromLocalFile(
                               QString::fromStdString(std::filesystem::path(a.path).parent_path().string())));
                   },
                   [&](const OpenTerminal& a) { openFolderInTerminal(a.path); },
                   [&](const QuitApp& a) { model.setQuitRequest(QuitRequest::app(a.app)); },
                   [&](const QuitProcess& a) { model.setQuitRequest(QuitRequest::process(a.process, a.appName)); },
                   [&](const StopProject& a) { model.setQuitRequest(QuitRequest::project(a.project)); },
                   [&](const StopProjectProcess& a) {
                       model.setQuitRequest(QuitRequest::projectProcess(a.process, a.project));
                   },
               },
        action.what);
}

} // namespace tarnel
