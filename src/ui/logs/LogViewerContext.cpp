/*
 * Supplies the desktop's own version of the services a log window needs, among them a save dialog,
 * and routes problem texts to whichever display is set. LogViewer passes its context through
 * completed once, at construction, and then calls the services through the stored functions.
 */
#include "ui/logs/LogViewerContext.h"

#include "app/DesktopOpeners.h"
#include "ui/logs/SaveAccessory.h"
#include "projects/OpenInTerminal.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>

namespace tarnel {
namespace {

// A non-native file dialog carrying the format and only-shown options below its fields.
std::optional<LogSaveChoice> chooseWithDialog(QWidget* parent, const LogSaveRequest& request)
{
    QFileDialog dialog(parent, QStringLiteral("Save Log"));
    // The code below adds a widget to the dialog's grid and looks up its name field, which exist
    // only in Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({ QStringLiteral("Plain Text (*.txt)"), QStringLiteral("JSON (*.json)") });
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(QString::fromStdString(request.proposedName));
    auto accessory = new SaveAccessory(request.shownCount, request.keptCount, request.filterActive, &dialog);
    // Keeps the default suffix, the name filter and the typed name on the same format. Capturing
    // the dialog by reference works because the accessory is its child and goes with it.
    accessory->formatChanged = [&dialog](bool json) {
        dialog.setDefaultSuffix(json ? QStringLiteral("json") : QStringLiteral("txt"));
        dialog.selectNameFilter(json ? QStringLiteral("JSON (*.json)") : QStringLiteral("Plain Text (*.txt)"));
        if (auto name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            QString text = name->text();
            // Only the last suffix is replaced: "app.1.txt" becomes "app.1.json". A name with no
            // dot, or just a leading one, is kept whole, so ".app" becomes ".app.json".
            const int dot = text.lastIndexOf(QLatin1Char('.'));
            if (dot > 0)
                text.truncate(dot);
            name->setText(text + (json ? QStringLiteral(".json") : QStringLiteral(".txt")));
        }
    };
    if (auto grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // The format comes from the accessory, not from the suffix typed in the name field.
    return LogSaveChoice { dialog.selectedFiles().front().toStdString(), accessory->json(), accessory->onlyShown() };
}

} // namespace

void LogViewerContext::tellProblem(const std::string& text) const
{
    if (showProblem)
        showProblem(text);
    else if (showToast)
        showToast(text);
}

// Functions already set are kept. The toast functions and openLogs get no default, so callers must
// test them before use, while now can be called directly.
LogViewerContext LogViewerContext::completed(LogViewerContext context)
{
    // Settled before the terminal default, which captures its own copy of home.
    if (context.home.empty())
        context.home = QDir::homePath().toStdString();
    if (!context.openInTerminal)
        context.openInTerminal = [home = context.home](const std::vector<std::string>& words) {
            return ServerControl::openInTerminal(words, home.string());
        };
    if (!context.revealInFiles)
        context.revealInFiles = [](const std::vector<std::string>& paths) { return DesktopOpeners::revealInFiles(paths); };
    if (!context.openWithDefaultApp)
        context.openWithDefaultApp = [](const std::string& path) { return DesktopOpeners::openWithDefaultApp(path); };
    if (!context.chooseSaveFile)
        context.chooseSaveFile = chooseWithDialog;
    if (!context.copyText)
        context.copyText = [](const std::string& text) { QApplication::clipboard()->setText(QString::fromStdString(text)); };
    if (!context.now)
        context.now = logNow;
    return context;
}

} // namespace tarnel
