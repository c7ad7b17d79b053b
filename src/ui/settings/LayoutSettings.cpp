/*
 * Builds the layout page: a card of panel tiles that can be clicked and dragged, beside a
 * miniature of the panel, and a card that orders the overview's metrics. Clicks, moves and drops
 * write a new list to the preferences and leave the grid alone. Each card's refresher reads the
 * preferences and the model and puts the same long-lived tiles into the grid again. The tiles of
 * one card share a single record of what is being dragged, so the tile under the pointer can tell
 * what would land on it. A refresher has to capture the old places, rebuild the grid and then
 * glide, in that order.
 */
#include "app/AppModel.h"
#include "model/Preferences.h"
#include "ui/settings/LayoutSettings.h"

#include "model/Choice.h"
#include "model/Format.h"
#include "ui/kit/FilledButton.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Motion.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Symbols.h"
#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsChips.h"
#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsLists.h"
#include "ui/settings/SettingsReorderDrop.h"
#include "ui/settings/SettingsReorderTile.h"
#include "ui/settings/SettingsTexts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace tarnel {

using namespace settings;

namespace {

// A string_view need not end in a null character, so its length is passed along with the pointer.
QString fromStd(std::string_view text)
{
    return QString::fromUtf8(text.data(), int(text.size()));
}

// Lays a faint wash of the primary text colour over a tile under the pointer. Both tile classes
// call it after their raised fill, since a fill painted later would cover it.
void fillHover(QPainter& painter, QWidget* widget, const QPainterPath& shape, bool hovering)
{
    if (!hovering)
        return;
    QColor hover = Palette::primaryText(widget);
    hover.setAlphaF(0.035);
    painter.fillPath(shape, hover);
}

// The pane that shows a metric's card; it gives the tile its symbol, colour and title.
Pane metricPane(Metric metric)
{
    // Metric and Pane are matched through their raw values. A metric whose raw value names no pane
    // falls back to the cpu pane.
    return fromRawValue<Pane>(rawValue(metric)).value_or(Pane::cpu);
}

// One pane the panel can show: shown tiles on the raised fill with their place, hidden ones
// dashed and faint.
class PaneSquare : public SettingsReorderTile {
public:
    // The pane is kept for the colour and symbol looked up at paint time. The title stays empty
    // until the card's refresher calls setTitle.
    PaneSquare(Pane pane, Hooks hooks)
        : SettingsReorderTile(fromStd(rawValue(pane)), std::move(hooks))
        , m_pane(pane)
    {
        setMinimumHeight(int(textScaled(70)));
        // Ignored leaves the width to the grid's equal column stretches, so a long title cannot
        // widen its column. The height stays at the hint.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    // One string serves the painted text, the accessible name and the base class's hide title, so
    // the three stay in step. The title is painted by paintEvent rather than held in a label,
    // hence the explicit update.
    void setTitle(const QString& title)
    {
        m_title = title;
        setHideTitle(title);
        setAccessibleName(title);
        update();
    }

    // Words both texts from order() and count(), so it must run after setOrder. The third of five
    // tiles reads "Shown, 3 of 5"; a tile without an order reads "Hidden".
    void refreshTexts()
    {
        setToolTip(plainToolTip(order() ? QStringLiteral("Click to leave out of the panel. Drag to move.")
                                        : QStringLiteral("Click to show in the panel.")));
        setAccessibleDescription(order() ? QStringLiteral("Shown, %1 of %2").arg(*order()).arg(count())
                                         : QStringLiteral("Hidden"));
    }

    QSize sizeHint() const override { return { 100, int(textScaled(70)) }; }

protected:
    // Having an order is what makes a tile shown; one without gets no fill, a dashed border,
    // tertiary colours and no number. The layers go from back to front, so the border and focus
    // ring lie over the fill and the number over everything else.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool shown = order().has_value();
        // The half-pixel inset centres the one-pixel border on the pixels, which keeps it crisp
        // and inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 10, 10);
        if (shown)
            painter.fillPath(shape, Palette::raisedBackground().resolve(this));
        fillHover(painter, this, shape, hovering());
        if (shown) {
            painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
        } else {
            QPen dashed(Palette::tertiaryText().withOpacity(0.6).resolve(this), 1, Qt::CustomDashLine);
            // Dash patterns count in pen widths, so at width 1 this is three pixels drawn and
            // three left out.
            dashed.setDashPattern({ 3, 3 });
            painter.setPen(dashed);
        }
        painter.drawPath(shape);
        if (hasFocus()) {
            painter.setPen(QPen(Palette::accent().withOpacity(0.6).resolve(this), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
        }
        const QColor tint = shown ? paneTint(m_pane).resolve(this) : Palette::tertiaryText().resolve(this);
        const double symbolBox = textScaled(24);
        const QFont titleFont = kitFont(textScaled(11.5), QFont::DemiBold);
        const double titleHeight = QFontMetricsF(titleFont).height();
        // Symbol, gap and title are centred as one block. With a height of 70, a symbol box of 24
        // and a title 14 high, top is (70 - 24 - 6 - 14) / 2 = 13.
        const double top = (height() - symbolBox - 6 - titleHeight) / 2;
        Symbols::draw(painter, paneSymbol(m_pane), QRectF(0, top, width(), symbolBox), textScaled(17), tint);
        QFont font = titleFont;
        const double room = width() - 8;
        const double natural = QFontMetricsF(font).horizontalAdvance(m_title);
        // A title that is too wide is first set smaller, by room / natural but not below 0.75, and
        // then elided if it still does not fit. In a tile 100 wide the room is 92: a title of 115
        // is scaled by 0.8, while one of 184 would need 0.5, stops at 0.75 and is cut with an
        // ellipsis.
        if (natural > room && natural > 0)
            font.setPointSizeF(font.pointSizeF() * std::max(0.75, room / natural));
        painter.setFont(font);
        painter.setPen(shown ? Palette::primaryText(this) : Palette::tertiaryText().resolve(this));
        painter.drawText(QRectF(4, top + symbolBox + 6, room, titleHeight), Qt::AlignCenter,
            QFontMetrics(font).elidedText(m_title, Qt::ElideRight, int(room)));
        if (shown) {
            const double side = textScaled(16);
            // The dereference relies on shown, which was taken from order() at the top of this
            // method; a tile without an order must not get here.
            paintOrderBadge(painter, QRectF(5, 5, side, side), *order(), QColor());
        }
    }

private:
    Pane m_pane;
    QString m_title;
};

// One overview card's place: its badge, title and number.
class OverviewCardTile : public SettingsReorderTile {
public:
    OverviewCardTile(Metric metric, Hooks hooks)
        : SettingsReorderTile(fromStd(rawValue(metric)), std::move(hooks))
        , m_metric(metric)
    {
        // The tool tip below is set once, because this tile has no hidden state that would need
        // other words.
        setMinimumHeight(int(textScaled(44)));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setToolTip(QStringLiteral("Drag to move."));
    }

    void setTitle(const QString& title)
    {
        m_title = title;
        setAccessibleName(title);
        update();
    }

    // Must follow setOrder, whose place and count it reads. Without an order the previous
    // description stays.
    void refreshTexts()
    {
        if (order())
            setAccessibleDescription(QStringLiteral("%1 of %2").arg(*order()).arg(count()));
    }

    QSize sizeHint() const override { return { 140, int(textScaled(44)) }; }

protected:
    // Lays out from both edges: the badge 10 from the left, the number 10 from the right, and the
    // title in what remains between them. Symbol and colour come from the pane that matches the
    // metric.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, 10, 10);
        painter.fillPath(shape, Palette::raisedBackground().resolve(this));
        painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
        painter.drawPath(shape);
        fillHover(painter, this, shape, hovering());
        if (hasFocus()) {
            painter.setPen(QPen(Palette::accent().withOpacity(0.6).resolve(this), 2));
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 9, 9);
        }
        const Pane pane = metricPane(m_metric);
        const double badge = textScaled(22);
        const DynamicColor& tint = paneTint(pane);
        IconBadge::paint(painter, QRectF(10, (height() - badge) / 2, badge, badge), std::string(paneSymbol(pane)),
            tint.resolve(this));
        const double side = textScaled(16);
        const QFont font = kitFont(textScaled(12.5), QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(tint.resolve(this));
        const double left = 10 + badge + 8;
        // The number's space is taken off whether or not there is an order, so the title's room
        // does not depend on it. At width 140, with a badge of 22 and a side of 16, left is 40 and
        // the room is 140 - 40 - 16 - 4 - 10 = 70.
        const double room = width() - left - side - 4 - 10;
        painter.drawText(QRectF(left, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetrics(font).elidedText(m_title, Qt::ElideRight, int(room)));
        if (order())
            paintOrderBadge(painter, QRectF(width() - 10 - side, (height() - side) / 2, side, side), *order(), QColor());
    }

private:
    Metric m_metric;
    QString m_title;
};

// The miniature of the panel's first tab: a strip, then the tiles in two columns with their
// live figures. It is as tall as the fullest panel, whatever is shown.
class PanelPreview : public QWidget {
public:
    // Fixed both ways makes the layout keep to sizeHint, which depends on the offered panes and
    // the text scale and not on the tiles shown.
    PanelPreview() { setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); }

    struct Tile {
        Pane pane;
        QString title;
        QString value;
    };

    // Takes the tiles in panel order and, apart from them, the number of panes that could be
    // shown, which alone decides the rows kept free. The tiles are painted and have no widgets of
    // their own, so their titles are joined into this widget's accessible name.
    void setTiles(std::vector<Tile> tiles, std::size_t offered)
    {
        m_tiles = std::move(tiles);
        m_offered = offered;
        QStringList titles;
        for (const Tile& tile : m_tiles)
            titles << tile.title;
        std::vector<std::string> names;
        for (const QString& title : titles)
            names.push_back(title.toStdString());
        setAccessibleName(m_tiles.empty() ? QStringLiteral("The panel shows no tiles")
                                          : QStringLiteral("The panel shows ") + QString::fromStdString(naturalList(names)));
        // The size hint depends on m_offered, and the layout asks for it again only when told that
        // it may have changed.
        updateGeometry();
        update();
    }

    // One tile is a title line and a value line, with 5 above, 2 between and 5 below. The fonts
    // have to match those in paintEvent, because sizeHint reserves space with this height and
    // paintEvent places the rows by it.
    double tileHeight() const
    {
        return 5 + QFontMetricsF(kitFont(textScaled(8), QFont::DemiBold)).height() + 2
            + QFontMetricsF(kitFont(textScaled(10.5), QFont::DemiBold)).height() + 5;
    }

    QSize sizeHint() const override
    {
        // Two tiles to a row, rounded up: nine panes give (9 + 1) / 2 = 5 rows and four gaps of 5.
        // The count is unsigned, so without the test for zero below, rows - 1 would wrap round to
        // a huge number.
        const std::size_t rows = (m_offered + 1) / 2;
        const double height = 8 + textScaled(7) + 6 + rows * tileHeight() + (rows ? rows - 1 : 0) * 5 + 8;
        return { int(textScaled(180)), int(std::ceil(height)) };
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The bottom inset is one more than the others because the shadow is this same box moved
        // down by 2, which then ends exactly at the widget's lower edge.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 15));
        painter.drawRoundedRect(box.translated(0, 2), 12, 12);
        painter.setBrush(Palette::raisedBackground().resolve(this));
        painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
        painter.drawRoundedRect(box, 12, 12);
        const QRectF inner = box.adjusted(8, 8, -8, -8);
        const double strip = textScaled(7);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::good().withOpacity(0.22).resolve(this));
        painter.drawRoundedRect(QRectF(inner.left(), inner.top(), inner.width(), strip), strip / 2, strip / 2);
        const double columnWidth = (inner.width() - 5) / 2;
        const double h = tileHeight();
        const QFont titleFont = kitFont(textScaled(8), QFont::DemiBold);
        QFont valueFont = kitFont(textScaled(10.5), QFont::DemiBold);
        for (std::size_t i = 0; i < m_tiles.size(); ++i) {
            const Tile& tile = m_tiles[i];
            // i % 2 is the column and i / 2 the row: the fourth tile, i = 3, goes to the right
            // column of the second row.
            const QRectF cell(inner.left() + double(i % 2) * (columnWidth + 5),
                inner.top() + strip + 6 + double(i / 2) * (h + 5), columnWidth, h);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Palette::cardBackground().resolve(this));
            painter.drawRoundedRect(cell, 6, 6);
            const QColor tint = paneTint(tile.pane).resolve(this);
            const double symbol = textScaled(7.5);
            const double titleHeight = QFontMetricsF(titleFont).height();
            Symbols::draw(painter, paneSymbol(tile.pane),
                QRectF(cell.left() + 6, cell.top() + 5 + (titleHeight - symbol) / 2, symbol, symbol), symbol, tint);
            const double textLeft = cell.left() + 6 + symbol + 3;
            painter.setFont(titleFont);
            painter.setPen(tint);
            painter.drawText(QRectF(textLeft, cell.top() + 5, cell.right() - 6 - textLeft, titleHeight),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(titleFont).elidedText(tile.title, Qt::ElideRight, int(cell.right() - 6 - textLeft)));
            QFont fitted = valueFont;
            const double room = cell.width() - 12;
            const double natural = QFontMetricsF(fitted).horizontalAdvance(tile.value);
            // A wide figure shrinks to no less than 0.7 of its size before it is elided. Its line
            // keeps the height of valueFont, so a smaller figure stays centred where a full-sized
            // one would be.
            if (natural > room && natural > 0)
                fitted.setPointSizeF(fitted.pointSizeF() * std::max(0.7, room / natural));
            painter.setFont(fitted);
            painter.setPen(Palette::primaryText(this));
            painter.drawText(QRectF(cell.left() + 6, cell.top() + 5 + titleHeight + 2, room,
                                 QFontMetricsF(valueFont).height()),
                Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(fitted).elidedText(tile.value, Qt::ElideRight, int(room)));
        }
    }

private:
    std::vector<Tile> m_tiles;
    // Sets the height until the first setTiles brings the real count.
    std::size_t m_offered = 9;
};

FilledButton* resetButton()
{
    auto* button = new FilledButton(QStringLiteral("Reset to Default"), Palette::accent(), true, true);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The button is disabled as well as faded, since a fade alone would still let clicks through.
void showResetState(FilledButton* button, bool isDefault)
{
    button->setEnabled(!isDefault);
    setFaded(button, isDefault ? 0.45 : 1.0);
}

} // namespace

// follow comes last, once both cards have registered their refreshers and filled the maps those
// refreshers walk through.
LayoutSettings::LayoutSettings(SettingsContext& context, QWidget* parent)
    : SettingsPage(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("settings-layout"));
    addPanelTilesCard();
    addOverviewCard();
    follow(context.model, context.preferences);
}

// Gives nullptr for a pane without a tile. The tile belongs to its parent widget, so the caller
// must not delete it.
SettingsReorderTile* LayoutSettings::paneSquare(Pane pane) const
{
    const auto found = m_squares.find(pane);
    return found == m_squares.end() ? nullptr : found->second;
}

// Like paneSquare, it lends a pointer, or gives nullptr when the metric has no tile.
SettingsReorderTile* LayoutSettings::overviewTile(Metric metric) const
{
    const auto found = m_tiles.find(metric);
    return found == m_tiles.end() ? nullptr : found->second;
}

// Makes each square once and registers the refresher that places them. The lambdas hold references
// to the context's preferences and model, so both must outlive the page.
void LayoutSettings::addPanelTilesCard()
{
    Preferences& preferences = m_context.preferences;
    AppModel& model = m_context.model;
    auto* card = new SettingsCard(QStringLiteral("Menu Bar Panel"), "menubar.arrow.down.rectangle", Palette::accent());
    auto* reset = resetButton();
    card->setAccessory(reset);
    connect(reset, &QAbstractButton::clicked, this,
        [&preferences] { preferences.setPanelTiles(defaultPanelTiles()); });
    auto* squares = new QWidget;
    auto* grid = new QGridLayout(squares);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    // This copies the pointer and not the record: the hooks of all the squares work on one
    // optional, which lives as long as any hook still holds it.
    const auto dragging = m_draggingPane;
    // Asks for the panes as if Docker were installed, so the containers square exists from the
    // start and the refresher need only show or hide it when Docker comes or goes.
    for (Pane pane : offeredPanes(true)) {
        SettingsReorderTile::Hooks hooks;
        hooks.toggle = [&preferences, pane] { preferences.setPanelTiles(toggleTile(preferences.panelTiles(), pane)); };
        // Docker's state is read at the time of the move, not when the card is built. An empty
        // result from moveTile leaves the preferences untouched.
        hooks.move = [&preferences, &model, pane](int offset) {
            if (auto list = moveTile(preferences.panelTiles(), model.dockerInstalled(), pane, offset))
                preferences.setPanelTiles(std::move(*list));
        };
        // Knows its own pane as the target and finds the dragged one through the shared record.
        // The callback writes a new list only if dropTile returns one.
        const SettingsReorderDrop<Pane> drop(pane, dragging, [&preferences](const Pane& dragged, const Pane& target) {
            if (auto list = dropTile(preferences.panelTiles(), dragged, target))
                preferences.setPanelTiles(std::move(*list));
        });
        hooks.dragStarted = [dragging, pane] { *dragging = pane; };
        hooks.acceptsDrop = [drop] { return drop.validate(); };
        hooks.dropEntered = [drop] { drop.entered(); };
        hooks.dropPerformed = [drop] { drop.perform(); };
        auto* square = new PaneSquare(pane, std::move(hooks));
        // Owned by the card even while out of the grid (the containers tile without Docker).
        square->setParent(squares);
        m_squares[pane] = square;
    }
    auto* hint = wrappedNote(QStringLiteral("Click a tile to show or hide it. Drag to change the order."));
    auto* left = vbox({ squares, hint }, 10);
    auto* preview = new PanelPreview;
    auto* content = new QWidget;
    auto* contentLayout = new QHBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(16);
    contentLayout->addWidget(left, 1, Qt::AlignTop);
    contentLayout->addWidget(preview, 0, Qt::AlignTop);
    card->content()->addWidget(content);
    addCard(card);

    // Tiles shown, hidden, swapped or dropped slide to their new places.
    auto glide = std::make_shared<LayoutGlide>(squares);
    addRefresher([this, grid, preview, reset, glide] {
        // Has to run before any square changes place, or the old positions that the slide starts
        // from would be lost.
        glide->capture();
        const Preferences& preferences = m_context.preferences;
        const AppModel& model = m_context.model;
        const bool docker = model.dockerInstalled();
        const bool battery = model.snapshot().battery.present;
        const std::vector<Pane> shown = shownTiles(preferences.panelTiles(), docker);
        // Hidden tiles follow the shown ones in the same grid. With five shown and three hidden,
        // the first hidden tile has i = 5, which is row 5 / 4 = 1 and column 5 % 4 = 1.
        std::vector<Pane> order = shown;
        for (Pane pane : hiddenTiles(preferences.panelTiles(), docker))
            order.push_back(pane);
        // Takes all the squares out, not just those in the order, so that the containers square
        // does not keep a cell once Docker is gone. removeWidget changes the layout alone; the
        // square keeps its parent and stays alive.
        for (auto& [pane, tile] : m_squares) {
            grid->removeWidget(tile);
            tile->setVisible(pane != Pane::containers || docker);
        }
        for (std::size_t i = 0; i < order.size(); ++i) {
            // The cast holds because addPanelTilesCard puts nothing but PaneSquare objects into
            // m_squares. A pane without a square would make at throw.
            auto* square = static_cast<PaneSquare*>(m_squares.at(order[i]));
            const auto place = std::find(shown.begin(), shown.end(), order[i]);
            // Places count from 1, so index 2 of five shown tiles becomes 3 of 5. A hidden tile
            // gets nullopt, which the tile's painting and texts take as hidden.
            square->setOrder(place == shown.end() ? std::nullopt : std::optional<int>(int(place - shown.begin()) + 1),
                int(shown.size()));
            square->setTitle(QString::fromStdString(paneTileTitle(order[i], battery)));
            square->refreshTexts();
            grid->addWidget(square, int(i / 4), int(i % 4));
        }
        glide->glide();
        std::vector<PanelPreview::Tile> tiles;
        for (Pane pane : shown)
            tiles.push_back({ pane, QString::fromStdString(paneTileTitle(pane, battery)),
                QString::fromStdString(panelValueText(pane, model.snapshot(), preferences, model.audioApps().size())) });
        // Passes the number of panes on offer rather than of those shown, so hiding a tile does
        // not shorten the miniature.
        preview->setTiles(std::move(tiles), offeredPanes(docker).size());
        // Vectors compare by content and order, so a tile that has merely moved also enables the
        // reset.
        showResetState(reset, shown == defaultPanelTiles());
    });
}

// Follows the scheme of addPanelTilesCard with three columns, no miniature and no toggle hook: a
// metric's card can be moved but not hidden.
void LayoutSettings::addOverviewCard()
{
    Preferences& preferences = m_context.preferences;
    auto* card = new SettingsCard(QStringLiteral("Overview"), "square.grid.2x2", Palette::accent());
    auto* reset = resetButton();
    card->setAccessory(reset);
    connect(reset, &QAbstractButton::clicked, this,
        [&preferences] { preferences.setOverviewOrder(defaultOverviewOrder()); });
    auto* tiles = new QWidget;
    auto* grid = new QGridLayout(tiles);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);
    const auto dragging = m_draggingMetric;
    for (Metric metric : allCases<Metric>()) {
        SettingsReorderTile::Hooks hooks;
        // When moveCard returns nothing, the saved order stays as it is and no write takes place.
        hooks.move = [&preferences, metric](int offset) {
            if (auto list = moveCard(preferences.overviewOrder(), metric, offset))
                preferences.setOverviewOrder(std::move(*list));
        };
        const SettingsReorderDrop<Metric> drop(metric, dragging,
            [&preferences](const Metric& dragged, const Metric& target) {
                if (auto list = dropCard(preferences.overviewOrder(), dragged, target))
                    preferences.setOverviewOrder(std::move(*list));
            });
        hooks.dragStarted = [dragging, metric] { *dragging = metric; };
        hooks.acceptsDrop = [drop] { return drop.validate(); };
        hooks.dropEntered = [drop] { drop.entered(); };
        hooks.dropPerformed = [drop] { drop.perform(); };
        // Made without a parent; adding it to the grid in the refresher makes the tiles widget its
        // parent and owner.
        m_tiles[metric] = new OverviewCardTile(metric, std::move(hooks));
    }
    card->content()->addWidget(tiles);
    card->content()->addWidget(wrappedNote(QStringLiteral("Drag a card to change the order.")));
    addCard(card);
    auto glide = std::make_shared<LayoutGlide>(tiles);
    addRefresher([this, grid, reset, glide] {
        glide->capture();
        const Preferences& preferences = m_context.preferences;
        const bool battery = m_context.model.snapshot().battery.present;
        const std::vector<Metric>& order = preferences.overviewOrder();
        for (auto& [metric, tile] : m_tiles)
            grid->removeWidget(tile);
        // Index 4 is the fifth card: it is numbered 5 and lies in row 4 / 3 = 1, column 4 % 3 = 1.
        for (std::size_t i = 0; i < order.size(); ++i) {
            auto* tile = static_cast<OverviewCardTile*>(m_tiles.at(order[i]));
            tile->setOrder(int(i) + 1, int(order.size()));
            tile->setTitle(QString::fromStdString(paneTileTitle(metricPane(order[i]), battery)));
            tile->refreshTexts();
            grid->addWidget(tile, int(i / 3), int(i % 3));
        }
        glide->glide();
        showResetState(reset, order == defaultOverviewOrder());
    });
}

} // namespace tarnel
