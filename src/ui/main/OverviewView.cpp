/*
 * Builds the overview page as one scrolling column: a health banner, the metric cards, and a grid
 * holding the insights, the sensors and, while apps play audio, the sound card. Signals from the
 * model and the preferences end in one queued refresh, which reads the model afresh and passes the
 * update down to the cards. Each summary card remembers what it last showed and rebuilds its child
 * widgets only when that changes. User input travels the other way: rows, headers and banner
 * actions set the selected tab, the inspected app or a quit request on the model, whose signals
 * then bring the next refresh.
 */
#include "app/AppModel.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/main/OverviewView.h"

#include "model/Preferences.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/Card.h"
#include "ui/kit/CardHeader.h"
#include "ui/kit/Chip.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotRendering.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/kit/Sparkline.h"
#include "ui/kit/StatusBanner.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"
#include "ui/main/OverviewCards.h"
#include "ui/main/SoundViews.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

namespace tarnel {

namespace {

double scaled(double points)
{
    return scaledPoints(points);
}

QVBoxLayout* column(QWidget* widget, int spacing)
{
    return plainColumn(widget, spacing);
}

// A card header that is also a button.
class HeaderButton : public CardHeader {
public:
    HeaderButton(QString title, std::string symbol, DynamicColor color, std::function<void()> action)
        : CardHeader(std::move(title), std::move(symbol), color, true), m_action(std::move(action))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Accepting the press keeps it from travelling on to the parent widget and makes this header
    // the receiver of the matching release.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The action runs on release and only while the pointer is still over the header, so
        // dragging off before letting go cancels the click. An empty action is skipped, because
        // calling an empty std::function throws.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_action)
            m_action();
    }

private:
    std::function<void()> m_action;
};

} // namespace

// ---- InsightRow ----

std::function<void(QWidget*, const std::string&)>& InsightRow::hoverSource()
{
    // One callback shared by all rows. It is returned by reference so that a caller can install or
    // clear it, and it stays empty until someone does, which is why enterEvent tests it before the
    // call.
    static std::function<void(QWidget*, const std::string&)> source;
    return source;
}

// The row takes its own copy of the insight but keeps only references to the model and the
// preferences, so both must outlive it. Insight and repeat count are fixed for the row's life;
// only the time text is renewed later, through refreshTime.
InsightRow::InsightRow(AppModel& model, Preferences& preferences, Insight insight, int repeats, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences), m_insight(std::move(insight)), m_repeats(repeats)
{
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->setSpacing(9);
    if (const auto symbol = overview::insightSymbol(m_insight)) {
        layout->addWidget(new IconBadge(*symbol, Palette::secondaryText(), 26), 0, Qt::AlignTop);
    } else {
        std::optional<std::string> path = m_insight.bundlePath;
        std::error_code error;
        // A bundle path that is no longer on disk is dropped, and the icon view then gets no path
        // at all. The overload with an error code returns false when the check itself fails, so an
        // unreadable location counts as missing instead of throwing.
        if (path && !std::filesystem::exists(*path, error))
            path.reset();
        layout->addWidget(new AppIconView(path, AppIdentity::Kind::app, 26), 0, Qt::AlignTop);
    }
    auto* texts = new QWidget;
    auto* textLayout = column(texts, 2);
    auto* title = new KitLabel(QString::fromStdString(m_insight.title), 12, QFont::DemiBold);
    title->setWordWrap(true);
    auto* detail = new KitLabel(QString::fromStdString(m_insight.detail), 11, QFont::Normal, Palette::secondaryText());
    detail->setWordWrap(true);
    m_time = new KitLabel(timeText(), 10, QFont::Normal, Palette::tertiaryText());
    textLayout->addWidget(title);
    textLayout->addWidget(detail);
    textLayout->addWidget(m_time);
    texts->setAccessibleName(title->fullText());
    layout->addWidget(texts, 1);

    auto* actions = new QToolButton;
    actions->setObjectName(QStringLiteral("insightActions"));
    actions->setAutoRaise(true);
    actions->setFixedSize(24, 24);
    actions->setIconSize(QSize(20, 20));
    m_actions = actions;
    paintActionsIcon();
    actions->setAccessibleName(QStringLiteral("Actions for this alert"));
    actions->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // When the row is drawn for a snapshot the button is left without any menu behaviour; it is
    // there only to be seen.
    if (!snapshotRendering(this)) {
        actions->setPopupMode(QToolButton::InstantPopup);
        // The menu is built at each press, so its entries follow the model's snapshot of that
        // moment. It deletes itself on closing; until then it is a child of the row and goes away
        // with it.
        connect(actions, &QToolButton::pressed, this, [this, actions] {
            QMenu* menu = buildMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(actions->mapToGlobal(QPoint(0, actions->height())));
        });
    }
    layout->addWidget(actions, 0, Qt::AlignTop);
}

// The colour is resolved into the pixmap's pixels, so the icon cannot follow a theme change by
// itself. changeEvent calls this again for each new palette.
void InsightRow::paintActionsIcon()
{
    m_actions->setIcon(QIcon(Symbols::pixmap("ellipsis", Palette::secondaryText().resolve(this), scaled(11) * 1.6,
        devicePixelRatioF())));
}

void InsightRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintActionsIcon();
}

QString InsightRow::timeText() const
{
    return overview::insightTimeText(m_insight, m_repeats, currentDate());
}

void InsightRow::refreshTime()
{
    m_time->setText(timeText());
}

// Turns the entries of overview::insightMenu into Qt actions. The handlers use the menu as their
// context object, so they are disconnected when it is destroyed, and they hold copies of the
// insight and plain pointers to the model and preferences instead of reaching through the row.
QMenu* InsightRow::buildMenu()
{
    using A = overview::InsightMenuItem::Action;
    auto* menu = new QMenu(this);
    for (const auto& item : overview::insightMenu(m_insight, m_model.snapshot())) {
        if (item.action == A::divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.text);
        const Insight insight = m_insight;
        AppModel* model = &m_model;
        Preferences* preferences = &m_preferences;
        switch (item.action) {
        case A::show:
            connect(action, &QAction::triggered, menu, [model, insight] { model->setSelectedTab(overview::insightPane(insight.kind)); });
            break;
        case A::quit: {
            // The app as it was when the menu was built.
            std::optional<AppUsage> app;
            // Looks the app up now and keeps a copy, because the snapshot may have moved on by the
            // time the entry is chosen. If no app has the insight's id, the copy stays empty and
            // choosing the entry does nothing.
            for (const AppUsage& candidate : m_model.snapshot().apps)
                if (candidate.identity.id == insight.appID)
                    app = candidate;
            connect(action, &QAction::triggered, menu, [model, app] {
                if (app)
                    model->setQuitRequest(QuitRequest::app(*app));
            });
            break;
        }
        // Muting does two things: the app's id goes into the preferences, and the alert the menu
        // belongs to is dismissed from the model.
        case A::mute:
            connect(action, &QAction::triggered, menu, [model, preferences, insight] {
                overview::muteApp(*preferences, insight.appID);
                model->dismissInsight(insight);
            });
            break;
        case A::dismiss:
            connect(action, &QAction::triggered, menu, [model, insight] { model->dismissInsight(insight); });
            break;
        // Dividers were dealt with before the switch; the case is here so that the switch names
        // every action.
        case A::divider:
            break;
        }
    }
    return menu;
}

// Opens the inspector for the insight's app when that app is in the current snapshot and is not of
// the system kind. In the other cases, such as an app that has since quit, it falls back to the
// pane that belongs to the insight's kind.
void InsightRow::open()
{
    for (const AppUsage& app : m_model.snapshot().apps)
        if (app.identity.id == m_insight.appID && app.identity.kind != AppIdentity::Kind::system) {
            m_model.setInspectedAppID(m_insight.appID);
            return;
        }
    m_model.setSelectedTab(overview::insightPane(m_insight.kind));
}

void InsightRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush((m_hovering ? Palette::track() : Palette::raisedBackground()).resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

void InsightRow::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    // The callback is told about entering only; leaving a row just restores its background.
    if (hoverSource())
        hoverSource()(this, m_insight.appID);
    QWidget::enterEvent(event);
}

void InsightRow::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QWidget::leaveEvent(event);
}

void InsightRow::mousePressEvent(QMouseEvent* event)
{
    // The left press is accepted here so that the release comes back to this row, where the click
    // is decided. Other buttons go to the base class, which lets the parent have them.
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void InsightRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        open();
    QWidget::mouseReleaseEvent(event);
}

// ---- InsightsCard ----

InsightsCard::InsightsCard(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences)
{
    auto* inner = new QWidget;
    auto* layout = column(inner, 10);
    layout->addWidget(new CardHeader(QStringLiteral("Worth a Look"), "exclamationmark.bubble", Palette::projects(), false));
    m_empty = new KitLabel(QStringLiteral("Nothing needs your attention."), 11.5, QFont::Normal, Palette::secondaryText());
    m_empty->setWordWrap(true);
    layout->addWidget(m_empty);
    auto* list = new QWidget;
    m_list = column(list, 10);
    layout->addWidget(list);
    column(this, 0)->addWidget(new Card(14, Pane::overview, inner));
    refresh();
}

// Shows at most five groups, in the order insightGroups returns them. Rows are replaced only when
// an insight or its count differs from what is on screen.
void InsightsCard::refresh()
{
    auto groups = overview::insightGroups(m_model.insights());
    if (groups.size() > 5)
        groups.resize(5);
    std::vector<std::pair<Insight, int>> shown;
    for (const auto& group : groups)
        shown.emplace_back(group.insight, group.count);
    // With unchanged content the row widgets stay, which keeps their hover state and an open menu;
    // only their relative times move on. A first refresh without insights also ends here, and the
    // empty message then stays visible as it was built.
    if (shown == m_shown) {
        for (InsightRow* row : m_rows)
            row->refreshTime();
        return;
    }
    m_shown = std::move(shown);
    // Deleting a widget also removes it from its layout, so the list needs no separate clearing
    // before the new rows go in.
    for (InsightRow* row : m_rows)
        delete row;
    m_rows.clear();
    for (const auto& [insight, count] : m_shown) {
        auto* row = new InsightRow(m_model, m_preferences, insight, count);
        m_rows.push_back(row);
        m_list->addWidget(row);
    }
    m_empty->setVisible(m_rows.empty());
}

// Asks for the explicit hidden flag, not for isVisible, which would be false as long as the
// surrounding window is not on screen.
bool InsightsCard::showsEmptyMessage() const
{
    return !m_empty->isHidden();
}

// ---- SensorTile ----

SensorTile::SensorTile(overview::SensorTileContent content, QWidget* parent)
    : QWidget(parent), m_content(std::move(content))
{
    setToolTip(plainToolTip(m_content.label));
    setMinimumWidth(84);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Lets a tile be reused for new readings. Equal content returns early, so a refresh that changes
// nothing causes no repaint.
void SensorTile::setContent(overview::SensorTileContent content)
{
    if (content == m_content)
        return;
    m_content = std::move(content);
    setToolTip(plainToolTip(m_content.label));
    update();
}

QSize SensorTile::sizeHint() const
{
    const double value = QFontMetricsF(kitFont(scaled(17), QFont::DemiBold)).height();
    const double label = QFontMetricsF(kitFont(scaled(10.5))).height();
    // These terms mirror the vertical steps of paintEvent: margin, badge, gap, value, gap, gauge,
    // gap, label, margin. Without the two text heights they add up to 62. Change both places
    // together, or the label is cut or leaves a gap, since the tile's height is fixed to this
    // hint.
    return { 84, static_cast<int>(std::ceil(9 + 22 + 6 + value + 6 + 4 + 6 + label + 9)) };
}

void SensorTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::raisedBackground().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    const QRectF inner = QRectF(rect()).adjusted(9, 9, -9, -9);
    double y = inner.top();
    IconBadge::paint(painter, QRectF(inner.left(), y, 22, 22), m_content.symbol, m_content.color.resolve(this));
    y += 22 + 6;
    QFont valueFont = kitFont(scaled(17), QFont::DemiBold);
    QFontMetricsF metrics(valueFont);
    const double natural = metrics.horizontalAdvance(m_content.value);
    // With an inner width of 66, a value 80 wide is scaled by 66 / 80 = 0.825 and fits. One 132
    // wide would need 0.5, is held at 0.7 and then loses its end to an ellipsis. The metrics are
    // taken again afterwards so that the cut is measured with the smaller font.
    if (natural > inner.width() && natural > 0) {
        // Shrinks down to 0.7 of its size before it is cut.
        valueFont.setPointSizeF(valueFont.pointSizeF() * std::max(0.7, inner.width() / natural));
        metrics = QFontMetricsF(valueFont);
    }
    painter.setFont(valueFont);
    painter.setPen(Palette::primaryText(this));
    // Uses the height of the unshrunk font, as sizeHint does, so the gauge and label sit at the
    // same height in every tile even when one value had to shrink.
    const double valueHeight = QFontMetricsF(kitFont(scaled(17), QFont::DemiBold)).height();
    painter.drawText(QRectF(inner.left(), y, inner.width(), valueHeight), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(m_content.value, Qt::ElideRight, inner.width()));
    y += valueHeight + 6;
    if (m_content.fraction) {
        const DynamicColor color = m_content.gaugeColor.value_or(m_content.color);
        const QRectF track(inner.left(), y, inner.width(), 4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color.withOpacity(0.15).resolve(this));
        painter.drawRoundedRect(track, 2, 2);
        // A fraction that is not finite counts as 0, because clamping NaN would hand NaN on to the
        // drawing code. Values outside 0 to 1 are pulled to the nearer end.
        const double fill = std::clamp(std::isfinite(*m_content.fraction) ? *m_content.fraction : 0.0, 0.0, 1.0);
        if (fill > 0) {
            painter.setBrush(color.resolve(this));
            // Any fill above zero is at least 4 wide, the height of the bar, so its rounded ends
            // keep their shape. On a track 66 wide, a fraction of 0.02 would give 1.32 and is
            // drawn as 4.
            painter.drawRoundedRect(QRectF(track.left(), y, std::max(track.width() * fill, 4.0), 4), 2, 2);
        }
    }
    // The gauge's space is skipped even when no gauge was drawn, which keeps the labels of
    // neighbouring tiles on one line.
    y += 4 + 6;
    const QFont labelFont = kitFont(scaled(10.5));
    painter.setFont(labelFont);
    painter.setPen(Palette::secondaryText().resolve(this));
    painter.drawText(QRectF(inner.left(), y, inner.width(), QFontMetricsF(labelFont).height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(labelFont).elidedText(m_content.label, Qt::ElideRight, inner.width()));
}

// ---- SensorsCard ----

SensorsCard::SensorsCard(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences)
{
    auto* inner = new QWidget;
    auto* layout = column(inner, 10);
    auto* header = new HeaderButton(QStringLiteral("Temperatures & Fans"), "thermometer.medium", Palette::thermal(),
        [this] { m_model.setSelectedTab(Pane::thermals); });
    header->setToolTip(QStringLiteral("Show every sensor in Thermals"));
    layout->addWidget(header);
    auto* grid = new QWidget;
    m_grid = new QGridLayout(grid);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(8);
    layout->addWidget(grid);
    m_none = new KitLabel(QStringLiteral("This computer doesn't report its temperatures."), 11.5, QFont::Normal,
        Palette::secondaryText());
    m_none->setWordWrap(true);
    layout->addWidget(m_none);
    layout->addStretch(1);
    m_chart = new QWidget;
    auto* chartLayout = column(m_chart, 6);
    auto* chartHead = new QWidget;
    auto* headLayout = new QHBoxLayout(chartHead);
    headLayout->setContentsMargins(0, 0, 0, 0);
    headLayout->setSpacing(6);
    headLayout->addWidget(new KitLabel(QStringLiteral("CPU, last few minutes"), 10.5, QFont::Normal, Palette::secondaryText()));
    headLayout->addStretch(1);
    m_chip = new Chip(QStringLiteral("Normal"), Palette::battery());
    headLayout->addWidget(m_chip);
    chartLayout->addWidget(chartHead);
    m_sparkline = new Sparkline(Palette::thermal(), 100.0);
    m_sparkline->setMinimumHeight(34);
    chartLayout->addWidget(m_sparkline, 1);
    layout->addWidget(m_chart);
    column(this, 0)->addWidget(new Card(14, Pane::thermals, inner));
    refresh();
}

// Brings tiles, messages, chip and chart in line with the model. Tiles are touched only when their
// contents differ, while the chart gets its values and scale on each call.
void SensorsCard::refresh()
{
    const Snapshot& snapshot = m_model.snapshot();
    auto tiles = overview::sensorTiles(snapshot, m_preferences.temperatureUnit());
    if (tiles != m_shown) {
        // Must be worked out before m_shown is overwritten. Tiles and contents are always replaced
        // together, so equal sizes here mean that the index loop below stays within both lists.
        const bool sameCount = tiles.size() == m_shown.size();
        m_shown = tiles;
        if (!sameCount) {
            for (SensorTile* tile : m_tiles)
                delete tile;
            m_tiles.clear();
            for (auto& content : tiles)
                m_tiles.push_back(new SensorTile(content));
            // placeTiles returns early when the column count is unchanged. It never computes fewer
            // than one column, so 0 matches nothing and forces the new tiles into the grid.
            m_gridColumns = 0;
            placeTiles();
        } else {
            for (std::size_t i = 0; i < m_tiles.size(); ++i)
                m_tiles[i]->setContent(tiles[i]);
        }
    }
    const bool reports = overview::reportsTemperatures(snapshot.sensors);
    m_none->setVisible(!reports);
    m_chart->setVisible(reports);
    const auto chipContent = overview::thermalChip(snapshot.thermal);
    // A chip is replaced by a new one when its text changes, and it takes the old one's place in
    // the layout. Without a thermal state the old chip is kept and only hidden.
    if (chipContent && m_chip->text() != chipContent->first) {
        auto* layout = m_chip->parentWidget()->layout();
        auto* chip = new Chip(chipContent->first, chipContent->second);
        delete layout->replaceWidget(m_chip, chip); // the layout hands the old item over
        // replaceWidget takes the old chip out of the layout but leaves the widget itself alive,
        // so it has to be deleted separately.
        delete m_chip;
        m_chip = chip;
    }
    m_chip->setVisible(chipContent.has_value());
    auto [values, top] = overview::temperatureSparkline(m_model.series(LiveKey::temperature));
    m_sparkline->setMaxValue(top);
    m_sparkline->setValues(std::move(values));
}

void SensorsCard::placeTiles()
{
    // Adaptive columns of at least 84 points with 8 between them.
    const int width = std::max(m_grid->parentWidget()->width(), 84);
    // Each column needs 84 plus a gap of 8, except that the last has no gap after it; adding 8 to
    // the width evens that out. A width of 360 gives 368 / 92 = 4 columns, and 359 gives 3.
    const int columns = std::max(1, (width + 8) / (84 + 8));
    if (columns == m_gridColumns)
        return;
    m_gridColumns = columns;
    // takeAt hands over the layout item, not the widget. Deleting the item leaves the tile alive
    // as a child of the grid's widget, ready to be added again.
    while (m_grid->count())
        delete m_grid->takeAt(0);
    // The stretch stays with a column after its tiles are gone, so columns past the current count
    // are set back to 0; otherwise they would go on claiming width.
    for (int c = 0; c < 12; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    for (std::size_t i = 0; i < m_tiles.size(); ++i)
        m_grid->addWidget(m_tiles[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
}

void SensorsCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Called for each change of size, but it does work only when the new width allows another
    // number of columns.
    placeTiles();
}

bool SensorsCard::showsChart() const { return !m_chart->isHidden(); }
bool SensorsCard::showsNoSensorsMessage() const { return !m_none->isHidden(); }
// A hidden chip still holds its last text, so the hidden state is checked first and reported as an
// empty string.
QString SensorsCard::chipText() const { return m_chip->isHidden() ? QString() : m_chip->text(); }

// ---- OverviewView ----

OverviewView::OverviewView(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    m_banner = new StatusBanner(false);
    // The box carries the extra 4 of space below the banner. Hiding the box instead of the banner
    // alone removes that space too.
    auto* bannerBox = new QWidget;
    auto* bannerLayout = column(bannerBox, 0);
    bannerLayout->setContentsMargins(0, 0, 0, 4);
    bannerLayout->addWidget(m_banner);
    layout->addWidget(bannerBox);
    // Carries out the banner's button on the model. Apps and cleanup candidates are looked up at
    // the click, not when the banner was filled, so a quit request is made only if there is still
    // something to quit.
    connect(m_banner, &StatusBanner::actionRequested, this, [this](const HealthStatus::Action& action) {
        using K = HealthStatus::Action::Kind;
        switch (action.kind) {
        case K::quit:
            if (auto app = StatusBanner::quitCandidate(action, m_model.snapshot().apps))
                m_model.setQuitRequest(QuitRequest::app(*app));
            break;
        case K::inspect:
            m_model.setInspectedAppID(action.appID);
            break;
        case K::show:
            m_model.setSelectedTab(action.pane);
            break;
        case K::stopIdleServers:
            if (auto candidates = m_model.cleanupCandidates(); !candidates.empty())
                m_model.setQuitRequest(QuitRequest::idleServers(std::move(candidates)));
            break;
        }
    });
    m_cards = new OverviewCards(model, preferences, true, 12);
    layout->addWidget(m_cards);
    auto* summary = new QWidget;
    m_summary = new QGridLayout(summary);
    m_summary->setContentsMargins(0, 0, 0, 0);
    m_summary->setSpacing(12);
    // These two cards have no parent yet; they get one when placeSummary adds them to the grid
    // during the refresh at the end of this constructor. The sound card joins the grid only while
    // audio plays, so it is given its parent here and starts hidden.
    m_insights = new InsightsCard(model, preferences);
    m_sensors = new SensorsCard(model, preferences);
    m_sound = new SoundCard(model, summary);
    m_sound->hide();
    layout->addWidget(summary);
    layout->addStretch(1);
    auto* outer = column(this, 0);
    outer->addWidget(new SnapshotScroll(content));

    // None of these handlers reads the model. They only ask for a later refresh, so it does not
    // matter which signal of a publish comes first or how many follow.
    m_connections.push_back(std::make_shared<Connection>(model.snapshotChanged().connect([this] { refreshSoon(); })));
    m_connections.push_back(std::make_shared<Connection>(model.revisionChanged().connect([this] { refreshSoon(); })));
    m_connections.push_back(std::make_shared<Connection>(model.healthIssuesChanged().connect([this] { refreshSoon(); })));
    m_connections.push_back(std::make_shared<Connection>(model.insightsChanged().connect([this] { refreshSoon(); })));
    m_connections.push_back(std::make_shared<Connection>(model.historyFiguresChanged().connect([this] { refreshSoon(); })));
    m_connections.push_back(std::make_shared<Connection>(model.steadyAppsChanged().connect([this] { refreshSoon(); })));
    m_connections.push_back(std::make_shared<Connection>(model.inspectedAppIDChanged().connect([this] { refreshSoon(); })));
    m_connections.push_back(std::make_shared<Connection>(model.audioAppsChanged().connect([this] { refreshSoon(); })));
    m_connections.push_back(std::make_shared<Connection>(preferences.changed().connect([this](const PreferenceKey&) { refreshSoon(); })));
    refresh();
}

OverviewView::~OverviewView() = default;

// Folds any number of change signals into one refresh on the next pass of the event loop. Since
// the call is queued, a row whose click or menu entry changed the model is not deleted by this
// refresh while its handler is still running. Qt drops the queued call if the view is destroyed
// first.
void OverviewView::refreshSoon()
{
    // A publish changes several fields at once: one redraw follows them all.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the refresh, so that a change reported while it runs queues another one
        // instead of being lost.
        m_refreshPending = false;
        refresh();
    }, Qt::QueuedConnection);
}

void OverviewView::refresh()
{
    const auto& issues = m_model.healthIssues();
    // The first issue alone decides whether the banner shows; the emptiness test must come first
    // because front() on an empty list is undefined.
    const bool banner = !issues.empty() && issues.front().level != HealthStatus::Level::good;
    if (banner)
        m_banner->setIssues(issues);
    else
        // A banner that comes back is a new one to the user: it starts folded.
        m_banner->setShowsMore(false, false);
    m_banner->parentWidget()->setVisible(banner);
    m_cards->refresh();
    m_insights->refresh();
    m_sensors->refresh();
    placeSummary();
}

bool OverviewView::showsBanner() const
{
    return !m_banner->parentWidget()->isHidden();
}

void OverviewView::placeSummary()
{
    // The sound card joins as a third column while apps play audio.
    const bool sound = !m_model.audioApps().empty();
    // An inspected app takes priority over the sound card: the summary then has one column, with
    // the cards stacked in rows. Otherwise there are three columns with sound and two without.
    const int columns = m_model.inspectedAppID() ? 1 : sound ? 3 : 2;
    // The column count alone is not enough. While an app is inspected it is 1 with or without
    // sound, so the second test is what notices that the sound card has to come or go.
    if (columns == m_summaryColumns && sound == !m_sound->isHidden())
        return;
    m_summaryColumns = columns;
    // Empties the grid without deleting the cards. A sound card that is not added again remains a
    // child of the summary widget and is hidden below.
    while (m_summary->count())
        delete m_summary->takeAt(0);
    for (int c = 0; c < 3; ++c)
        m_summary->setColumnStretch(c, c < columns ? 1 : 0);
    std::vector<QWidget*> cells { m_insights, m_sensors };
    if (sound)
        cells.push_back(m_sound);
    m_sound->setVisible(sound);
    // Fills row by row: in one column, card i lands in row i; in two or three columns, the cards
    // share row 0.
    for (std::size_t i = 0; i < cells.size(); ++i)
        m_summary->addWidget(cells[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
}

} // namespace tarnel
