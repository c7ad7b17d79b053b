#pragma once

#include "model/AppUsage.h"
#include "model/Pane.h"
#include "model/Project.h"

#include <functional>
#include <string>
#include <variant>

namespace tarnel {

class AppModel;
class HoverDetailsCenter;

// What a card's button asks for. Quitting and stopping only file a request with the model;
// the main window confirms it.
struct HoverAction {
    struct ShowAppDetails { std::string appID; };
    struct ShowPane { Pane pane; };
    struct ShowInFiles { std::string path; };
    struct OpenTerminal { std::string path; };
    struct QuitApp { AppUsage app; };
    struct QuitProcess { ProcessUsage process; std::string appName; };
    struct StopProject { Project project; };
    struct StopProjectProcess { ProjectProcess process; Project project; };
    using Case = std::variant<ShowAppDetails, ShowPane, ShowInFiles, OpenTerminal, QuitApp, QuitProcess, StopProject,
        StopProjectProcess>;

    Case what;

    // A button was pressed: the controller goes quiet and closes the card, and the action runs
    // a moment later, after the card has gone.
    static void trigger(HoverAction action, AppModel& model);
    static void trigger(HoverAction action, AppModel& model, HoverDetailsCenter& center,
        const std::function<void(double seconds, std::function<void()>)>& later);
    // Carries the action out; only trigger calls it.
    static void perform(const HoverAction& action, AppModel& model);

    // Closes the menu-bar panel; the panel installs it.
    static std::function<void()>& panelCloser();
};

} // namespace tarnel
