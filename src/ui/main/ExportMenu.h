#pragma once

#include "model/Snapshot.h"
#include "ui/kit/DynamicColor.h"

#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>

class QMenu;

namespace tarnel {

class AppModel;
class Preferences;

// "Tarnel 12-13-2026 21.05.png": the moment in the locale's order of date fields, two-digit
// month, day, hour and minute, "/" → "-", ":" → ".", commas dropped.
QString shareCardFileName(const QDateTime& moment, const QLocale& locale);
// "Tarnel Apps 2026-12-13 21.05.csv": the ISO date whatever the locale.
QString csvFileName(const QString& kind, const QDateTime& moment, const QLocale& locale);
// The file name itself when no file has it yet in `folder`, else "<base> 2.png", "<base> 3.png", …
QString freeFileName(const QString& folder, const QString& name);
// The user's Downloads folder (XDG_DOWNLOAD_DIR, else ~/Downloads).
QString downloadsFolder();

// The share button of the main window's toolbar: a menu of the share card (saved or copied),
// the dashboard image, the text summary and the CSV files of apps and processes. Each item works
// on the model's state at the moment it is chosen.
class ExportMenu : public QToolButton {
    Q_OBJECT

public:
    ExportMenu(AppModel& model, Preferences& preferences, QWidget* parent = nullptr);

    // Where saved images go and where the CSV dialog opens; Downloads when empty.
    void setFolder(QString folder) { m_folder = std::move(folder); }
    // Asks for the CSV file's place; the save dialog when empty. Empty result: cancelled.
    using SaveQuestion = std::function<QString(const QString& suggestedPath)>;
    void setSaveQuestion(SaveQuestion ask) { m_ask = std::move(ask); }
    // The images' renderers; the real views when empty (tests make them fail).
    using ImageRenderer = std::function<QImage(Appearance)>;
    void setRenderers(ImageRenderer shareCard, ImageRenderer dashboard);
    // Shows a saved file in the file manager; revealInFiles when empty.
    void setReveal(std::function<void(const QString& path)> reveal) { m_reveal = std::move(reveal); }

    // The appearance of "Save to Downloads", "Copy" and the dashboard: the window's.
    Appearance currentAppearance() const;

    // The menu's actions. Each reports success with a toast and failure in the error alert.
    // The saved file's path, or none.
    std::optional<QString> saveShareCard(Appearance appearance);
    void copyShareCard();
    void copyDashboard();
    void copySummary();
    void exportCSV(const std::function<std::string(const Snapshot&)>& builder, const QString& kind);
    // Writes the text atomically as UTF-8; false (and the alert) when it could not be written.
    bool saveCSV(const std::string& text, const QString& path);

    static constexpr const char* SaveErrorTitle = "Couldn't Save";
    static constexpr const char* CopyErrorTitle = "Couldn't Copy";

private:
    void fail(const char* title, const std::string& message);
    QImage shareCardImage(Appearance appearance);
    QImage dashboardImage(Appearance appearance);

    AppModel& m_model;
    Preferences& m_preferences;
    QString m_folder;
    SaveQuestion m_ask;
    ImageRenderer m_shareCard;
    ImageRenderer m_dashboard;
    std::function<void(const QString&)> m_reveal;
};

} // namespace tarnel
