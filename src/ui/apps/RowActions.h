#pragma once

#include "model/AppUsage.h"
#include "model/ProcessUsage.h"

#include <QString>

#include <string>

namespace tarnel {

class AppModel;

// What the list rows and the inspector do for the user. Quitting only files a request with the
// model, which the main window confirms; nothing here ends a process.
namespace RowActions {
void showDetails(AppModel& model, const AppUsage& app);
void showAppLogs(AppModel& model, const AppUsage& app);
void showProcessLogs(AppModel& model, const ProcessUsage& process, const AppUsage* owner);
void requestQuitApp(AppModel& model, const AppUsage& app);
void requestQuitProcess(AppModel& model, const ProcessUsage& process, const std::string& appName);
// The file manager shows the file selected; a failure becomes the model's error.
void showInFiles(AppModel& model, const std::string& path);
// Clears the clipboard and puts one plain text on it.
void copyText(const QString& text);
} // namespace RowActions

} // namespace tarnel
