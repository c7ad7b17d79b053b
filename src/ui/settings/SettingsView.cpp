/*
 * Keeps one tab for each settings pane and sizes the window to the page in front. The pane table,
 * the enum and the tab indexes share one order, and lookups convert between them by position. A
 * tab change refits the window, while a text size change first replaces all the pages and then
 * returns to the tab that was open. Closing, minimizing and activation are reported to the model.
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "ui/settings/SettingsView.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"
#include "ui/settings/AlertSettingsView.h"
#include "ui/settings/GeneralSettings.h"
#include "ui/settings/HistorySettings.h"
#include "ui/settings/LayoutSettings.h"
#include "ui/settings/MenuBarSettings.h"
#include "ui/settings/ProjectSettingsView.h"

#include <QCloseEvent>
#include <QEvent>
#include <QScreen>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnel {

namespace {

struct PaneEntry {
    SettingsPane pane;
    std::string_view raw;
    const char* title;
    const char* symbol;
};

// The order must match SettingsPane: settingsPaneRaw indexes this table with the enum's value, and
// build adds the tabs in this order. A pane inserted in only one of the two places would shift
// each one after it. The raw texts are what settingsPaneFromRaw accepts, so changing one breaks
// callers that pass the old text.
constexpr std::array<PaneEntry, 6> Panes { {
    { SettingsPane::general, "general", "General", "gearshape" },
    { SettingsPane::menubar, "menubar", "Menu Bar", "menubar.rectangle" },
    { SettingsPane::layout, "layout", "Layout", "square.grid.2x2" },
    { SettingsPane::alerts, "alerts", "Alerts", "bell.badge" },
    { SettingsPane::projects, "projects", "Projects", "folder" },
    { SettingsPane::history, "history", "History", "clock.arrow.circlepath" },
} };

} // namespace

std::optional<SettingsPane> settingsPaneFromRaw(std::string_view raw)
{
    for (const PaneEntry& entry : Panes) {
        if (entry.raw == raw)
            return entry.pane;
    }
    return std::nullopt;
}

std::string_view settingsPaneRaw(SettingsPane pane)
{
    return Panes.at(std::size_t(pane)).raw;
}

SettingsView::SettingsView(SettingsContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_tabs(new QTabWidget)
{
    setObjectName(QStringLiteral("settings-window"));
    setWindowTitle(QStringLiteral("Tarnel Settings"));
    // A closed window is only hidden, so its owner can show the same object again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    connect(new QShortcut(QKeySequence::Close, this), &QShortcut::activated, this, &QWidget::close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(true);
    m_tabs->tabBar()->setExpanding(false);
    // The scale is set before build, because the tab bar's font, for one, is computed from it
    // there.
    TextScale::shared().setValue(Preferences::usableTextScale(m_context.preferences.textScale()));
    build();
    // Connected after the first build, so adding the first tab does not refit the window yet; open
    // does that before showing it.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { fitToPage(); });
    m_scale = m_context.preferences.changed().connect([this](const PreferenceKey& key) {
        if (key != PreferenceKey::textScale)
            return;
        TextScale::shared().setValue(Preferences::usableTextScale(m_context.preferences.textScale()));
        // Rebuilt after the click that changed it has finished with its tile.
        QTimer::singleShot(0, this, [this] {
            // Removing the tabs loses the current index, so it is read first and put back after.
            // The timer is bound to this window and does not fire once the window is destroyed.
            const int current = m_tabs->currentIndex();
            build();
            m_tabs->setCurrentIndex(current);
            fitToPage();
        });
    });
}

SettingsView::~SettingsView() = default;

void SettingsView::build()
{
    // removeTab only takes the page out of the tab widget and does not delete it. deleteLater
    // frees it once control is back in the event loop.
    while (m_tabs->count() > 0) {
        QWidget* old = m_tabs->widget(0);
        m_tabs->removeTab(0);
        old->deleteLater();
    }
    for (const PaneEntry& entry : Panes) {
        SettingsPage* page = nullptr;
        switch (entry.pane) {
        case SettingsPane::general: page = new GeneralSettings(m_context); break;
        case SettingsPane::menubar: page = new MenuBarSettings(m_context); break;
        case SettingsPane::layout: page = new LayoutSettings(m_context); break;
        case SettingsPane::alerts: page = new AlertSettingsView(m_context); break;
        case SettingsPane::projects: page = new ProjectSettingsView(m_context); break;
        case SettingsPane::history: page = new HistorySettings(m_context); break;
        }
        m_tabs->addTab(page, Symbols::icon(entry.symbol), QString::fromUtf8(entry.title));
    }
    m_tabs->tabBar()->setFont(kitFont(textScaled(12)));
}

// The cast relies on build adding nothing but SettingsPage objects, one for each enum value in
// order.
SettingsPage* SettingsView::page(SettingsPane pane) const
{
    return static_cast<SettingsPage*>(m_tabs->widget(int(pane)));
}

void SettingsView::showPane(SettingsPane pane)
{
    m_tabs->setCurrentIndex(int(pane));
}

void SettingsView::open()
{
    // A window already on screen keeps the height the user gave it; only a hidden one is fitted
    // again.
    if (!isVisible())
        fitToPage();
    show();
    raise();
    activateWindow();
}

void SettingsView::fitToPage()
{
    auto* page = static_cast<SettingsPage*>(m_tabs->currentWidget());
    // There is no current page while build has taken out the last tab, and that removal also
    // signals a tab change.
    if (!page)
        return;
    const QSize wanted = page->sizeHint();
    const int bar = m_tabs->tabBar()->sizeHint().height();
    // The width is fixed but the height stays adjustable. A page asking for 600 by 480 under a bar
    // of 30 gives a window 600 wide and 510 high.
    setFixedWidth(wanted.width());
    resize(wanted.width(), wanted.height() + bar);
}

void SettingsView::closeEvent(QCloseEvent* event)
{
    // Edits still in a field are kept as the window goes.
    if (auto* projects = qobject_cast<ProjectSettingsView*>(page(SettingsPane::projects)))
        projects->protectedField()->commit();
    QWidget::closeEvent(event);
    m_context.model.visibilityChanged();
}

void SettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange)
        m_context.model.visibilityChanged();
}

} // namespace tarnel
