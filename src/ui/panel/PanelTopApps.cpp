/*
 * Ranks the apps that use the most of one metric and keeps a card of live rows for them, with a
 * context menu and a CSV export on each row. The centre is rebuild(): it passes the model's
 * steadied apps through rankTopApps, hands new figures to rows whose app is still shown, and
 * creates or deletes the others. The held order lives in the card between rebuilds, so leaving the
 * list, closing a menu and the end of the grace each call rebuild() again. Row actions go out
 * through AppModel; showing details, revealing, exporting and quitting first close the menu bar
 * panel.
 */
#include "app/AppModel.h"
#include "ui/panel/PanelTopApps.h"

#include "app/DesktopOpeners.h"
#include "app/MenuBarPanelHost.h"
#include "logs/LogTarget.h"
#include "model/AppValueText.h"
#include "model/Format.h"
#include "model/PowerNow.h"
#include "model/HistoryRange.h"
#include "model/Preferences.h"
#include "sampling/AppHistoryCsv.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MetricStyle.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/Palette.h"
#include "ui/panel/FittedLabel.h"
#include "ui/hover/HoverCards.h"
#include "ui/hover/MenuTracking.h"
#include "ui/kit/PlainText.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <locale>
#include <unordered_map>

namespace tarnel {

namespace {


std::string joined(const NumberAndUnit& text) { return text.number + " " + text.unit; }

} // namespace

std::vector<AppUsage> rankTopApps(const std::vector<AppUsage>& apps, Metric metric, std::size_t count,
    StableOrder<std::string>& order, bool frozen)
{
    std::vector<AppUsage> ranked;
    for (const AppUsage& app : apps)
        if (app.identity.kind != AppIdentity::Kind::system)
            ranked.push_back(app);
    // Stable, so apps with equal values, such as several at zero, keep the order they came in.
    std::stable_sort(ranked.begin(), ranked.end(), [metric](const AppUsage& a, const AppUsage& b) {
        return appMetricValue(a, metric) > appMetricValue(b, metric);
    });
    // The three spare places give the held order some slack. With a count of 5, eight apps go on:
    // a shown app that falls to seventh can still keep its place, while one that falls to ninth is
    // no longer handed to the order, frozen or not.
    if (ranked.size() > count + 3)
        ranked.resize(count + 3);
    // Has to run before the final cut, or an app held in place but now ranked just below `count`
    // would already be gone.
    ranked = order.apply(std::move(ranked), frozen, [](const AppUsage& app) { return app.id(); });
    if (ranked.size() > count)
        ranked.resize(count);
    return ranked;
}

std::optional<std::string> appRowPath(const AppUsage& app)
{
    if (app.identity.kind == AppIdentity::Kind::system)
        return std::nullopt;
    if (app.identity.bundlePath && !app.identity.bundlePath->empty())
        return app.identity.bundlePath;
    // Only the first process is looked at: if its path is empty the result is none, even when a
    // later process has one.
    if (!app.processes.empty() && !app.processes.front().path.empty())
        return app.processes.front().path;
    return std::nullopt;
}

// Joins the ids with single spaces, as in "812 815 820"; an app without processes gives an empty
// string.
std::string processIDsText(const AppUsage& app)
{
    std::string text;
    for (const ProcessUsage& process : app.processes) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(process.pid);
    }
    return text;
}

std::string appSummaryText(const AppUsage& app, const Snapshot& snapshot, const Preferences& preferences)
{
    std::string text = app.identity.name + " \u2014 " + countText(int64_t(app.processes.size()), "process", "processes");
    double cpu = app.cpu * 100;
    // The app's CPU is a fraction of one core, so 2.0 reads as 200% on the per-core scale and as
    // 25% of a machine with 8 logical cores. The floor of 1 keeps a core count of zero from
    // dividing by zero.
    if (preferences.cpuScale() != CPUScale::perCore)
        cpu /= double(std::max<int64_t>(snapshot.cpu.logicalCores, 1));
    text += "\nCPU " + percentText(cpu) + ", memory " + joined(formatBytes(double(app.memory), false)) + ", power "
        + appPowerText(app.power, app.powerEstimated, snapshot.apps) + ", disk " + joined(formatRate(app.diskRead + app.diskWrite, false)) + ", network "
        + joined(formatRate(app.netIn + app.netOut, false)) + ", GPU " + percentText(app.gpu * 100);
    // Sorted as a copy, since the app is only borrowed. The heaviest by memory come first, so the
    // cut to 20 drops the lightest; the count in the first line still covers them all.
    std::vector<ProcessUsage> processes = app.processes;
    std::stable_sort(processes.begin(), processes.end(),
        [](const ProcessUsage& a, const ProcessUsage& b) { return a.memory > b.memory; });
    if (processes.size() > 20)
        processes.resize(20);
    for (const ProcessUsage& process : processes)
        text += "\n  " + std::to_string(process.pid) + "\t" + process.name + "\t"
            + joined(formatBytes(double(process.memory), false));
    return text;
}

// ---- PanelAppRow ----

PanelAppRow::PanelAppRow(AppModel& model, Preferences& preferences, AppUsage app, Metric metric, double top,
    QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_app(std::move(app))
    , m_metric(metric)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    // Reached with the panel's arrow keys; Return or Space opens it, the menu key its menu.
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(7);
    m_icon = new AppIconView(m_app.identity.bundlePath, m_app.identity.kind, 16, this);
    layout->addWidget(m_icon);
    auto* name = new FittedLabel(QString::fromStdString(m_app.identity.name), 1.0, this);
    name->setFont(kitFont(textScaled(12)));
    m_name = name;
    layout->addWidget(name, 1);
    layout->addSpacing(6);
    m_bar = new MeterBar(0, metricColor(metric), 3.5, this);
    m_bar->setFixedWidth(56);
    layout->addWidget(m_bar);
    m_figure = plainLabel({}, this);
    QFont figureFont = kitFont(textScaled(11.5));
    figureFont.setStyleHint(QFont::Monospace, QFont::PreferDefault);
    m_figure->setFont(figureFont);
    m_figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    holdScaledWidth(m_figure, 66);
    layout->addWidget(m_figure);
    setContentsMargins(-4, 0, -4, 0);
    // The card follows the app by id; its help is the full name the row may cut.
    m_hover = attachHoverCard(m_name, model, AppHoverSubject { m_app }, QString::fromStdString(m_app.identity.name));
    // The bar starts at 0 and the figure empty; setApp fills both, so new and updated rows share
    // one path. It also updates the hover card, so it can only run once m_hover is attached. m_app
    // already holds this app, so the icon is not set a second time.
    AppUsage shown = m_app;
    setApp(std::move(shown), top);
}

void PanelAppRow::setApp(AppUsage app, double top)
{
    // Compared before m_app is overwritten below; afterwards the old identity is gone and a
    // changed icon would go unnoticed.
    if (app.identity.bundlePath != m_app.identity.bundlePath || app.identity.kind != m_app.identity.kind)
        m_icon->setApp(app.identity.bundlePath, app.identity.kind);
    m_app = std::move(app);
    const QString name = QString::fromStdString(m_app.identity.name);
    if (m_name->text() != name)
        m_name->setText(name);
    const double value = appMetricValue(m_app, m_metric);
    // A value of 30 against a top of 120 fills a quarter of the bar. When every shown app is at
    // zero, top is 0 and the bar stays empty instead of dividing by it.
    m_bar->setFraction(top > 0 ? value / top : 0);
    const QString valueText = QString::fromStdString(appValueText(m_app, m_metric, m_model.snapshot(), m_preferences));
    if (m_figure->text() != valueText)
        m_figure->setText(valueText);
    // The card holds its own subject, so it needs the new figures on each update to stay in step
    // with the row.
    m_hover->setSubject(AppHoverSubject { m_app });
    setAccessibleName(name + QStringLiteral(", ") + valueText);
    setAccessibleDescription(QStringLiteral("Opens ") + name + QStringLiteral("'s details"));
}

void PanelAppRow::showDetails()
{
    closeMenuBarPanel();
    // The tab follows the row's metric, so the same app opens in a different pane from a card that
    // ranks by another metric.
    m_model.setSelectedTab(metricPane(m_metric));
    if (m_model.openMainWindow)
        m_model.openMainWindow();
    m_model.setInspectedAppID(m_app.id());
}

// Flattens a freshly built menu that is never shown, so the list follows the same conditions as a
// real one. The submenu's own title comes first, then its items with a prefix.
QStringList PanelAppRow::menuTitles() const
{
    QStringList titles;
    for (QAction* action : const_cast<PanelAppRow*>(this)->buildMenu()->actions()) {
        if (action->isSeparator())
            titles << QString();
        else if (action->isVisible())
            titles << action->text();
        // The prefix is fixed text, which holds while Copy is the only submenu; a second one would
        // be listed under "Copy" too.
        if (action->menu())
            for (QAction* inner : action->menu()->actions())
                titles << QStringLiteral("Copy › ") + inner->text();
    }
    return titles;
}

// Builds a new menu for each opening, so the path, the log opener and the app's kind are judged at
// that moment. The menu is a child of the row and deletes itself when closed; the caller only has
// to pop it up.
QMenu* PanelAppRow::buildMenu()
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Show Details"), this, &PanelAppRow::showDetails);
    const auto path = appRowPath(m_app);
    if (path) {
        // Captured by value: the row may take a new sample while the menu is open, and the path
        // stays the one the menu was built with. Process IDs and Summary instead read m_app when
        // clicked, so they copy the latest figures.
        const std::string shown = *path;
        menu->addAction(QStringLiteral("Show in Files"), this, [this, shown] {
            closeMenuBarPanel();
            DesktopOpeners::revealInFiles({ shown });
        });
    }
    QMenu* copyMenu = menu->addMenu(QStringLiteral("Copy"));
    if (path) {
        const QString text = QString::fromStdString(*path);
        copyMenu->addAction(QStringLiteral("Path"), this, [this, text] { copy(text, "Path copied"); });
    }
    copyMenu->addAction(QStringLiteral("Process IDs"), this,
        [this] { copy(QString::fromStdString(processIDsText(m_app)), "Process IDs copied"); });
    copyMenu->addAction(QStringLiteral("Summary"), this, [this] {
        copy(QString::fromStdString(appSummaryText(m_app, m_model.snapshot(), m_preferences)), "Summary copied");
    });
    // Offered only while the model has a log opener set, since the action calls it without another
    // check.
    if (m_model.openLogs)
        menu->addAction(QStringLiteral("Logs"), this, [this] { m_model.openLogs(LogTarget::forApp(m_app)); });
    menu->addAction(QStringLiteral("Export CSV\u2026"), this, &PanelAppRow::exportHistoryCSV);
    if (m_app.identity.kind != AppIdentity::Kind::system) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Quit ") + QString::fromStdString(m_app.identity.name) + QStringLiteral("\u2026"),
            this, [this] {
                // The confirmation is the main window's: close the panel so it can show.
                AppUsage app = m_app;
                // Taken out before the panel closes, like the app, so the steps after the close
                // use locals and no longer reach through the row.
                AppModel& model = m_model;
                closeMenuBarPanel();
                model.setQuitRequest(QuitRequest::app(std::move(app)));
                if (model.openMainWindow)
                    model.openMainWindow();
            });
    }
    return menu;
}

void PanelAppRow::copy(const QString& text, const std::string& toast)
{
    QApplication::clipboard()->clear();
    QApplication::clipboard()->setText(text);
    m_model.showToast(toast);
}

// Asks for a file and a time range in a modal dialog, then leaves the saving to the model, which
// reports back through a callback. Cancelling ends it without a message.
void PanelAppRow::exportHistoryCSV()
{
    // The id, the name and the model are taken before the panel closes; nothing after that reads
    // the row's members.
    const std::string appID = m_app.id();
    const std::string appName = m_app.identity.name;
    AppModel& model = m_model;
    closeMenuBarPanel();

    // Qt's own dialog: it can carry the range picker beside the name field.
    QFileDialog dialog(nullptr, QStringLiteral("Export CSV"));
    // The range picker is added to the dialog's own grid layout further down, which exists only in
    // Qt's widget version.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Comma-separated text (*.csv)"));
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.setDirectory(QDir::homePath());
    auto* range = new QComboBox(&dialog);
    for (HistoryRange each : allHistoryRanges)
        range->addItem(QString::fromUtf8(historyRangeTitle(each).data(), qsizetype(historyRangeTitle(each).size())));
    // Starts on the second range, so allHistoryRanges needs at least two entries. The box is
    // filled in that array's order, which is what lets its index be used to look the range up
    // again.
    range->setCurrentIndex(1);
    auto fileName = [&] {
        return QString::fromStdString(appHistoryFileName(appName, allHistoryRanges[std::size_t(range->currentIndex())]));
    };
    dialog.selectFile(fileName());
    // The suggested name depends on the range, so a new choice puts a new name in the field in
    // place of the one there.
    QObject::connect(range, &QComboBox::currentIndexChanged, &dialog, [&] { dialog.selectFile(fileName()); });
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        // rowCount() is the first row past the existing ones, so the picker lands below the
        // dialog's own fields.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(QStringLiteral("Time range:"), &dialog), row, 0);
        grid->addWidget(range, row, 1);
    }
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString target = dialog.selectedFiles().front();
    const HistoryRange chosen = allHistoryRanges[std::size_t(range->currentIndex())];

    const std::filesystem::path path(target.toStdString());
    const std::string shownName = QFileInfo(target).fileName().toStdString();
    // Keeps the file name by value and refers to the model itself, so it depends neither on this
    // function's locals nor on the row. No failure text means the save worked.
    auto report = [&model, shownName](const std::optional<std::string>& failure) {
        if (failure) {
            model.setErrorTitle("Couldn't Save");
            model.setErrorMessage(*failure);
            return;
        }
        model.showToast("Exported " + shownName);
    };
    model.saveAppHistory(appID, chosen, path, report);
}

void PanelAppRow::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void PanelAppRow::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

void PanelAppRow::mouseReleaseEvent(QMouseEvent* event)
{
    // Acts on release, and only inside the row, so a press can be called off by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        showDetails();
}

void PanelAppRow::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && event->modifiers() == Qt::NoModifier) {
        showDetails();
        return;
    }
    // The base class ignores the key, which lets it travel on to the parent widgets.
    QWidget::keyPressEvent(event);
}

void PanelAppRow::contextMenuEvent(QContextMenuEvent* event)
{
    // From the keyboard (the menu key), under the row rather than where the pointer rests.
    const QPoint at = event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(QPoint(12, height())) : event->globalPos();
    // popup() returns at once instead of waiting for a choice, so the menu has to outlive this
    // call and clean up after itself.
    buildMenu()->popup(at);
}

void PanelAppRow::paintEvent(QPaintEvent*)
{
    if (!m_hovering)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::track().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
}

// ---- PanelTopApps ----

PanelTopApps::PanelTopApps(AppModel& model, Preferences& preferences, QString title, Metric metric,
    std::size_t count, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
    , m_metric(metric)
    , m_count(count)
{
    setAttribute(Qt::WA_Hover);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(10, 10, 10, 10);
    m_layout->setSpacing(7);
    auto* heading = plainLabel(title, this);
    heading->setFont(kitFont(textScaled(11)));
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, Palette::secondaryText().resolve(this));
    heading->setPalette(palette);
    m_layout->addWidget(heading);
    m_order.grace = 1.5;
    connect(&m_order, &StableOrderState::releasedChanged, this, [this] {
        // The order matters: the old positions are captured before rebuild() moves the rows, and
        // the glide then runs from those to the new ones.
        m_glide.capture();
        rebuild();
        m_glide.glide();
    });
    // After the menu's own events: a row never goes while its menu is still closing.
    connect(&MenuTracking::shared(), &MenuTracking::isOpenChanged, this, [this](bool open) {
        if (!open)
            rebuild(); // starts the grace of a hold the menu made
    }, Qt::QueuedConnection);
    rebuild();
}

// Safe to call at any time for fresh figures: a row is matched by app id, not by position, so an
// app that only changes rank keeps its widget.
void PanelTopApps::rebuild()
{
    const bool frozen = m_pointerInList || MenuTracking::shared().isOpen();
    std::vector<AppUsage> shown = rankTopApps(m_model.steadyApps(), m_metric, m_count, m_order, frozen);
    // Taken over all shown rows, not from the first, because a held order may leave the heaviest
    // app further down.
    double top = 0;
    for (const AppUsage& app : shown)
        top = std::max(top, appMetricValue(app, m_metric));

    // Rows of apps still listed stay (with their hover cards); the rest go.
    std::unordered_map<std::string, PanelAppRow*> kept;
    for (PanelAppRow* row : m_rows)
        kept.emplace(row->app().id(), row);
    std::vector<PanelAppRow*> rows;
    rows.reserve(shown.size());
    for (AppUsage& app : shown) {
        auto found = kept.find(app.id());
        if (found != kept.end()) {
            found->second->setApp(std::move(app), top);
            rows.push_back(found->second);
            // Matched rows leave the map, so what remains after the loop is exactly the rows whose
            // app is no longer shown.
            kept.erase(found);
        } else {
            rows.push_back(new PanelAppRow(m_model, m_preferences, std::move(app), m_metric, top, this));
        }
    }
    // Deleted before the positions are checked: a deleted widget leaves the layout, so the indexes
    // below count only the heading and the rows that stay.
    for (auto& [id, row] : kept)
        delete row;
    if (rows != m_rows) {
        // The heading is the layout's first item; rows follow in order.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // Moves only what is out of place. Going from A, B, C to B, A, C, B is at 2 and moves
            // to 1; that pushes A to 2 and C stays at 3, so neither is touched. A new row has
            // index -1 and is simply inserted.
            if (m_layout->indexOf(rows[i]) != int(i) + 1) {
                m_layout->removeWidget(rows[i]);
                m_layout->insertWidget(int(i) + 1, rows[i]);
            }
        }
    }
    m_rows = std::move(rows);
}

void PanelTopApps::setPointerInList(bool inside)
{
    // Only a real change goes on. Entering needs no rebuild: the rows already show the order to
    // hold, and the next rebuild() picks up the flag.
    if (inside == m_pointerInList)
        return;
    m_pointerInList = inside;
    if (!inside)
        rebuild(); // the held order lingers for its grace, then the live one shows
}

void PanelTopApps::enterEvent(QEnterEvent*) { setPointerInList(true); }
void PanelTopApps::leaveEvent(QEvent*) { setPointerInList(false); }

void PanelTopApps::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::cardBackground().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace tarnel
