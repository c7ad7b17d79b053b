/*
 * Shows the panel window with its tab strip, overview tiles and metric pages, and keeps it in step
 * with the AppModel. Model and preference signals mostly end in scheduleRebuild, which gathers a
 * burst into one rebuildPage; a tab change goes to tabChanged, which moves the pill, sets the
 * width and fades the old page out. Tabs, tiles and keys just set the model's tab, and the page
 * follows from its signal. Below the header stand the page, the app list and the sound section, in
 * that order. PanelHost creates the panel on first opening, and closeMenuBarPanel finds it through
 * g_current.
 */
#include "app/AppModel.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/panel/MenuBarPanel.h"

#include "ui/apps/AppListRules.h"

#include "ui/panel/PanelAccessible.h"

#include <QAccessible>

#include "model/Format.h"
#include "model/PowerNow.h"
#include "platform/desktop/Compositing.h"
#include "model/Preferences.h"
#include "ui/kit/Chip.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Sparkline.h"
#include "ui/kit/StatRow.h"
#include "ui/kit/StatusBanner.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TemperatureGauge.h"
#include "ui/kit/TextScale.h"
#include "ui/panel/FittedLabel.h"
#include "ui/panel/PanelPages.h"
#include "ui/panel/PanelSoundSection.h"
#include "ui/panel/PanelTopApps.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/PlainText.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// Set by the constructor, so of two living panels the one built later is current.
MenuBarPanel* g_current = nullptr;

// Font and colour are fixed when the label is made: a change of text scale or appearance shows
// once the page is built anew.
QLabel* text(const QString& content, double points, QFont::Weight weight, const QColor& color, QWidget* parent)
{
    QLabel* label = plainLabel(content, parent);
    label->setFont(kitFont(textScaled(points), weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QString qs(const std::string& value) { return QString::fromStdString(value); }

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // The frame has no shape of its own: what shows is the background, filled with the palette's
    // Window colour.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, Palette::track().resolve(parent));
    line->setPalette(palette);
    return line;
}

// A rounded card-coloured box around a page part.
class PanelCard : public QWidget {
public:
    PanelCard(double padding, QWidget* parent)
        : QWidget(parent)
    {
        layout = new QVBoxLayout(this);
        layout->setContentsMargins(int(padding), int(padding), int(padding), int(padding));
        layout->setSpacing(8);
    }
    // Hides QWidget::layout(), so parts are added through `card->layout` without a call or a cast.
    QVBoxLayout* layout;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::cardBackground().resolve(this));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

QToolButton* panelButton(const QString& title, const char* symbol, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setIcon(Symbols::pixmap(symbol, Palette::primaryText(parent), 13, parent->devicePixelRatioF()));
    button->setToolButtonStyle(title.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    button->setFont(kitFont(textScaled(12), QFont::Medium));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // HexArgb keeps the alpha of the colours, which the plain name of a colour would lose. The
    // colours are resolved once, when the button is made.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 8px; padding: 7px 10px; }"
                                         "QToolButton:pressed { background: %2; }")
                              .arg(Palette::cardBackground().resolve(parent).name(QColor::HexArgb),
                                  Palette::track().resolve(parent).name(QColor::HexArgb)));
    return button;
}

std::vector<double> newestValues(const std::vector<SeriesPoint>& points, std::size_t count)
{
    std::vector<double> values;
    // Keeps the order of the points, oldest first: of 60 points and a count of 40, those from
    // index 20 on. The comparison comes before the subtraction because unsigned values would wrap
    // for a short series.
    for (std::size_t i = points.size() > count ? points.size() - count : 0; i < points.size(); ++i)
        values.push_back(points[i].value);
    return values;
}

} // namespace

// ---- Placement ----

QRect panelPlacement(QPoint anchor, QSize size, QRect available, QRect screen)
{
    // An anchor in the upper half of the screen opens the panel downwards, one in the lower half
    // upwards. On a 1920 x 1080 screen whose free area starts at y 30, the anchor (1800, 30) and a
    // size of 320 x 500 give x 1640, pulled back to 1600, and y 30.
    const bool below = anchor.y() < screen.center().y();
    int x = anchor.x() - size.width() / 2;
    int y = below ? std::max(anchor.y(), available.top()) : std::min(anchor.y(), available.bottom() + 1) - size.height();
    // QRect::right() is the last pixel inside, hence the + 1. The inner max keeps the upper bound
    // from falling below the lower one, which std::clamp does not allow: a panel wider than the
    // area starts at its left edge and runs over on the right.
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return { QPoint(x, y), size };
}

QRect panelResized(QRect current, QSize size, bool opensBelow, QRect available)
{
    // The right edge stays, and so does the top or bottom edge the panel opened from. A panel from
    // 1600 to 1920 that grows from 320 to 380 moves its left edge to 1540.
    int x = current.right() + 1 - size.width();
    int y = opensBelow ? current.top() : current.bottom() + 1 - size.height();
    x = std::clamp(x, available.left(), std::max(available.left(), available.right() + 1 - size.width()));
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() + 1 - size.height()));
    return { QPoint(x, y), size };
}

int panelWidth(Pane tab, double textScale)
{
    // At a text scale of 1.25 the projects page is 475 wide and the others 400.
    return int(std::lround((tab == Pane::projects ? 380 : 320) * textScale));
}

// ---- Tabs ----

PanelTabs::PanelTabs(AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_slide(new QVariantAnimation(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Close to a spring of 0.2 s response that barely overshoots: quick, then settling.
    m_slide->setDuration(SlideMilliseconds);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    // The animation carries no position; each step asks for a repaint, and pillRect works the
    // place out from the current value.
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Names the tab the pill rests on or heads for. Starting it at the model's tab makes the
    // panel's first tabChanged a move to the same tab, so nothing slides.
    m_slideFromPane = m_model.panelTab();
    PanelAccessible::install();
    refresh();
}

// None when the model's tab is not among the offered ones; no pill is drawn then.
std::optional<std::size_t> PanelTabs::selectedIndex() const
{
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i] == m_model.panelTab())
            return i;
    return std::nullopt;
}

QRectF PanelTabs::pillRect() const
{
    const auto selected = selectedIndex();
    if (!selected)
        return {};
    // The target is taken from the present layout at each paint, so a strip resized during a slide
    // still ends on the tab. At a quarter of the way from left 3 to left 103 the pill stands at
    // 28.
    const QRectF target = tabRect(*selected);
    if (m_slide->state() != QAbstractAnimation::Running || m_slideFrom.isNull())
        return target;
    const double t = m_slide->currentValue().toDouble();
    const auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return { mix(m_slideFrom.left(), target.left()), mix(m_slideFrom.top(), target.top()),
        mix(m_slideFrom.width(), target.width()), mix(m_slideFrom.height(), target.height()) };
}

// Expects the model to have changed already: m_slideFromPane still names the tab before. Without a
// slide the pill jumps, as pillRect then returns the new tab's place.
void PanelTabs::selectionChanged()
{
    // Where the pill is drawn now: on the tab it rested on, or on its way there.
    const Pane previous = m_slideFromPane;
    QRectF from;
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i] == previous)
            from = tabRect(i);
    // A slide cut short continues from where the pill is: 60 % of the way from 0 to 100, the next
    // one starts at 60. This has to come before stop(), which ends the running state it tests, and
    // before m_slideFrom is overwritten.
    if (!from.isNull() && m_slide->state() == QAbstractAnimation::Running && !m_slideFrom.isNull()) {
        const double t = m_slide->currentValue().toDouble();
        from = QRectF(m_slideFrom.left() + (from.left() - m_slideFrom.left()) * t, from.top(),
            m_slideFrom.width() + (from.width() - m_slideFrom.width()) * t, from.height());
    }
    m_slideFromPane = m_model.panelTab();
    m_slide->stop();
    // A pill that was nowhere (the tab was not offered) appears at its tab.
    if (!from.isNull() && Motion::allowed(this) && previous != m_model.panelTab()) {
        m_slideFrom = from;
        m_colourFrom = previous;
        m_slide->start();
    }
    update();
    // The tabs are painted, not widgets, so the strip announces the selection itself, with the
    // tab's index as the child.
    if (const auto selected = selectedIndex(); selected && QAccessible::isActive()) {
        QAccessibleEvent moved(this, QAccessible::Selection);
        moved.setChild(int(*selected));
        QAccessible::updateAccessibility(&moved);
    }
}

void PanelTabs::refresh()
{
    // Whether Docker is installed decides which tabs are offered, so indexes from before a refresh
    // may mean other tabs after it.
    m_tabs = panelTabs(m_model.dockerInstalled());
    update();
}

QSize PanelTabs::sizeHint() const
{
    // With a symbol size of 12 the tabs get max(26, 24) = 26, and the 3 px that tabRect leaves
    // above and below make 32.
    return { 296, int(std::ceil(std::max(26.0, textScaled(12) + 12))) + 6 };
}

QRectF PanelTabs::tabRect(std::size_t index) const
{
    const QRectF inner = QRectF(rect()).adjusted(3, 3, -3, -3);
    // Counting at least one tab avoids a division by zero in an empty strip. In a strip 296 wide,
    // five tabs share 290 less four gaps of 2, so each is 56.4 wide and the second starts at 61.4.
    const double count = double(std::max<std::size_t>(m_tabs.size(), 1));
    const double width = (inner.width() - 2 * (count - 1)) / count;
    return { inner.left() + double(index) * (width + 2), inner.top(), width, inner.height() };
}

void PanelTabs::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::cardBackground().resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    if (const QRectF pill = pillRect(); !pill.isNull()) {
        QColor colour = paneTint(m_model.panelTab()).resolve(this);
        if (m_slide->state() == QAbstractAnimation::Running) {
            // The pill takes on the new pane's colour as it moves.
            const QColor from = paneTint(m_colourFrom).resolve(this);
            // Follows the same progress as the pill's place, so colour and position arrive
            // together.
            const double t = m_slide->currentValue().toDouble();
            colour = QColor::fromRgbF(from.redF() + (colour.redF() - from.redF()) * t,
                from.greenF() + (colour.greenF() - from.greenF()) * t, from.blueF() + (colour.blueF() - from.blueF()) * t,
                from.alphaF() + (colour.alphaF() - from.alphaF()) * t);
        }
        painter.setBrush(colour);
        painter.drawRoundedRect(pill, 7, 7);
    }
    for (std::size_t i = 0; i < m_tabs.size(); ++i) {
        const Pane pane = m_tabs[i];
        const QRectF box = tabRect(i);
        const bool selected = pane == m_model.panelTab();
        Symbols::draw(painter, paneSymbol(pane), box, textScaled(12),
            selected ? QColor(Qt::white) : Palette::secondaryText().resolve(this));
    }
}

void PanelTabs::mouseReleaseEvent(QMouseEvent* event)
{
    // A release in a gap between two tabs or in the strip's margin selects nothing.
    for (std::size_t i = 0; i < m_tabs.size(); ++i)
        if (tabRect(i).contains(event->position()))
            select(i);
}

void PanelTabs::select(std::size_t index)
{
    // An index past the end is ignored. The pill is not touched here; it moves when the model's
    // signal reaches selectionChanged.
    if (index < m_tabs.size())
        m_model.setPanelTab(m_tabs[index]);
}

bool PanelTabs::event(QEvent* event)
{
    // One widget stands for all the tabs, so the tip has to be chosen by position. Between tabs it
    // is hidden, or the title of the tab just left would stay.
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        for (std::size_t i = 0; i < m_tabs.size(); ++i)
            if (tabRect(i).contains(help->pos())) {
                QToolTip::showText(help->globalPos(), qs(std::string(paneTitle(m_tabs[i]))), this);
                return true;
            }
        QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// ---- Tile ----

PanelTile::PanelTile(AppModel& model, PanelTileContent content, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_content(std::move(content))
{
    // Has Qt repaint the tile when the pointer enters or leaves it.
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus); // reached with the panel's arrow keys
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString name = qs(m_content.name());
    const QColor tint = paneTint(m_content.pane).resolve(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(9, 9, 9, 9);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    auto* icon = new QLabel(this);
    icon->setPixmap(Symbols::pixmap(paneSymbol(m_content.pane), tint, textScaled(9.5), devicePixelRatioF()));
    header->addWidget(icon);
    header->addWidget(text(name, 11, QFont::DemiBold, tint, this));
    header->addStretch(1);
    m_chevron = new QLabel(this);
    m_chevron->setPixmap(
        Symbols::pixmap("chevron.right", Palette::tertiaryText().resolve(this), textScaled(8.5), devicePixelRatioF()));
    // The pixmap comes and goes with the pointer, so the label's width must not depend on it.
    m_chevron->setFixedWidth(int(std::ceil(textScaled(8.5))) + 2);
    m_chevron->setVisible(true);
    m_chevron->setStyleSheet(QStringLiteral("QLabel { background: transparent; }"));
    header->addWidget(m_chevron);
    layout->addLayout(header);

    auto* figures = new QHBoxLayout;
    figures->setSpacing(3);
    // Figure, unit and note have different font sizes and are lined up by their baselines.
    figures->addWidget(text(qs(m_content.value), 19, QFont::DemiBold, Palette::primaryText(this), this), 0, Qt::AlignBaseline);
    figures->addWidget(text(qs(m_content.unit), 10.5, QFont::Medium, Palette::secondaryText().resolve(this), this), 0,
        Qt::AlignBaseline);
    // The note takes all the room the figure leaves, right-aligned, before it shrinks or cuts.
    auto* note = new FittedLabel(qs(m_content.note), 0.7, this);
    note->setFont(kitFont(textScaled(10), m_content.noteColor ? QFont::DemiBold : QFont::Normal));
    QPalette notePalette = note->palette();
    notePalette.setColor(QPalette::WindowText,
        m_content.noteColor ? m_content.noteColor->resolve(this) : Palette::secondaryText().resolve(this));
    note->setPalette(notePalette);
    note->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    figures->addWidget(note, 1, Qt::AlignBaseline);
    layout->addLayout(figures);

    if (m_content.gauge) {
        auto* gauge = new FillGauge(*m_content.gauge,
            m_content.gaugeTrack ? *m_content.gaugeTrack : paneTint(m_content.pane).withOpacity(0.14), 4, this);
        layout->addWidget(gauge);
    }
    // A tile with a gauge gives up 4 px of its graph for it; a gauge block is raised back to at
    // least 20 below, since it holds a bar and a caption.
    const int graphHeight = m_content.gauge ? 16 : 20;
    QWidget* graph = nullptr;
    switch (m_content.graph) {
    // The sparkline and the gauge block both dereference graphColor, so content that asks for
    // either has to set it.
    case PanelTileContent::Graph::sparkline: {
        auto* line = new Sparkline(*m_content.graphColor, m_content.sparklineMax, this);
        line->setValues(m_content.sparkline);
        graph = line;
        break;
    }
    case PanelTileContent::Graph::gaugeBlock: {
        graph = new QWidget(this);
        auto* block = new QVBoxLayout(graph);
        block->setContentsMargins(0, 2, 0, 0);
        block->setSpacing(3);
        block->addWidget(new FillGauge(
            std::vector<std::pair<double, DynamicColor>> { { m_content.blockFraction, *m_content.graphColor } }, m_content.graphColor->withOpacity(0.15), 5, graph));
        block->addWidget(text(qs(m_content.blockCaption), 9.5, QFont::Normal, Palette::tertiaryText().resolve(this), graph));
        break;
    }
    case PanelTileContent::Graph::projectChips: {
        graph = new QWidget(this);
        auto* chips = new QHBoxLayout(graph);
        chips->setContentsMargins(0, 0, 0, 0);
        chips->setSpacing(4);
        for (const std::string& chip : m_content.chips) {
            auto* label = text(qs(chip), 9.5, QFont::Medium, Palette::projects().resolve(this), graph);
            label->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 7px; padding: 1px 5px; }")
                                     .arg(Palette::projects().withOpacity(0.15).resolve(this).name(QColor::HexArgb)));
            chips->addWidget(label, 0, Qt::AlignBottom);
        }
        chips->addStretch(1);
        break;
    }
    // The empty widget still gets the graph's height, so a tile without a graph stands as tall as
    // a like one with it.
    case PanelTileContent::Graph::none:
        graph = new QWidget(this);
        break;
    }
    graph->setFixedHeight(m_content.graph == PanelTileContent::Graph::gaugeBlock ? std::max(graphHeight, 20) : graphHeight);
    layout->addWidget(graph);

    setToolTip(plainToolTip(QStringLiteral("Show ") + name));
    // The labels are read as one phrase of name, figure with unit, and note, so the tile makes
    // sense as a single stop of the keyboard.
    setAccessibleName(name + QStringLiteral(", ") + qs(m_content.value) + QLatin1Char(' ') + qs(m_content.unit)
        + QStringLiteral(", ") + qs(m_content.note));
    setAccessibleDescription(QStringLiteral("Shows ") + name + QStringLiteral(" details"));
    m_chevron->setProperty("shown", false);
    m_chevron->setGraphicsEffect(nullptr);
    m_chevron->setVisible(true);
    m_chevron->setEnabled(false);
    // The tile starts out not hovered: the chevron stays blank until enterEvent gives it its
    // picture again.
    m_chevron->setPixmap(QPixmap());
}

void PanelTile::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    m_chevron->setPixmap(
        Symbols::pixmap("chevron.right", Palette::tertiaryText().resolve(this), textScaled(8.5), devicePixelRatioF()));
    update();
}

void PanelTile::leaveEvent(QEvent*)
{
    m_hovering = false;
    m_chevron->setPixmap(QPixmap()); // invisible, but it keeps its place
    update();
}

void PanelTile::mouseReleaseEvent(QMouseEvent* event)
{
    // A press that is dragged off the tile before it is released opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_model.setPanelTab(m_content.pane);
}

void PanelTile::keyPressEvent(QKeyEvent* event)
{
    // With a modifier held the key is passed on, so combinations stay free for the panel.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        && event->modifiers() == Qt::NoModifier) {
        m_model.setPanelTab(m_content.pane);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PanelTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush((m_hovering ? Palette::track() : Palette::cardBackground()).resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

// ---- Panel ----

MenuBarPanel::MenuBarPanel(AppModel& model, Preferences& preferences, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preferences(preferences)
{
    // Read once: the window flags, the placing in openAt, the anchoring in resizeEvent and the
    // closing on lost focus all hang on it.
    m_wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    // A popup closes on a click outside; on Wayland a window cannot place
    // itself or grab, so it is a tool window that closes when it loses focus.
    setWindowFlags((m_wayland ? Qt::Tool : Qt::Popup) | Qt::FramelessWindowHint);
    // Rounded corners need a compositor; without one they would show black.
    m_square = !screenComposites();
    setAttribute(Qt::WA_TranslucentBackground, !m_square);
    setWindowTitle(QStringLiteral("Tarnel Panel"));
    setObjectName(QStringLiteral("MenuBarPanel"));
    // A popup is no window of the application's to assistive tools unless it asks to be.
    setProperty(PanelAccessible::ListedPopupProperty, true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    m_tabs = new PanelTabs(model, this);
    // The panel keeps its right edge where it grows (see panelResized): the tab strip keeps the
    // narrow panel's width at that edge, so no tab moves under the pointer while a page widens.
    layout->addWidget(m_tabs, 0, Qt::AlignRight);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    // Made empty: rebuildHeader fills in title and uptime for the tab shown.
    m_title = text({}, 10.5, QFont::DemiBold, Palette::secondaryText().resolve(this), this);
    QFont titleFont = m_title->font();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    m_title->setFont(titleFont);
    header->addWidget(m_title);
    header->addStretch(1);
    m_clock = new QLabel(this);
    m_clock->setPixmap(Symbols::pixmap("clock", Palette::secondaryText().resolve(this), textScaled(10), devicePixelRatioF()));
    header->addWidget(m_clock);
    m_uptime = text({}, 10.5, QFont::Normal, Palette::secondaryText().resolve(this), this);
    header->addWidget(m_uptime);
    layout->addLayout(header);

    m_pageHolder = new QVBoxLayout;
    m_pageHolder->setContentsMargins(0, 0, 0, 0);
    m_pageHolder->setSpacing(8);
    // The stretch has to stay last: page, app list and sound section are inserted ahead of it by
    // index, and it takes the height they leave.
    m_pageHolder->addStretch(1);
    layout->addLayout(m_pageHolder, 1);
    m_sound = new PanelSoundSection(model, this);
    m_sound->hide();
    m_pageHolder->insertWidget(0, m_sound);
    // The change may have brought the first row or removed the last, so the section is shown or
    // hidden before the window is fitted to it.
    connect(m_sound, &PanelSoundSection::rowsChanged, this, [this] {
        placeSoundSection();
        if (isWindow() && isVisible())
            adjustSize();
    });

    auto* footer = new QHBoxLayout;
    footer->setSpacing(8);
    auto* open = panelButton(QStringLiteral("Open Tarnel"), "macwindow", this);
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(open, &QToolButton::clicked, this, [this] {
        // Tab and model are taken into locals first, so nothing after closeMenuBarPanel reads a
        // member of the panel.
        const Pane tab = m_model.panelTab();
        AppModel& model = m_model;
        closeMenuBarPanel();
        const auto offered = panelTabs(model.dockerInstalled());
        // The panel may stand on a tab that has since stopped being offered; the main window then
        // opens on the overview.
        model.setSelectedTab(std::find(offered.begin(), offered.end(), tab) != offered.end() ? tab : Pane::overview);
        if (model.openMainWindow)
            model.openMainWindow();
    });
    footer->addWidget(open, 1);
    auto* settings = panelButton({}, "gearshape", this);
    settings->setToolTip(QStringLiteral("Settings"));
    settings->setAccessibleName(QStringLiteral("Settings"));
    connect(settings, &QToolButton::clicked, this, [this] {
        AppModel& model = m_model;
        closeMenuBarPanel();
        if (model.openSettingsWindow)
            model.openSettingsWindow();
    });
    footer->addWidget(settings);
    auto* quit = panelButton(QStringLiteral("Quit"), "power", this);
    // Queued, so that the click is fully handled before the application begins to quit.
    connect(quit, &QToolButton::clicked, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    footer->addWidget(quit);
    layout->addLayout(footer);

    // A single sample can raise several of these signals; scheduleRebuild makes one rebuild of
    // them.
    auto later = [this] { scheduleRebuild(); };
    m_tracking.push_back(m_model.revisionChanged().connect(later));
    m_tracking.push_back(m_model.healthIssuesChanged().connect(later));
    m_tracking.push_back(m_model.steadyAppsChanged().connect(later));
    m_tracking.push_back(m_model.audioAppsChanged().connect(later));
    m_widthGlide.setDuration(Motion::QuickMilliseconds);
    m_widthGlide.setEasingCurve(QEasingCurve::OutCubic);
    // Each step fixes a new width, and the resizeEvent it causes keeps the right edge in place
    // while the panel glides.
    connect(&m_widthGlide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        setFixedWidth(value.toInt());
    });
    m_tracking.push_back(m_model.panelTabChanged().connect([this] { tabChanged(); }));
    // The strip takes on the new set of tabs at once; the page waits for the next turn.
    m_tracking.push_back(m_model.dockerInstalledChanged().connect([this] {
        m_tabs->refresh();
        scheduleRebuild();
    }));
    m_tracking.push_back(m_preferences.changed().connect([this](const PreferenceKey&) {
        m_topAppsStale = true; // fonts and figures follow settings the rows read once
        scheduleRebuild();
    }));
    g_current = this;
    // There is no page yet, so this first call takes no picture and starts no glide: it sets the
    // width and builds the page directly.
    tabChanged();
}

MenuBarPanel::~MenuBarPanel()
{
    // A panel built later may have taken the place, and it must stay current when this one goes.
    if (g_current == this)
        g_current = nullptr;
}

MenuBarPanel* MenuBarPanel::current() { return g_current; }

void MenuBarPanel::setEmbedded(bool embedded)
{
    // A panel inside a parent is no window any more, so isWindow() turns false and with it the
    // resizing, the anchoring and the reports of visibility to the model are left out. False does
    // nothing: embedding is not undone here.
    if (embedded) {
        setWindowFlags(Qt::Widget);
        setAttribute(Qt::WA_TranslucentBackground, false);
    }
}

void MenuBarPanel::scheduleRebuild()
{
    // One timer stands for all requests until it fires.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work, so a signal raised during the rebuild can schedule another. A
        // hidden panel skips the rebuild, because openAt makes one before it shows the panel.
        m_rebuildPending = false;
        if (isVisible())
            rebuildPage();
    });
}

// The page of the tab left behind, as it looked, fading out over the page that replaces it.
class PageFade : public QWidget {
public:
    PageFade(QPixmap picture, QWidget* parent)
        : QWidget(parent)
        , m_picture(std::move(picture))
    {
        // Clicks go through the fading picture to the new page beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_fade.setDuration(Motion::QuickMilliseconds);
        m_fade.setEasingCurve(QEasingCurve::InOutQuad);
        m_fade.setStartValue(1.0);
        m_fade.setEndValue(0.0);
        connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // This runs inside a signal of m_fade, a member of the widget, so deletion has to wait for
        // a later turn; hiding takes effect now.
        connect(&m_fade, &QVariantAnimation::finished, this, [this] {
            hide();
            deleteLater();
        });
    }
    // Kept apart from the constructor so the caller can place, show and raise the picture before
    // the fade begins.
    void start() { Motion::run(&m_fade, parentWidget()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setOpacity(m_fade.currentValue().toDouble());
        painter.drawPixmap(QPoint(0, 0), m_picture);
    }

private:
    QPixmap m_picture;
    QVariantAnimation m_fade;
};

// Activating the layout first settles the geometry of a page that was just inserted. The footer
// has to be the last item of the panel's layout. With the page at 80, the footer at 500 and a
// spacing of 10, the area is 410 high.
QRect MenuBarPanel::pageArea()
{
    // From the page's top to the footer's, across the panel.
    layout()->activate();
    const QLayoutItem* footer = layout()->itemAt(layout()->count() - 1);
    const int top = m_page ? m_page->geometry().top() : 0;
    const int bottom = footer ? footer->geometry().top() - layout()->spacing() : height();
    return { 0, top, width(), std::max(0, bottom - top) };
}

// The order matters: the old page is pictured before rebuildPage replaces it, the width is set
// before the new page is laid out, and the picture is placed last, over the area the new page
// ended up with.
void MenuBarPanel::tabChanged()
{
    m_tabs->selectionChanged();
    QPixmap leaving;
    QRect area;
    // A first build, a repeat of the same tab and disallowed motion leave the picture null, and
    // then neither the width nor the page is animated.
    if (m_page && m_pageTab != m_model.panelTab() && Motion::allowed(this)) {
        // A page built anew by the last sample lays its rows out on a later turn: lay them out
        // now, or the picture would show them heaped at their corners.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        area = pageArea();
        leaving = grab(area);
    }
    // Deleted after the grab: when tabs change in quick succession, the new picture includes the
    // older fade as it looked at that moment.
    delete m_pageFade;
    const int width = panelWidth(m_model.panelTab(), TextScale::shared().value());
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    // Taken from the overview's width whatever the tab: at scale 1 that is 320 less the margins of
    // 12 on each side, so 296.
    m_tabs->setFixedWidth(panelWidth(Pane::overview, TextScale::shared().value()) - margins.left() - margins.right());
    if (width != this->width() && !leaving.isNull()) {
        m_widthGlide.setStartValue(this->width());
        m_widthGlide.setEndValue(width);
        Motion::run(&m_widthGlide, this);
    } else {
        // A glide still running from the previous tab would go on setting its own widths over this
        // one.
        m_widthGlide.stop();
        setFixedWidth(width);
    }
    rebuildPage();
    if (leaving.isNull() || area.isEmpty())
        return;
    auto* fade = new PageFade(std::move(leaving), this);
    // Cut to what both areas share, so the picture of a tall page does not lie over the footer
    // once a shorter page has moved it up.
    fade->setGeometry(area.intersected(pageArea()));
    fade->show();
    fade->raise();
    m_pageFade = fade;
    fade->start();
}

void MenuBarPanel::rebuildHeader()
{
    const Pane tab = m_model.panelTab();
    m_title->setText(qs(std::string(paneTitle(tab))).toUpper());
    if (tab == Pane::overview) {
        const Date boot = m_model.snapshot().cpu.bootDate;
        // An unknown boot time counts as 0 and is hidden just below. A clock set back to before
        // the boot would give a negative time, which the max turns into 0.
        const double seconds = boot == Date {} ? 0 : secondsSince1970(currentDate()) - secondsSince1970(boot);
        m_uptime->setText(QStringLiteral("Up ") + qs(compactDurationText(std::max(seconds, 0.0))));
        m_uptime->setVisible(boot != Date {} && m_model.hasData());
    } else {
        m_uptime->setVisible(false);
    }
    // Asks about the label's own setting: isVisible() would be false for all of it while the panel
    // is still hidden, as it is when openAt builds the page.
    m_clock->setVisible(m_uptime->isVisibleTo(this));
}

// The rows and controls under `root` the keyboard stops at, in the order they stand: top
// to bottom, left to right.
static std::vector<QWidget*> keyboardStops(const QWidget* root, const QWidget* panel)
{
    std::vector<std::pair<QPoint, QWidget*>> stops;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // Visibility is taken relative to the panel, so the stops can be found before it is shown.
        // A widget with a focus proxy is left out because the proxy takes the focus for it and
        // would otherwise be a second stop in the same place.
        if (widget->isVisibleTo(panel) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus)
            && !widget->focusProxy())
            stops.emplace_back(widget->mapTo(panel, QPoint()), widget);
    }
    // Rows at (10, 50), (150, 50) and (10, 120) come in just that order, whatever the order they
    // were created in. Widgets at the same point keep the order findChildren gave them.
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) {
        return a.first.y() != b.first.y() ? a.first.y() < b.first.y() : a.first.x() < b.first.x();
    });
    std::vector<QWidget*> widgets;
    for (const auto& stop : stops)
        widgets.push_back(stop.second);
    return widgets;
}

// Runs on samples and changed settings as well as on a change of tab. It swaps the page and then
// puts back around it what outlives a page: the app list, the sound section, the place of the
// keyboard and a picture still fading.
void MenuBarPanel::rebuildPage()
{
    rebuildHeader();
    QWidget* page = nullptr;
    const Pane tab = m_model.panelTab();
    // A registered page follows the model itself: built anew on every sample it would lose its
    // scroll position, a drag or a pending hover card each second.
    if (m_page && m_pageTab == tab && panelPage(tab)) {
        if (isWindow())
            adjustSize(); // to what the page shows now (a row for a new app)
        return;
    }
    // A metric's pane is built here even if a page is registered for it, and a pane with neither
    // falls back to the overview.
    if (tab == Pane::overview)
        page = buildOverview();
    else if (const auto metric = paneMetric(tab))
        page = buildMetric(*metric);
    else if (const PanelViewFactory* factory = panelPage(tab))
        page = (*factory)(m_model, m_preferences);
    else
        page = buildOverview();
    // A page built anew each sample keeps the keyboard where it was: on the row or control
    // in the same place of the new page.
    std::optional<std::size_t> keyboardAt;
    bool keyboardShown = false;
    // Looked up while the old page still stands, since its stops are what the position is counted
    // in. Focus in the app list or the footer needs no rescue: those are not part of the page.
    QWidget* focused = QApplication::focusWidget();
    if (m_page && m_pageTab == tab && focused && m_page->isAncestorOf(focused)) {
        const std::vector<QWidget*> stops = keyboardStops(m_page, this);
        if (const auto found = std::find(stops.begin(), stops.end(), focused); found != stops.end()) {
            keyboardAt = std::size_t(found - stops.begin());
            keyboardShown = shownFocusRing() != nullptr;
        }
    }
    if (m_page) {
        m_pageHolder->removeWidget(m_page);
        // A click on one of this page's own tiles can lead here, so the page is hidden now and
        // deleted once that handler has returned.
        m_page->hide();
        m_page->deleteLater();
    }
    std::optional<Metric> topApps;
    // A pane that fell back to the overview gets the overview's list as well. A registered page
    // has no list beside it, and `topApps` stays empty for it.
    if (tab == Pane::overview || (!paneMetric(tab) && !panelPage(tab)))
        topApps = Metric::cpu;
    else
        topApps = paneMetric(tab);
    m_page = page;
    m_pageTab = tab;
    m_page->setParent(this);
    // Without a list below it the page takes the spare height itself; otherwise the holder's
    // stretch does.
    m_pageHolder->insertWidget(0, m_page, topApps ? 0 : 1);
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_page->show();
    // The page has to be in place first: the list goes in at index 1 behind it, and the sound
    // section then looks for whichever of the two is last.
    syncTopApps(tab, topApps);
    placeSoundSection();
    if (isWindow())
        adjustSize();
    // If rows have gone, the last one takes the focus: position 5 on a page that now has 4 stops
    // becomes index 3. The reason passes on whether the focus ring was showing, so it neither
    // appears nor vanishes through a sample.
    if (keyboardAt) {
        const std::vector<QWidget*> stops = keyboardStops(m_page, this);
        if (!stops.empty())
            stops[std::min(*keyboardAt, stops.size() - 1)]->setFocus(
                keyboardShown ? Qt::TabFocusReason : Qt::OtherFocusReason);
    }
    // A page built while the last one fades out is stacked over it; the fading picture stays on top.
    if (m_pageFade)
        m_pageFade->raise();
}

void MenuBarPanel::placeSoundSection()
{
    // Under the busiest apps, on the overview only.
    m_pageHolder->removeWidget(m_sound);
    QWidget* above = m_topApps ? static_cast<QWidget*>(m_topApps) : m_page;
    // The place is looked up anew because creating or deleting the list shifts the indexes: with a
    // list the section goes to 2, without one to 1.
    m_pageHolder->insertWidget(above ? m_pageHolder->indexOf(above) + 1 : 0, m_sound);
    m_sound->setVisible(m_pageTab == Pane::overview && m_sound->hasRows());
}

void MenuBarPanel::syncTopApps(Pane tab, std::optional<Metric> metric)
{
    // The app list outlives the page around it: its rows, and a hover card open on one, stay
    // through a publish, and its order holds under the pointer.
    if (m_topApps && metric && tab == m_topAppsTab && !m_topAppsStale) {
        m_topApps->rebuild();
        return;
    }
    // Another tab, a page without a list or changed settings end the old list; deleting a null
    // pointer on the first call does nothing.
    delete m_topApps;
    m_topApps = nullptr;
    m_topAppsStale = false;
    m_topAppsTab = tab;
    if (!metric)
        return;
    // titles.at throws for a metric that has no entry, so each metric that can reach it needs one.
    static const std::map<Metric, QString> titles { { Metric::cpu, QStringLiteral("Top Apps") },
        { Metric::memory, QStringLiteral("Top Apps") }, { Metric::disk, QStringLiteral("Top Apps by Disk") },
        { Metric::network, QStringLiteral("Top Apps by Network") }, { Metric::gpu, QStringLiteral("Top Apps") },
        { Metric::battery, QStringLiteral("Top Apps by Power") } };
    // A pane without a metric counts as the overview and gets three apps under its own heading; a
    // metric's page lists up to five.
    const bool overview = !paneMetric(tab);
    m_topApps = new PanelTopApps(m_model, m_preferences,
        overview ? QStringLiteral("Busiest Right Now") : titles.at(*metric), *metric, overview ? 3 : 5, this);
    if (*metric == Metric::network && !overview)
        m_topApps->setToolTip(QString::fromUtf8(LoopbackNote.data(), qsizetype(LoopbackNote.size())));
    // Counts on the page standing at index 0.
    m_pageHolder->insertWidget(1, m_topApps);
}

QWidget* MenuBarPanel::buildOverview()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    const auto& issues = m_model.healthIssues();
    // Just the first issue is looked at: a list that begins with a good one shows no banner.
    const bool showsBanner = !issues.empty() && issues.front().level != HealthLevel::good;
    // The fold lasts while the banner stays; one that comes back starts folded.
    if (!showsBanner)
        m_bannerUnfolded = false;
    if (showsBanner) {
        auto* banner = new StatusBanner(true, page);
        banner->setIssues(issues);
        // The page is built anew with each sample: the banner keeps the fold it was left in,
        // and the panel grows or shrinks with it.
        banner->setShowsMore(m_bannerUnfolded, false);
        // The state is noted in the panel because the banner dies with its page. The resize waits
        // a turn, so that the banner's new height has reached the layouts by then.
        connect(banner, &StatusBanner::showsMoreToggled, this, [this](bool unfolded) {
            m_bannerUnfolded = unfolded;
            QTimer::singleShot(0, this, [this] {
                if (isWindow())
                    adjustSize();
            });
        });
        connect(banner, &StatusBanner::actionRequested, this, [this](const HealthStatus::Action& action) {
            AppModel& model = m_model;
            using Kind = HealthStatus::Action::Kind;
            // Showing a pane stays within the panel; the other actions close it and go on in the
            // main window.
            if (action.kind == Kind::show) {
                model.setPanelTab(action.pane);
                return;
            }
            closeMenuBarPanel();
            if (action.kind == Kind::quit) {
                // The app is looked for in the present snapshot: if it has quit since the banner
                // was made, no request is set, though the main window still opens.
                for (const AppUsage& app : model.snapshot().apps)
                    if (app.id() == action.appID)
                        model.setQuitRequest(QuitRequest::app(app));
            } else if (action.kind == Kind::inspect) {
                model.setSelectedTab(Pane::cpu);
                model.setInspectedAppID(action.appID);
            } else {
                model.setSelectedTab(Pane::projects);
            }
            if (model.openMainWindow)
                model.openMainWindow();
        });
        layout->addWidget(banner);
    }

    // The tiles set in the preferences, cut down to panes that have a tab at present.
    const auto tiles = offeredTiles(m_preferences.panelTiles(), panelTabs(m_model.dockerInstalled()));
    if (!tiles.empty()) {
        auto* grid = new QGridLayout;
        grid->setSpacing(8);
        // Equal stretch makes both columns the same width whatever their tiles hold.
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
        // The series reach the tiles through a callback, so just those a tile asks for are copied,
        // with at most 40 of their newest values.
        PanelTileInputs inputs { m_model.snapshot(), m_preferences, m_model.audioApps().size(),
            [this](LiveKey key) { return newestValues(m_model.series(key), 40); }, m_model.hasData(), {}, {} };
        // The battery figures are filled in just where there is a battery; elsewhere these inputs
        // keep their empty values.
        if (m_model.snapshot().battery.present) {
            BatteryHistory::shared().refresh(); // in the background, at most every five minutes
            inputs.livePower = m_model.series(LiveKey::power);
            inputs.usualBattery = BatteryHistory::shared().usual();
        }
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            // Tiles fill the grid row by row: index 3 goes to row 1, column 1. One without content
            // leaves its cell empty, and those after it keep their places.
            if (auto content = panelTileContent(tiles[i], inputs))
                grid->addWidget(new PanelTile(m_model, std::move(*content), page), int(i / 2), int(i % 2));
        }
        layout->addLayout(grid);
    }
    return page;
}

// Builds one card with the metric's headline and rows, then appends the sections registered for
// it, first inside the card and then below it. Values are read once: the page is made anew for the
// next sample instead of being updated.
QWidget* MenuBarPanel::buildMetric(Metric metric)
{
    const Snapshot& s = m_model.snapshot();
    const bool bits = m_preferences.networkUnit() == NetworkUnit::bits;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* card = new PanelCard(11, page);
    layout->addWidget(card);
    const QColor secondary = Palette::secondaryText().resolve(this);

    // The figure line and caption with a small live chart at the right.
    auto figureBlock = [&](const QString& value, const QString& unit, const QString& caption, Chip* chip, LiveKey key,
                           const DynamicColor& color, std::optional<double> maximum,
                           std::optional<std::pair<std::vector<std::pair<double, DynamicColor>>, DynamicColor>> gauge) {
        // The words take the stretch, which pushes the fixed chart to the right edge however short
        // the caption is.
        auto* top = new QHBoxLayout;
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        auto* figure = new QHBoxLayout;
        figure->setSpacing(4);
        figure->addWidget(text(value, 26, QFont::DemiBold, Palette::primaryText(this), card), 0, Qt::AlignBaseline);
        figure->addWidget(text(unit, 12, QFont::Medium, secondary, card), 0, Qt::AlignBaseline);
        figure->addStretch(1);
        words->addLayout(figure);
        auto* captionRow = new QHBoxLayout;
        captionRow->setSpacing(5);
        auto* captionLabel = text(caption, 10.5, QFont::Normal, secondary, card);
        captionRow->addWidget(captionLabel);
        // The chip is null for metrics without a state to show.
        if (chip)
            captionRow->addWidget(chip);
        captionRow->addStretch(1);
        words->addLayout(captionRow);
        top->addLayout(words, 1);
        auto* line = new Sparkline(color, maximum, card);
        line->setValues(newestValues(m_model.series(key), 40));
        line->setFixedSize(90, 34);
        top->addWidget(line, 0, Qt::AlignTop);
        card->layout->addLayout(top);
        // Without a gauge, as for the network, the card goes straight on to what follows.
        if (gauge)
            card->layout->addWidget(new FillGauge(gauge->first, gauge->second, 6, card));
    };

    switch (metric) {
    case Metric::cpu: {
        // The two shares are measured apart and can add up to more than 1: 0.62 and 0.41 show as
        // 100 %, not 103 %. The rows below are held at 0 from below just in the same way, each for
        // itself.
        const double busy = std::clamp(s.cpu.user + s.cpu.system, 0.0, 1.0);
        figureBlock(qs(fixedText(busy * 100, 0)), QStringLiteral("%"), qs(s.cpu.chip), nullptr, LiveKey::cpu,
            Palette::cpu(), 1.0, std::pair { cpuGaugeParts(s.cpu.user, s.cpu.system), Palette::cpu().withOpacity(0.14) });
        card->layout->addWidget(divider(card));
        card->layout->addWidget(new StatRow(QStringLiteral("User"), qs(fixedText(std::max(s.cpu.user, 0.0) * 100, 0) + "%"), std::nullopt, card));
        card->layout->addWidget(new StatRow(QStringLiteral("System"), qs(fixedText(std::max(s.cpu.system, 0.0) * 100, 0) + "%"), std::nullopt, card));
        card->layout->addWidget(new StatRow(QStringLiteral("Load Average"), qs(fixedText(s.cpu.load1, 2)), std::nullopt, card));
        break;
    }
    case Metric::memory: {
        const auto& m = s.memory;
        // The same three parts make up the bar below, so figure and bar agree.
        const NumberAndUnit used = formatBytes(double(m.app) + double(m.wired) + double(m.compressed), false);
        const NumberAndUnit total = formatBytes(double(m.total), false);
        Chip* chip = nullptr;
        switch (m.pressure) {
        case MemoryPressure::normal: chip = new Chip(QStringLiteral("Normal"), Palette::battery(), std::nullopt, card); break;
        case MemoryPressure::warning: chip = new Chip(QStringLiteral("Elevated"), Palette::disk(), std::nullopt, card); break;
        case MemoryPressure::critical: chip = new Chip(QStringLiteral("Critical"), Palette::hot(), std::nullopt, card); break;
        }
        // Keeps a total of 0 from dividing by zero. Of 16 GB with 6 for apps, 2 wired and 2
        // compressed, the parts are 0.375, 0.125 and 0.125, and the remaining 0.375 shows the
        // track in the colour of free memory.
        const double d = std::max(double(m.total), 1.0);
        figureBlock(qs(used.number), qs(used.unit), qs("of " + total.number + " " + total.unit), chip, LiveKey::memory,
            Palette::memory(), double(m.total),
            std::pair { std::vector<std::pair<double, DynamicColor>> { { double(m.app) / d, Palette::memoryApp() },
                            { double(m.wired) / d, Palette::memoryWired() },
                            { double(m.compressed) / d, Palette::memoryCompressed() } },
                Palette::memoryFree() });
        card->layout->addWidget(divider(card));
        auto bytes = [](uint64_t value) {
            const NumberAndUnit t = formatBytes(double(value), false);
            return qs(t.number + " " + t.unit);
        };
        card->layout->addWidget(new StatRow(QStringLiteral("App"), bytes(m.app), Palette::memoryApp(), card));
        card->layout->addWidget(new StatRow(QStringLiteral("Wired"), bytes(m.wired), Palette::memoryWired(), card));
        card->layout->addWidget(new StatRow(QStringLiteral("Compressed"), bytes(m.compressed), Palette::memoryCompressed(), card));
        card->layout->addWidget(new StatRow(QStringLiteral("Swap Used"), bytes(m.swapUsed), std::nullopt, card));
        break;
    }
    case Metric::disk: {
        // Without a root volume the figure reads as zero bytes free, and the bar with its caption
        // is left out.
        const auto root = s.disk.rootVolume();
        const NumberAndUnit free = formatBytes(root ? double(root->available) : 0.0, true);
        auto* figure = new QHBoxLayout;
        figure->setSpacing(4);
        figure->addWidget(text(qs(free.number), 26, QFont::DemiBold, Palette::primaryText(this), card), 0, Qt::AlignBaseline);
        figure->addWidget(text(qs(free.unit + " free"), 12, QFont::Medium, secondary, card), 0, Qt::AlignBaseline);
        figure->addStretch(1);
        card->layout->addLayout(figure);
        if (root) {
            // Used is what is not available, held at 0 should available exceed the total. With 20
            // of 500 GB available the fraction is 0.96, above 0.95, so the bar turns hot; at
            // exactly 0.95 it keeps the disk's colour.
            const double used = std::max(double(root->total) - double(root->available), 0.0);
            const double fraction = root->total >= 1 ? used / double(root->total) : 0;
            const DynamicColor color = fraction > 0.95 ? Palette::hot() : Palette::disk();
            card->layout->addWidget(new FillGauge(std::vector<std::pair<double, DynamicColor>> { { fraction, color } }, color.withOpacity(0.15), 6, card));
            card->layout->addWidget(text(qs(bytesText(used, true) + " used of " + bytesText(double(root->total), true)
                                             + " \u00b7 " + fractionPercentText(fraction) + " full"),
                10.5, QFont::Normal, secondary, card));
        }
        card->layout->addWidget(divider(card));
        // Disk rates pass false for bits: the network's unit setting does not apply to them.
        auto rate = [](double value) {
            const NumberAndUnit t = formatRate(value, false);
            return qs(t.number + " " + t.unit);
        };
        card->layout->addWidget(new StatRow(QStringLiteral("Reading"), rate(s.disk.readRate), std::nullopt, card));
        card->layout->addWidget(new StatRow(QStringLiteral("Writing"), rate(s.disk.writeRate), std::nullopt, card));
        break;
    }
    case Metric::network: {
        // The setting for bits governs the two rates; the total of today below stays in bytes.
        const NumberAndUnit down = formatRate(s.network.inRate, bits);
        const NumberAndUnit up = formatRate(s.network.outRate, bits);
        // The chart draws incoming traffic alone, matching the large figure; outgoing traffic has
        // just the caption.
        figureBlock(qs("\u2193 " + down.number), qs(down.unit), qs("\u2191 " + up.number + " " + up.unit), nullptr,
            LiveKey::netIn, Palette::network(), std::nullopt, std::nullopt);
        card->layout->addWidget(divider(card));
        card->layout->addWidget(new StatRow(QStringLiteral("Today"), qs(bytesText(m_model.historyFigures().networkToday, true)), std::nullopt, card));
        card->layout->addWidget(new StatRow(QStringLiteral("Interface"), qs(s.network.interfaceName), std::nullopt, card));
        break;
    }
    case Metric::gpu: {
        const auto use = s.gpu.utilization;
        std::optional<std::pair<std::vector<std::pair<double, DynamicColor>>, DynamicColor>> gauge;
        // Without a reading the page shows a dash and no bar, which keeps it apart from a GPU
        // idling at 0 %. From 0.9 up the bar turns hot.
        if (use)
            gauge = std::pair { std::vector<std::pair<double, DynamicColor>> { { *use, *use >= 0.9 ? Palette::hot() : Palette::gpu() } },
                Palette::gpu().withOpacity(0.14) };
        figureBlock(use ? qs(fixedText(std::max(*use, 0.0) * 100, 0)) : QStringLiteral("\u2014"), QStringLiteral("%"),
            qs(s.gpu.name), nullptr, LiveKey::gpu, Palette::gpu(), 1.0, gauge);
        card->layout->addWidget(divider(card));
        QString memory = QStringLiteral("\u2014");
        if (s.gpu.memoryInUse) {
            const NumberAndUnit t = formatBytes(double(*s.gpu.memoryInUse), false);
            memory = qs(t.number + " " + t.unit);
        }
        card->layout->addWidget(new StatRow(QStringLiteral("GPU Memory in Use"), memory, std::nullopt, card));
        // The row and its gauge appear together or not at all, depending on whether there is a
        // reading.
        if (const auto t = s.sensors.gpuTemperature) {
            card->layout->addWidget(new StatRow(QStringLiteral("Temperature"),
                qs(temperatureText(m_preferences.temperatureUnit(), false, *t)), std::nullopt, card));
            card->layout->addWidget(new TemperatureGauge(*t, 3, card));
        }
        break;
    }
    case Metric::battery: {
        // The plain power figure stands in where there is no battery or no registered section to
        // fill the card; otherwise those sections provide all of its content.
        if (!s.battery.present || panelMetricSections(metric, PanelSectionPlace::insideCard).empty()) {
            const auto watts = desktopPowerNow(s).whole;
            figureBlock(watts ? qs(fixedText(*watts, 1)) : QStringLiteral("\u2014"), QStringLiteral("W"), QStringLiteral("Using now"), nullptr,
                LiveKey::power, Palette::battery(), std::nullopt, std::nullopt);
        }
        break;
    }
    }
    for (const PanelViewFactory* section : panelMetricSections(metric, PanelSectionPlace::insideCard)) {
        // The sections inside the card need a battery; those after the card are asked in any case.
        if (metric == Metric::battery && !s.battery.present)
            continue;
        // A section can return null when it has nothing to show.
        if (QWidget* part = (*section)(m_model, m_preferences))
            card->layout->addWidget(part);
    }
    for (const PanelViewFactory* section : panelMetricSections(metric, PanelSectionPlace::afterCard))
        if (QWidget* part = (*section)(m_model, m_preferences))
            layout->addWidget(part);

    return page;
}

void MenuBarPanel::openAt(QPoint anchor)
{
    // A hidden panel does not follow the model, so the page is brought up to date before anything
    // is measured or shown.
    rebuildPage();
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(anchor);
    // screenAt returns null for a point outside all screens, and even the primary screen can be
    // missing; the panel is then shown without being placed.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen && !m_wayland) {
        // The same test as in panelPlacement, kept so that resizeEvent knows which edge to hold
        // later on.
        m_opensBelow = anchor.y() < screen->geometry().center().y();
        // Guards setGeometry: on a panel already in view the resize it causes would otherwise be
        // anchored to the old place and move the panel again.
        m_placing = true;
        m_placed = panelPlacement(anchor, sizeHint().expandedTo(size()), screen->availableGeometry(), screen->geometry());
        setGeometry(m_placed);
        m_placing = false;
    }
    show();
    raise();
    activateWindow();
}

void MenuBarPanel::closePanel()
{
    hide();
    // hideEvent tells the model too, but just for a window; this call also covers an embedded
    // panel and one that was hidden already.
    m_model.setPanelVisible(false);
}

void MenuBarPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // An embedded panel leaves the model's record of the open panel alone.
    if (isWindow())
        m_model.setPanelVisible(true);
}

void MenuBarPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (isWindow())
        m_model.setPanelVisible(false);
}

void MenuBarPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A window grows from its top-left corner: a wider page (the servers tab) would run off
    // the right edge of the screen the panel was anchored to.
    if (m_placing || m_wayland || !isWindow() || !isVisible() || !event->oldSize().isValid())
        return;
    QScreen* screen = this->screen();
    if (!screen)
        return;
    // By now the widget has its new size, so the rectangle before comes from m_placed, or from the
    // position and old size if the panel was never placed. As each step of a glide starts from the
    // last result, the right edge holds: 320, 350, 380 wide give x 1600, 1570, 1540.
    const QRect current = m_placed.isValid() ? m_placed : QRect(pos(), event->oldSize());
    m_placed = panelResized(current, event->size(), m_opensBelow, screen->availableGeometry());
    if (m_placed.topLeft() != pos())
        move(m_placed.topLeft());
}

// Keeps Qt from moving the focus with Tab; the panel's keys are handled in event() and lead to
// moveKeyboard.
bool MenuBarPanel::focusNextPrevChild(bool) { return false; }

void MenuBarPanel::moveKeyboard(bool down)
{
    const std::vector<QWidget*> stops = keyboardStops(this, this);
    if (stops.empty())
        return;
    const auto current = std::find_if(stops.begin(), stops.end(), [](const QWidget* stop) { return stop->hasFocus(); });
    const long count = long(stops.size());
    // With nothing focused, down starts at the first stop and up at the last. The ends are joined:
    // of 4 stops, down from 3 gives (4 + 4) % 4 = 0, and up from 0 gives (-1 + 4) % 4 = 3.
    long at = current == stops.end() ? (down ? 0 : count - 1) : long(current - stops.begin()) + (down ? 1 : -1);
    at = (at + count) % count;
    QWidget* next = stops[std::size_t(at)];
    // Walks up through all parents, so a row inside nested scroll areas is brought into view in
    // each of them.
    for (QWidget* parent = next->parentWidget(); parent && parent != this; parent = parent->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(parent))
            area->ensureWidgetVisible(next);
    next->setFocus(down ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Null, as when nothing has the focus, counts as no.
bool MenuBarPanel::takesArrows(const QWidget* widget)
{
    return widget
        && (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSlider*>(widget)
            || qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QComboBox*>(widget)
            || qobject_cast<const QAbstractItemView*>(widget) || qobject_cast<const QTextEdit*>(widget)
            || qobject_cast<const QPlainTextEdit*>(widget));
}

bool MenuBarPanel::event(QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        PanelKeyAction action = panelKeyAction(
            key->key(), key->modifiers(), key->text(), m_model.panelTab(), panelTabs(m_model.dockerInstalled()));
        // A text field, slider or list with the keyboard keeps its arrow keys.
        const bool arrowKey = key->key() == Qt::Key_Left || key->key() == Qt::Key_Right || key->key() == Qt::Key_Up
            || key->key() == Qt::Key_Down;
        if (arrowKey && takesArrows(QApplication::focusWidget()))
            action = {};
        if (action.kind != PanelKeyAction::Kind::pass) {
            // Qt sends ShortcutOverride ahead of the key press. Accepting it keeps a shortcut from
            // taking the key, which then arrives as a KeyPress; the action is carried out there,
            // so it happens once.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            // A page that implements PanelLivePage is asked first and can use the key for itself;
            // when it declines, the panel closes. The cast gives null for other pages and when
            // there is none.
            auto* live = dynamic_cast<PanelLivePage*>(m_page);
            if (action.kind == PanelKeyAction::Kind::close && live && live->handleEscape())
                return true;
            if (action.kind == PanelKeyAction::Kind::close) {
                closeMenuBarPanel();
            } else if (action.kind == PanelKeyAction::Kind::select) {
                m_model.setPanelTab(action.pane);
            } else {
                moveKeyboard(action.kind == PanelKeyAction::Kind::focusNext);
            }
            return true;
        }
    }
    // Stands in for the outside click that closes a popup on other platforms.
    if (event->type() == QEvent::WindowDeactivate && m_wayland && isVisible())
        closePanel();
    return QWidget::event(event);
}

void MenuBarPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Palette::track().resolve(this), 1));
    painter.setBrush(Palette::windowBackground().resolve(this));
    // The pen is 1 px wide and centred on its path, so half a pixel of inset puts the border fully
    // inside the panel.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // An embedded panel may round its corners without a compositor, since its parent is painted
    // behind them.
    if (m_square && isWindow())
        painter.drawRect(frame);
    else
        painter.drawRoundedRect(frame, 12, 12);
}

// ---- The shell's hook ----

namespace {

// The panel is made when it first opens: many runs never open it (a session without a
// status area, a window opened on a folder), and its pages hold a good deal of widgets.
class PanelHost : public MenuBarPanelHost {
public:
    PanelHost(AppModel& model, Preferences& preferences)
        : m_model(model)
        , m_preferences(preferences)
    {
    }
    // False both before the panel is first made and while it is hidden.
    bool isPanelOpen() const override { return m_panel && m_panel->isVisible(); }
    void openPanel(QPoint anchor) override
    {
        if (!m_panel)
            m_panel = std::make_unique<MenuBarPanel>(m_model, m_preferences);
        m_panel->openAt(anchor);
    }
    void closePanel() override
    {
        if (m_panel)
            m_panel->closePanel();
    }

private:
    // Held by reference for a panel that may be made much later, so both have to outlive the host.
    AppModel& m_model;
    Preferences& m_preferences;
    // Has no parent widget, so the host alone owns it; closing just hides it, and the next opening
    // uses it again.
    std::unique_ptr<MenuBarPanel> m_panel;
};

} // namespace

std::unique_ptr<MenuBarPanelHost> createMenuBarPanel(AppModel& model, Preferences& preferences)
{
    return std::make_unique<PanelHost>(model, preferences);
}

// Does nothing while no panel exists. The panel is hidden, not deleted, so its own button handlers
// can call this and carry on.
void closeMenuBarPanel()
{
    if (MenuBarPanel* panel = MenuBarPanel::current())
        panel->closePanel();
}

} // namespace tarnel
