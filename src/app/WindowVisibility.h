#pragma once

#include "model/Pane.h"
#include "sampling/Sampler.h"

#include <functional>
#include <optional>
#include <string>

namespace tarnel {

class AppModel;

// What the program reads, and how often, follows what the user can see. This
// runs the model's visibility handling whenever a surface or the application's
// active state changes: the Docker check, new settings and level for the
// sampler, and, when something has just come on screen, fresh history figures
// and the newest sample published at once. It also opens the main window on a
// pane for every caller that needs it.
class WindowVisibility {
public:
    struct Environment {
        std::function<bool()> applicationActive;
        std::function<std::optional<std::string>()> findDocker;
        // Shows the main window and brings the application forward.
        std::function<void()> activate;
    };

    // Installs itself as the model's visibility handler.
    WindowVisibility(AppModel& model, Environment environment);
    ~WindowVisibility();

    void run();
    void openWindow(std::optional<Pane> pane);

    static Sampler::Visibility level(bool windowVisible, bool windowOccluded, bool panelVisible, bool active);

private:
    AppModel& m_model;
    Environment m_environment;
};

} // namespace tarnel
