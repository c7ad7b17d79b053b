/*
 * Carries out row commands by passing them to the model, the desktop or the clipboard. Log and
 * quit commands first wrap the app or process in a target or request object and leave acting on it
 * to the receiver.
 */
#include "app/AppModel.h"
#include "ui/apps/RowActions.h"

#include "app/DesktopOpeners.h"
#include "logs/LogTarget.h"

#include <QApplication>
#include <QClipboard>

namespace tarnel::RowActions {

void showDetails(AppModel& model, const AppUsage& app)
{
    model.setInspectedAppID(app.id());
}

void showAppLogs(AppModel& model, const AppUsage& app)
{
    // openLogs may be unset; the command then does nothing.
    if (model.openLogs)
        model.openLogs(LogTarget::forApp(app));
}

void showProcessLogs(AppModel& model, const ProcessUsage& process, const AppUsage* owner)
{
    if (model.openLogs)
        model.openLogs(LogTarget::forProcess(process, owner));
}

void requestQuitApp(AppModel& model, const AppUsage& app)
{
    model.setQuitRequest(QuitRequest::app(app));
}

void requestQuitProcess(AppModel& model, const ProcessUsage& process, const std::string& appName)
{
    model.setQuitRequest(QuitRequest::process(process, appName));
}

void showInFiles(AppModel& model, const std::string& path)
{
    if (path.empty())
        return;
    // A returned value means failure and holds the message; on success the model's error is left
    // untouched.
    if (auto failure = DesktopOpeners::revealInFiles({ path })) {
        model.setErrorTitle("Couldn't Show in Files");
        model.setErrorMessage(*failure);
    }
}

void copyText(const QString& text)
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace tarnel::RowActions
