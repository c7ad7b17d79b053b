/*
 * Routes a notification click by its action name. The two server actions return even when the
 * payload names no project, so such a click does nothing rather than falling through to opening
 * the window.
 */
#include "app/NotificationActions.h"

#include "app/AppModel.h"
#include "app/WindowVisibility.h"
#include "model/Preferences.h"

namespace tarnel {

void answerNotification(const std::string& action, const std::map<std::string, std::string>& payload, AppModel& model,
    Preferences& preferences, WindowVisibility& visibility)
{
    const auto project = payload.find("project");
    if (action == "server-stop") {
        if (project != payload.end())
            model.stopProject(project->second);
        return;
    }
    if (action == "server-snooze") {
        if (project != payload.end())
            preferences.snoozeServer(project->second);
        return;
    }
    // Stays empty without a tab, which leads to the overview.
    std::optional<Pane> pane;
    if (auto tab = payload.find("tab"); tab != payload.end())
        pane = fromRawValue<Pane>(tab->second);
    visibility.openWindow(pane.value_or(Pane::overview));
}

} // namespace tarnel
