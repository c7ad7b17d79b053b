/*
 * Draws the overview's cards: one figure card for each metric in the user's order, and below them
 * two or three columns holding three donut cards with legends. OverviewCards::refresh drives it
 * all: it reads the preferences and the model, hands the metric cards new content, tells the donut
 * cards to read the model again, and places everything in its grids. Each card compares what it is
 * given with what it shows and keeps its widgets while their number and kind still fit, so an
 * ordinary sample changes texts and drawings without a new layout. Control goes back through the
 * model: a click on an interactive metric card sets the selected tab, and the main window's view
 * answers by changing the pane.
 */
#include "app/AppModel.h"
#include "ui/main/OverviewCards.h"

#include "model/Format.h"
#include "model/PowerNow.h"
#include "model/Preferences.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/BigFigure.h"
#include "ui/kit/Card.h"
#include "ui/kit/CardHeader.h"
#include "ui/kit/Chip.h"
#include "ui/kit/Donut.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/MiniBars.h"
#include "ui/kit/Palette.h"
#include "ui/kit/StatColumn.h"
#include "ui/kit/TextScale.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tarnel {

double scaledPoints(double points)
{
    return TextScale::shared().scaled(points);
}

// The layout installs itself on the widget, which must not have one yet: Qt refuses a second
// layout on the same widget.
QVBoxLayout* plainColumn(QWidget* widget, int spacing)
{
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

namespace {

double scaled(double points)
{
    return scaledPoints(points);
}

QVBoxLayout* column(QWidget* widget, int spacing)
{
    return plainColumn(widget, spacing);
}

// Empties a layout of its widgets at once, not through deleteLater, so it must not run from an
// event handler of one of those widgets. takeAt hands the item to the caller, hence the second
// delete. Pointers kept to the widgets dangle afterwards, and callers reset or stop using them.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
}

// The donut and its legend side by side, as both donut cards draw them.
// The donut beside its legend; where the card is too narrow for the legend's names beside it,
// the legend goes below the donut.
class DonutRow : public QWidget {
public:
    // `legend` is an output: it receives the column inside the legend's box, which the card then
    // fills with rows and clears by itself. The donut's side is scaled here once, and besideWidth
    // measures from it.
    DonutRow(Donut* donut, QVBoxLayout*& legend)
        : m_donut(donut)
    {
        m_layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(14);
        const int side = static_cast<int>(std::lround(scaled(80)));
        donut->setFixedSize(side, side);
        m_layout->addWidget(donut, 0, Qt::AlignVCenter);
        auto* legendBox = new QWidget;
        legend = column(legendBox, 5);
        m_layout->addWidget(legendBox, 1, Qt::AlignVCenter);
    }

    // Below this width the names beside the donut would be squeezed away.
    int besideWidth() const { return m_donut->width() + m_layout->spacing() + static_cast<int>(std::lround(scaled(150))); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        // If the text scale leaves points as they are, the limit is 80 for the donut, 14 for the
        // gap and 150 for the names: at 244 the legend stands beside the donut, at 243 it goes
        // below.
        const bool beside = width() >= besideWidth();
        const auto direction = beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Most resizes stay on one side of the limit; leaving here spares the layout a needless
        // pass.
        if (m_layout->direction() == direction)
            return;
        m_layout->setDirection(direction);
        // The donut is centred across the direction of the layout, so its alignment has to turn
        // with it.
        m_layout->setAlignment(m_donut, beside ? Qt::AlignVCenter : Qt::AlignHCenter);
    }

private:
    Donut* m_donut;
    QBoxLayout* m_layout;
};

QWidget* donutRow(Donut* donut, QVBoxLayout*& legend)
{
    return new DonutRow(donut, legend);
}

// The equal stretches above and below hold the two texts together in the middle of the ring.
// `inset` narrows them from both sides, to keep longer texts off the ring.
QWidget* donutCenter(KitLabel* big, KitLabel* note, int inset)
{
    auto* center = new QWidget;
    auto* layout = column(center, 0);
    layout->setContentsMargins(inset, 0, inset, 0);
    layout->addStretch(1);
    big->setAlignment(Qt::AlignCenter);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(big);
    layout->addWidget(note);
    layout->addStretch(1);
    return center;
}

// The donut places its centre view over the ring; keep it filling the donut.
class CenterFit : public QObject {
public:
    // The donut is this object's parent and deletes it, so callers make it with a bare `new` and
    // keep no pointer.
    CenterFit(Donut* donut, QWidget* center)
        : QObject(donut), m_center(center)
    {
        donut->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Show is handled as well as Resize, so the centre also fits a donut that comes on screen
        // without a new size. The cast holds because the filter is installed on the donut alone.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            m_center->setGeometry(static_cast<QWidget*>(watched)->rect());
        // The event is only observed; returning true would keep it from the donut itself.
        return false;
    }

private:
    QWidget* m_center;
};

} // namespace


// ---- MetricCard ----

MetricCard::MetricCard(AppModel& model, MetricCardContent content, QWidget* parent)
    : QWidget(parent), m_model(model), m_content(std::move(content))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* inner = new QWidget;
    // rebuild empties and refills this inner column; the Card around it is made once, here.
    m_layout = column(inner, 10);
    auto* outer = column(this, 0);
    outer->addWidget(new Card(14, metricPane(m_content.metric), inner));
    rebuild();
}

// Takes new content in one of three ways: equal content does nothing, content of the same shape
// goes into the existing widgets, and other content rebuilds the column. A badge whose text
// changes keeps its chip, for example, while a badge that appears or goes away causes a rebuild.
void MetricCard::setContent(MetricCardContent content)
{
    if (content == m_content)
        return;
    // The shape is what rebuild turns into widgets: which optional parts exist and how many stats
    // there are. Title, interactivity and badge symbol belong to it too, because the update below
    // passes none of them on. A new field that the update does not pass on has to be compared
    // here.
    const bool sameShape = content.metric == m_content.metric && content.title == m_content.title
        && content.interactive == m_content.interactive && content.stats.size() == m_content.stats.size()
        && content.gauge.has_value() == m_content.gauge.has_value()
        && content.gaugeNote.has_value() == m_content.gaugeNote.has_value()
        && content.badge.has_value() == m_content.badge.has_value()
        && (!content.badge || content.badge->symbol == m_content.badge->symbol);
    // Starting from sameShape matters twice: it covers the title, which the spoken label contains,
    // and it proves both stats lists equally long, without which std::equal could read past the
    // end of the old one.
    const bool sameLabel = sameShape && content.caption == m_content.caption && content.value == m_content.value
        && content.unit == m_content.unit
        && std::equal(content.stats.begin(), content.stats.end(), m_content.stats.begin(),
            [](const CardStat& a, const CardStat& b) { return a.label == b.label && a.value == b.value; });
    // Both comparisons need the old content, so the move comes after them. From here on the new
    // values are in m_content, and `content` must not be read.
    m_content = std::move(content);
    if (!sameShape) {
        // rebuild reads m_content and sets the spoken label itself, so nothing is left to do after
        // it.
        rebuild();
        return;
    }
    // Same shape: only the figures change, so the widgets stay and take the new values.
    m_caption->setText(m_content.caption);
    m_figure->setFigure(m_content.value, m_content.unit);
    if (m_badge && m_content.badge) {
        // A badge's colour goes with its text: both follow, the chip stays.
        m_badge->setText(m_content.badge->text);
        m_badge->setColor(m_content.badge->color);
    }
    if (m_gauge && m_content.gauge) {
        std::vector<FillGauge::Part> parts;
        for (const auto& [fraction, color] : *m_content.gauge)
            parts.push_back({ fraction, color });
        m_gauge->setParts(std::move(parts));
    }
    if (m_note && m_content.gaugeNote)
        m_note->setText(*m_content.gaugeNote);
    // rebuild makes one column for each stat and a changed count never gets this far, so both
    // lists have the same length.
    for (std::size_t i = 0; i < m_stats.size(); ++i)
        m_stats[i]->setContent(m_content.stats[i]);
    m_bars->setMaxValue(m_content.maxValue);
    m_bars->setValues(m_content.bars);
    // The spoken label is made of the texts alone: a sample that moved only the bars or the gauge
    // leaves it as it was.
    if (!sameLabel)
        if (const QString label = accessibleLabel(); label != accessibleName())
            setAccessibleName(label);
}

// Makes the card's widgets anew from m_content, for the constructor and for a change of shape. The
// interior is deleted first, so any widget pointer taken before the call is dead after it.
void MetricCard::rebuild()
{
    clearLayout(m_layout);
    // The optional parts may not be made again below, and setContent tests these pointers before
    // using them: a stale one would point at a deleted widget.
    m_badge = nullptr;
    m_gauge = nullptr;
    m_note = nullptr;
    m_gaugeRow = nullptr;
    m_stats.clear();
    const DynamicColor& color = metricColor(m_content.metric);
    // A card without a title of its own goes by its metric's name, here and in the spoken label.
    m_header = new CardHeader(m_content.title.value_or(metricName(m_content.metric)), metricSymbol(m_content.metric),
        color, m_content.interactive);
    m_layout->addWidget(m_header);

    auto* figureBlock = new QWidget;
    auto* figureLayout = column(figureBlock, 2);
    m_caption = new KitLabel(m_content.caption, 11, QFont::Normal, Palette::secondaryText());
    m_caption->setElided(true);
    figureLayout->addWidget(m_caption);
    auto* figureRow = new QWidget;
    m_figureRow = new QHBoxLayout(figureRow);
    m_figureRow->setContentsMargins(0, 0, 0, 0);
    m_figure = new BigFigure(m_content.value, m_content.unit, 32);
    m_figure->setBackdrop(Palette::cardBackground());
    m_figureRow->addWidget(m_figure, 0, Qt::AlignVCenter);
    // The stretch keeps the figure at the leading edge and pushes a badge to the trailing one.
    m_figureRow->addStretch(1);
    if (m_content.badge) {
        m_badge = new Chip(m_content.badge->text, m_content.badge->color, m_content.badge->symbol);
        m_figureRow->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    figureLayout->addWidget(figureRow);
    if (m_content.gauge) {
        m_gaugeRow = new QWidget;
        auto* gaugeLayout = new QHBoxLayout(m_gaugeRow);
        gaugeLayout->setContentsMargins(0, 4, 0, 0);
        gaugeLayout->setSpacing(8);
        m_gauge = new FillGauge(*m_content.gauge, color.withOpacity(0.13), scaled(6));
        m_gauge->setBackdrop(Palette::cardBackground());
        gaugeLayout->addWidget(m_gauge, 1, Qt::AlignVCenter);
        // The note lives in the gauge's row, so a note that comes without a gauge is not shown.
        if (m_content.gaugeNote) {
            m_note = new KitLabel(*m_content.gaugeNote, 10.5, QFont::Normal, Palette::secondaryText());
            // The note keeps the width of its text and the gauge, with the stretch, takes the rest
            // of the row.
            m_note->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            gaugeLayout->addWidget(m_note, 0, Qt::AlignVCenter);
        }
        figureLayout->addWidget(m_gaugeRow);
    }
    m_layout->addWidget(figureBlock);

    auto* statsBox = new QWidget;
    m_statsRow = new QHBoxLayout(statsBox);
    m_statsRow->setContentsMargins(0, 0, 0, 0);
    m_statsRow->setSpacing(8);
    for (const CardStat& stat : m_content.stats) {
        auto* columnWidget = new StatColumn(stat);
        columnWidget->setBackdrop(Palette::cardBackground());
        m_stats.push_back(columnWidget);
        // Equal stretch factors share the row among the stats.
        m_statsRow->addWidget(columnWidget, 1);
    }
    m_layout->addWidget(statsBox);

    m_bars = new MiniBars(color, 44, m_content.maxValue);
    m_bars->setBackdrop(Palette::cardBackground());
    m_bars->setFixedHeight(static_cast<int>(std::lround(scaled(38))));
    m_bars->setValues(m_content.bars);
    m_layout->addWidget(m_bars);

    setCursor(m_content.interactive ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(accessibleLabel());
    setAccessibleDescription(accessibleHint());
}

// Joins the texts in reading order. Title "Battery", caption "Charge", value "80", unit "%" and
// one stat "Health" with "91%" give "Battery: Charge 80 %. Health 91%"; further stats follow after
// commas. Whatever is added here also has to be compared in setContent's sameLabel, or the spoken
// label goes stale.
QString MetricCard::accessibleLabel() const
{
    QString label = m_content.title.value_or(metricName(m_content.metric)) + QStringLiteral(": ") + m_content.caption
        + QStringLiteral(" ") + m_content.value + QStringLiteral(" ") + m_content.unit + QStringLiteral(". ");
    QStringList stats;
    for (const CardStat& stat : m_content.stats)
        stats << stat.label + QStringLiteral(" ") + stat.value;
    return label + stats.join(QStringLiteral(", "));
}

// Names the metric even when the card has its own title, since the metric decides which pane
// opens.
QString MetricCard::accessibleHint() const
{
    return m_content.interactive ? QStringLiteral("Opens the ") + metricName(m_content.metric) + QStringLiteral(" tab")
                                 : QString();
}

void MetricCard::mousePressEvent(QMouseEvent* event)
{
    // Taken, so that the release comes here and opens the pane.
    if (event->button() == Qt::LeftButton && m_content.interactive)
        event->accept();
    else
        QWidget::mousePressEvent(event);
}

void MetricCard::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt sends the release to the widget that took the press, even from outside it. The test of
    // the rectangle therefore lets the user drag off the card and let go without opening the pane.
    if (event->button() == Qt::LeftButton && m_content.interactive && rect().contains(event->position().toPoint()))
        m_model.setSelectedTab(metricPane(m_content.metric));
    // The card still exists here although the tab has changed: the main view hides the old pane
    // and deletes it later, after this event.
    QWidget::mouseReleaseEvent(event);
}

// ---- LegendRow ----

LegendRow::LegendRow(DynamicColor dot, std::optional<AppIdentity> icon, QString label, QString value, QWidget* parent)
    : QWidget(parent), m_dot(dot)
{
    // A row sits on its card: a new figure in it repaints the row, not the card beneath.
    m_backdrop.set(*this, Palette::cardBackground());
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(13, 0, 0, 0); // the 7-point dot and the 6-point gap
    layout->setSpacing(6);
    if (icon) {
        m_icon = new AppIconView(icon->bundlePath, icon->kind, 14);
        layout->addWidget(m_icon);
    }
    // A long name is shortened while the figure beside it keeps its room: the label has the
    // stretch.
    m_label = new KitLabel(std::move(label), 11);
    m_label->setElided(true);
    layout->addWidget(m_label, 1);
    layout->addSpacing(4);
    m_value = new KitLabel(std::move(value), 11, QFont::Normal, Palette::secondaryText());
    layout->addWidget(m_value);
    // So are its texts: a new figure repaints the figure alone.
    m_label->setBackdrop(Palette::cardBackground());
    m_value->setBackdrop(Palette::cardBackground());
}

// Gives an existing row new content. An icon can change here but not appear or vanish, so a row
// may only be reused for content that agrees with it on having one.
void LegendRow::setContent(DynamicColor dot, const std::optional<AppIdentity>& icon, const QString& label,
    const QString& value)
{
    // The row itself paints just the backdrop and the dot; the child widgets take care of their
    // own changes.
    if (!(dot == m_dot)) {
        m_dot = dot;
        update();
    }
    if (m_icon && icon)
        m_icon->setApp(icon->bundlePath, icon->kind);
    m_label->setText(label);
    m_value->setText(value);
}

// The full texts, even where the row shows a name shortened.
QString LegendRow::label() const { return m_label->fullText(); }
QString LegendRow::value() const { return m_value->fullText(); }

void LegendRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_backdrop.fill(painter, *this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dot.resolve(this));
    // Centres the dot in the height: a row 20 high has it from 6.5 to 13.5. Its width ends 6
    // points short of the layout's left margin.
    painter.drawEllipse(QRectF(0, height() / 2.0 - 3.5, 7, 7));
}

// ---- MemoryByTypeCard ----

MemoryByTypeCard::MemoryByTypeCard(AppModel& model, QWidget* parent)
    : QWidget(parent), m_model(model)
{
    auto* inner = new QWidget;
    auto* layout = column(inner, 12);
    layout->addWidget(new CardHeader(QStringLiteral("Memory by Type"), "memorychip", Palette::memory(), false));
    m_center = new KitLabel(QString(), 15, QFont::DemiBold);
    auto* note = new KitLabel(QStringLiteral("in use"), 9.5, QFont::Normal, Palette::secondaryText());
    QWidget* center = donutCenter(m_center, note, 0);
    m_donut = new Donut({}, 12, center);
    m_donut->setBackdrop(Palette::cardBackground());
    new CenterFit(m_donut, center);
    // donutRow sets m_legend, which refresh reads and fills, so refresh has to come last.
    layout->addWidget(donutRow(m_donut, m_legend));
    column(this, 0)->addWidget(new Card(14, Pane::memory, inner));
    refresh();
}

void MemoryByTypeCard::refresh()
{
    const MemoryStats& memory = m_model.snapshot().memory;
    // The five fields that count as a change. A figure taken from another field would need that
    // field added here, or the card would skip its update.
    auto key = [](const MemoryStats& m) { return std::tie(m.total, m.app, m.wired, m.compressed, m.cached); };
    // m_filled lets the first call through even if the first reading equals what m_shown started
    // with.
    if (m_filled && key(memory) == key(m_shown))
        return;
    m_filled = true;
    m_shown = memory;
    const auto parts = overview::memoryParts(memory);
    std::vector<DonutSegment> segments;
    const auto shown = legend();
    // Same parts as before: the rows stay and take the new figures, so nothing is laid out again.
    const bool reuse = shown.size() == parts.size();
    // After clearing, the pointers in `shown` are dead; `reuse` is false then, and the loop does
    // not touch them.
    if (!reuse)
        clearLayout(m_legend);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& part = parts[i];
        segments.push_back({ part.name.toStdString(), static_cast<double>(part.bytes), part.color });
        const QString value = QString::fromStdString(bytesText(static_cast<double>(part.bytes), false));
        if (reuse)
            shown[i]->setContent(part.color, std::nullopt, part.name, value);
        else
            m_legend->addWidget(new LegendRow(part.color, std::nullopt, part.name, value));
    }
    // The figure in the ring asks for its repaint before the ring does: Qt then paints the ring and the
    // figure over it in one pass, where a ring asking first is painted whole and again under the figure.
    m_center->setText(QString::fromStdString(fixedText(overview::usedFraction(memory) * 100, 0)) + QStringLiteral("%"));
    m_donut->setSegments(std::move(segments));
}

QString MemoryByTypeCard::centerText() const { return m_center->fullText(); }

// The layout itself is the list of rows, in the order they were added, so there is no second list
// to keep in step.
std::vector<LegendRow*> MemoryByTypeCard::legend() const
{
    std::vector<LegendRow*> rows;
    for (int i = 0; i < m_legend->count(); ++i)
        if (auto* row = qobject_cast<LegendRow*>(m_legend->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

// ---- AppShareCard ----

AppShareCard::AppShareCard(AppModel& model, Metric metric, QString title, std::string symbol, QWidget* parent)
    : QWidget(parent), m_model(model), m_metric(metric)
{
    // One class serves both share cards: memory has its own colour, note and centre text, and any
    // other metric gets those of the battery.
    auto* inner = new QWidget;
    auto* layout = column(inner, 12);
    layout->addWidget(new CardHeader(std::move(title), std::move(symbol),
        metric == Metric::memory ? Palette::memory() : Palette::battery(), false));
    m_center = new KitLabel(QString(), 13.5, QFont::DemiBold);
    m_centerNote = new KitLabel(metric == Metric::memory ? QStringLiteral("apps") : QStringLiteral("all apps"), 9.5,
        QFont::Normal, Palette::secondaryText());
    QWidget* center = donutCenter(m_center, m_centerNote, 14);
    m_donut = new Donut({}, 12, center);
    m_donut->setBackdrop(Palette::cardBackground());
    new CenterFit(m_donut, center);
    layout->addWidget(donutRow(m_donut, m_legend));
    m_footnote = new KitLabel(QString(), 10.5, QFont::Normal, Palette::tertiaryText());
    m_footnote->setWordWrap(true);
    // Hidden is also how footnote() tells that there is no note.
    m_footnote->hide();
    layout->addWidget(m_footnote);
    column(this, 0)->addWidget(new Card(14, metricPane(metric), inner));
    refresh();
}

void AppShareCard::refresh()
{
    const Snapshot& snapshot = m_model.snapshot();
    auto share = overview::appShare(m_model.steadyApps(), m_metric, snapshot);
    // Power nobody measured reads as absent, never as apps drawing 0 mW.
    const bool absent = m_metric == Metric::battery && !appPowerMeasured(snapshot.apps);
    const QString dash = QStringLiteral("\u2014");
    // With zero values the ring claims no shares, while the legend still names the apps, each with
    // a dash.
    if (absent)
        for (auto& segment : share.segments)
            segment.value = 0;
    // What the legend shows, as app id and printed figure. Comparing the printed text means that a
    // change too small to alter it leaves the rows alone.
    std::vector<std::pair<std::string, QString>> rows;
    for (const AppUsage* app : share.top)
        rows.emplace_back(app->identity.id,
            absent ? dash : overview::shareFigureText(m_metric, overview::appFigure(*app, m_metric)));
    // The "other" row is added last even when there are no apps, so `rows` is never empty and the
    // uses of back() below hold.
    rows.emplace_back("other", absent ? dash : overview::shareFigureText(m_metric, share.other));
    const auto shown = legend();
    if (rows != m_shownRows && shown.size() == rows.size()) {
        // Same number of rows: the rows stay and take the new apps and figures.
        m_shownRows = rows;
        // segments[i] belongs to top[i], which gives the dot its colour. With an unchanged count
        // the last row was the iconless "Other" before and still is, so rows with and without
        // icons never trade places.
        for (std::size_t i = 0; i < share.top.size(); ++i)
            shown[i]->setContent(share.segments[i].color, share.top[i]->identity,
                QString::fromStdString(share.top[i]->identity.name), rows[i].second);
        shown.back()->setContent(Palette::memoryFree(), std::nullopt, QStringLiteral("Other"), rows.back().second);
    } else if (rows != m_shownRows || shown.empty()) {
        // Reached when the number of rows changes, as on the first fill: two top apps becoming
        // three turn three rows into four.
        m_shownRows = rows;
        clearLayout(m_legend);
        for (std::size_t i = 0; i < share.top.size(); ++i) {
            const AppUsage* app = share.top[i];
            m_legend->addWidget(new LegendRow(share.segments[i].color, app->identity,
                QString::fromStdString(app->identity.name), rows[i].second));
        }
        m_legend->addWidget(new LegendRow(Palette::memoryFree(), std::nullopt, QStringLiteral("Other"), rows.back().second));
    }
    // The figure in the ring first, as on the memory card: the ring is then painted once.
    m_center->setText(m_metric == Metric::memory ? QString::number(share.appCount)
            : absent                               ? dash
                                                   : QString::fromStdString(wattsText(share.total)));
    // Set on each refresh, even when the legend was left alone, because the shares can move
    // without changing a printed figure.
    m_donut->setSegments(share.segments);
    if (share.wholeMachine) {
        m_footnote->setText(QStringLiteral("Apps' processor work. The whole computer is drawing ")
            + QString::fromStdString(wattsText(*share.wholeMachine)) + QStringLiteral("."));
        m_footnote->show();
    } else {
        m_footnote->hide();
    }
}

QString AppShareCard::centerText() const { return m_center->fullText(); }

std::vector<LegendRow*> AppShareCard::legend() const
{
    std::vector<LegendRow*> rows;
    for (int i = 0; i < m_legend->count(); ++i)
        if (auto* row = qobject_cast<LegendRow*>(m_legend->itemAt(i)->widget()))
            rows.push_back(row);
    return rows;
}

// Asks isHidden, not isVisible: a label in a card that is not on screen yet is not visible either,
// though its note is set.
std::optional<QString> AppShareCard::footnote() const
{
    if (m_footnote->isHidden())
        return std::nullopt;
    return m_footnote->fullText();
}

// ---- OverviewCards ----

OverviewCards::OverviewCards(AppModel& model, Preferences& preferences, bool interactive, double rowGap,
    QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences), m_interactive(interactive)
{
    auto* layout = column(this, static_cast<int>(std::lround(rowGap)));
    auto* metrics = new QWidget;
    m_metricGrid = new QGridLayout(metrics);
    m_metricGrid->setContentsMargins(0, 0, 0, 0);
    m_metricGrid->setHorizontalSpacing(12);
    m_metricGrid->setVerticalSpacing(static_cast<int>(std::lround(rowGap)));
    auto* details = new QWidget;
    m_detailGrid = new QGridLayout(details);
    m_detailGrid->setContentsMargins(0, 0, 0, 0);
    m_detailGrid->setSpacing(12);
    layout->addWidget(metrics);
    layout->addWidget(details);
    // The three detail cards start without a parent; place() adds them to the grid, and its widget
    // becomes their parent.
    m_memory = new MemoryByTypeCard(model);
    m_memoryShare = new AppShareCard(model, Metric::memory, QStringLiteral("Memory by App"), "square.grid.2x2");
    m_powerShare = new AppShareCard(model, Metric::battery, QStringLiteral("Power by App"), "bolt.fill");
    refresh();
}

// Brings all cards up to date. Metric cards are made anew only when the order changes, and place()
// comes last because it needs the finished list.
void OverviewCards::refresh()
{
    const auto& order = m_preferences.overviewOrder();
    if (order != m_order) {
        m_order = order;
        // Deleting a card also takes it out of the grid, so no layout item is left pointing at it.
        for (MetricCard* card : m_cards)
            delete card;
        m_cards.clear();
        for (Metric metric : m_order)
            m_cards.push_back(new MetricCard(m_model, overview::metricCard(metric, m_model, m_preferences, m_interactive)));
        // place() works with 2 or 3 columns, so 0 never matches and forces a new placement.
        // Without it the new cards would stay outside the grid, with no parent.
        m_columns = 0;
    } else {
        // The cards were made in the order of m_order, so the same index means the same metric.
        for (std::size_t i = 0; i < m_cards.size(); ++i)
            m_cards[i]->setContent(overview::metricCard(m_order[i], m_model, m_preferences, m_interactive));
    }
    m_memory->refresh();
    m_memoryShare->refresh();
    m_powerShare->refresh();
    place();
}

// Lays both grids out for the current number of columns: two while an app is inspected and its
// inspector takes room, otherwise three. An unchanged number returns early, so refresh can call
// this each time.
void OverviewCards::place()
{
    const int columns = m_model.inspectedAppID() ? 2 : 3;
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (QGridLayout* grid : { m_metricGrid, m_detailGrid }) {
        // This deletes the layout items, not the cards, which remain children of the same widget
        // and are added again below.
        while (grid->count())
            delete grid->takeAt(0);
        // Runs over three columns even when two are used: the third would otherwise keep its
        // stretch from before and leave an empty strip.
        for (int c = 0; c < 3; ++c)
            grid->setColumnStretch(c, c < columns ? 1 : 0);
    }
    // Fills row by row: the fifth card, index 4, goes to row 1, column 1 with three columns and to
    // row 2, column 0 with two.
    for (std::size_t i = 0; i < m_cards.size(); ++i)
        m_metricGrid->addWidget(m_cards[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    const QWidget* details[] = { m_memory, m_memoryShare, m_powerShare };
    // With two columns the power card, index 2, moves to the start of a second row.
    for (int i = 0; i < 3; ++i)
        m_detailGrid->addWidget(const_cast<QWidget*>(details[i]), i / columns, i % columns);
}

} // namespace tarnel
