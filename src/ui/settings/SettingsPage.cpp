/*
 * Stacks cards in a scrolling column and keeps them current through a list of refresher functions,
 * run in the order they were added. Signals from the preferences and the model reach that list
 * only while the page is visible. What a hidden page misses is made up when it is shown, since
 * showing it runs the whole list. The size hint takes the content's height and limits it by the
 * primary screen.
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "ui/settings/SettingsPage.h"

#include "ui/kit/Palette.h"
#include "ui/kit/TextScale.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnel {

namespace {

// The column paints the window background itself, so a page looks the same in a window,
// a tab and an image.
class PageColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Palette::windowBackground().resolve(this));
    }
};

} // namespace

SettingsPage::SettingsPage(QWidget* parent)
    : QScrollArea(parent)
    , m_column(new PageColumn)
    , m_layout(new QVBoxLayout(m_column))
{
    m_layout->setContentsMargins(20, 20, 20, 20);
    m_layout->setSpacing(12);
    m_layout->addStretch(1);
    setWidget(m_column);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

void SettingsPage::addCard(QWidget* card)
{
    // The last layout item is the stretch from the constructor. Inserting before it keeps the
    // cards in the order added, with the spare room below them: with two cards count() is 3 and
    // the next card goes to index 2.
    m_layout->insertWidget(m_layout->count() - 1, card);
}

void SettingsPage::addRefresher(std::function<void()> refresher)
{
    refresher();
    m_refreshers.push_back(std::move(refresher));
}

void SettingsPage::refresh()
{
    for (const auto& refresher : m_refreshers)
        refresher();
}

void SettingsPage::follow(AppModel& model, Preferences& preferences)
{
    keep(preferences.changed().connect([this](const PreferenceKey&) { refreshIfShown(); }));
    keep(model.snapshotChanged().connect([this] { refreshIfShown(); }));
    keep(model.menuBarValuesChanged().connect([this] { refreshIfShown(); }));
    keep(model.dockerInstalledChanged().connect([this] { refreshIfShown(); }));
    keep(model.audioAppsChanged().connect([this] { refreshIfShown(); }));
}

void SettingsPage::refreshIfShown()
{
    if (isVisible())
        refresh();
}

void SettingsPage::showEvent(QShowEvent* event)
{
    refresh();
    QScrollArea::showEvent(event);
}

int SettingsPage::heightCap(std::optional<int> availableHeight)
{
    if (!availableHeight)
        return 710;
    // An available height of 1000 gives 890; one of 500 would give 390 and is raised to 420.
    return std::max(*availableHeight - 110, 420);
}

int SettingsPage::contentHeight() const
{
    // The height is worked out for the width the page asks for, not the one it has now, so the
    // size hint does not depend on the current size.
    const int width = pageWidth(TextScale::shared().value());
    if (m_column->hasHeightForWidth())
        return m_column->heightForWidth(width);
    return m_column->sizeHint().height();
}

QSize SettingsPage::sizeHint() const
{
    std::optional<int> available;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry().height();
    return { pageWidth(TextScale::shared().value()), std::min(heightCap(available), contentHeight()) };
}

} // namespace tarnel
