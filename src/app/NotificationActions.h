#pragma once

#include <map>
#include <string>

namespace tarnel {

class AppModel;
class Preferences;
class WindowVisibility;

// The answer to a click on one of the program's notifications: "server-stop"
// stops the project named by the payload's "project", "server-snooze" snoozes
// its warnings, and anything else (the notification itself, "server-details")
// opens the main window on the payload's "tab", else on the overview.
void answerNotification(const std::string& action, const std::map<std::string, std::string>& payload, AppModel& model,
    Preferences& preferences, WindowVisibility& visibility);

} // namespace tarnel
