#include "app/AppModel.h"
#include "ui/main/ExportMenu.h"

#include "app/DesktopOpeners.h"
#include "base/AtomicFile.h"
#include "base/PrivateFiles.h"
#include "model/Preferences.h"
#include "ui/kit/CsvSaveQuestion.h"
#include "ui/kit/Symbols.h"
#include "ui/main/ExportText.h"
#include "ui/main/ShareCard.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QStandardPaths>

#include <sys/stat.h>

namespace tarnel {

namespace {

// The moment in an exported file's name: the date as year, month and day, so that exports sort
// by their names in any file manager, then hours and minutes (a colon is no part of a name on
// some disks).
QString fileNameStamp(const QDateTime& moment, const QLocale& locale)
{
    QString time = locale.toString(moment, QStringLiteral("HH:mm"));
    time.replace(QLatin1Char(':'), QLatin1Char('.')).replace(QLatin1Char('/'), QLatin1Char('-'));
    return moment.date().toString(Qt::ISODate) + QLatin1Char(' ') + time;
}

} // namespace

QString shareCardFileName(const QDateTime& moment, const QLocale& locale)
{
    return QStringLiteral("Tarnel ") + fileNameStamp(moment, locale) + QStringLiteral(".png");
}

QString csvFileName(const QString& kind, const QDateTime& moment, const QLocale& locale)
{
    return QStringLiteral("Tarnel ") + kind + QLatin1Char(' ') + fileNameStamp(moment, locale) + QStringLiteral(".csv");
}

namespace {

// Any entry takes a name, a dangling link included: a save that took such a
// name as free would make the file the link points at. Where nothing can be
// looked up (no such folder, no right to it), the save says why.
bool nameTaken(const QString& folder, const QString& name)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &info) == 0;
}

} // namespace

QString freeFileName(const QString& folder, const QString& name)
{
    if (!nameTaken(folder, name))
        return name;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n) + suffix;
        if (!nameTaken(folder, candidate))
            return candidate;
    }
}

QString downloadsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

ExportMenu::ExportMenu(AppModel& model, Preferences& preferences, QWidget* parent)
    : QToolButton(parent), m_model(model), m_preferences(preferences)
{
    setObjectName(QStringLiteral("exportMenu"));
    setAutoRaise(true);
    setIconSize(QSize(16, 16));
    setIcon(Symbols::icon("square.and.arrow.up"));
    setToolTip(QStringLiteral("Share or export"));
    setAccessibleName(QStringLiteral("Share or export"));
    setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(this);
    menu->addSection(QStringLiteral("Share Card, 1200 \u00d7 630"));
    menu->addAction(QStringLiteral("Save to Downloads"), this, [this] { saveShareCard(currentAppearance()); });
    menu->addAction(QStringLiteral("Copy"), this, [this] { copyShareCard(); });
    menu->addAction(QStringLiteral("Save Dark Version"), this, [this] { saveShareCard(Appearance::dark); });
    menu->addAction(QStringLiteral("Save Light Version"), this, [this] { saveShareCard(Appearance::light); });
    menu->addSection(QStringLiteral("Dashboard"));
    menu->addAction(QStringLiteral("Copy Dashboard"), this, [this] { copyDashboard(); });
    menu->addSection(QStringLiteral("Data"));
    menu->addAction(QStringLiteral("Copy Summary"), this, [this] { copySummary(); });
    menu->addAction(QStringLiteral("Export Apps as CSV\u2026"), this, [this] { exportCSV(appsCSV, QStringLiteral("Apps")); });
    menu->addAction(QStringLiteral("Export Processes as CSV\u2026"), this,
        [this] { exportCSV(processesCSV, QStringLiteral("Processes")); });
    setMenu(menu);
}

void ExportMenu::setRenderers(ImageRenderer shareCard, ImageRenderer dashboard)
{
    m_shareCard = std::move(shareCard);
    m_dashboard = std::move(dashboard);
}

Appearance ExportMenu::currentAppearance() const
{
    return appearanceOf(window() ? static_cast<const QWidget*>(window()) : this);
}

void ExportMenu::fail(const char* title, const std::string& message)
{
    // The title first: the alert shows once the message is set.
    m_model.setErrorTitle(title);
    m_model.setErrorMessage(message);
}

QImage ExportMenu::shareCardImage(Appearance appearance)
{
    return m_shareCard ? m_shareCard(appearance) : renderShareCard(m_model, appearance);
}

QImage ExportMenu::dashboardImage(Appearance appearance)
{
    return m_dashboard ? m_dashboard(appearance) : renderDashboard(m_model, m_preferences, appearance);
}

std::optional<QString> ExportMenu::saveShareCard(Appearance appearance)
{
    const QImage image = shareCardImage(appearance);
    QByteArray png;
    if (!image.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            png.clear();
    }
    if (png.isEmpty()) {
        fail(SaveErrorTitle, "Couldn't save the image: the share card could not be drawn.");
        return std::nullopt;
    }
    const QString folder = m_folder.isEmpty() ? downloadsFolder() : m_folder;
    // A home without a Downloads folder gets one, as a browser's first download
    // would make it. The file takes a free name and never replaces what has it:
    // a name taken between the search and the save sends it to the next one.
    const QString wanted = shareCardFileName(QDateTime::currentDateTime(), QLocale());
    QString path;
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = QDir(folder).filePath(freeFileName(folder, wanted));
        error = writeFileAtomically(QFile::encodeName(path).toStdString(), std::string_view(png.constData(), size_t(png.size())),
            PrivateFileMode, ExistingEntry::keep);
        if (error != std::errc::file_exists)
            break;
    }
    if (error) {
        fail(SaveErrorTitle, "Couldn't save the image: " + error.message());
        return std::nullopt;
    }
    m_model.showToast("Saved to Downloads");
    if (m_reveal)
        m_reveal(path);
    else
        DesktopOpeners::revealInFiles({ path.toStdString() });
    return path;
}

void ExportMenu::copyShareCard()
{
    const QImage image = shareCardImage(currentAppearance());
    if (image.isNull()) {
        fail(CopyErrorTitle, "Couldn't copy the share card: it could not be drawn.");
        return;
    }
    QGuiApplication::clipboard()->setImage(image);
    m_model.showToast("Share card copied");
}

void ExportMenu::copyDashboard()
{
    const QImage image = dashboardImage(currentAppearance());
    if (image.isNull()) {
        fail(CopyErrorTitle, "Couldn't copy the dashboard: it could not be drawn.");
        return;
    }
    QGuiApplication::clipboard()->setImage(image);
    m_model.showToast("Dashboard copied");
}

void ExportMenu::copySummary()
{
    QGuiApplication::clipboard()->setText(QString::fromStdString(summaryText(m_model, m_preferences)));
    m_model.showToast("Summary copied");
}

void ExportMenu::exportCSV(const std::function<std::string(const Snapshot&)>& builder, const QString& kind)
{
    const std::string text = builder(m_model.snapshot());
    QString folder = m_folder.isEmpty() ? downloadsFolder() : m_folder;
    // Asked to start in a folder that is not there, the dialog starts in the
    // program's working folder instead: without Downloads, start at home.
    if (!QDir(folder).exists())
        folder = QDir::homePath();
    const QString suggested = QDir(folder).filePath(csvFileName(kind, QDateTime::currentDateTime(), QLocale()));
    const QString path = m_ask
        ? m_ask(suggested)
        : askForCsvPath(window(), QStringLiteral("Export %1 as CSV").arg(kind), suggested, QStringLiteral("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    saveCSV(text, path);
}

bool ExportMenu::saveCSV(const std::string& text, const QString& path)
{
    // The new file takes the name; a link there is replaced, never written through.
    if (const auto error = saveFileAtomically(QFile::encodeName(path).toStdString(), text)) {
        fail(SaveErrorTitle, "Couldn't save the file: " + error.message());
        return false;
    }
    m_model.showToast("Saved " + QFileInfo(path).fileName().toStdString());
    return true;
}

} // namespace tarnel
