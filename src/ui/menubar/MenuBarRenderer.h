#pragma once

#include "app/MenuBarValues.h"
#include "model/SettingChoices.h"

#include <QColor>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace tarnel {

// The status image: an optional icon, then a row of figures, 22 points high
// and as wide as its content. Everything is drawn black at partial opacities
// (a template) and tinted with the tray's foreground colour last. Stateless but
// for the icons it keeps drawn (main thread only); the welcome window and the
// settings preview draw with it too.
namespace MenuBarRenderer {

using Values = MenuBarValues;

// The icon at the left of the row.
enum class Icon { none, warning, pulse, tarnel };

// One figure of the row. `draw` paints it with its left edge at x, in the
// image's own coordinates (y downwards, height 22).
struct Piece {
    double width = 0;
    double spacing = 0;
    std::function<void(QPainter&, double x)> draw;
    // What `draw` paints, in words: two pieces with the same words paint the same pixels.
    QString drawn;
};

struct Layout {
    Icon icon = Icon::none;
    double iconWidth = 0;
    std::vector<Piece> pieces;
    double total = 0; // unrounded width before the compact squeeze
    double width = 0; // the image's width in points
    bool compact = false; // squeezed to 82 % of its width and 18 of 22 points
};

inline constexpr double Height = 22;

QString valueText(MenuBarMetric metric, const Values& values);
QString widestText(MenuBarMetric metric, const Values& values);
std::optional<double> fraction(MenuBarMetric metric, const Values& values);
QString caption(MenuBarMetric metric, const Values& values);

// The height of a bar's level: full at 1 or more, `minimum` below 0, else
// the larger of full × fraction and minimum.
double barLevel(double fraction, double full, double minimum);
// The graph's ten bars, right-aligned: the newest value is the last bar;
// bars without a value are absent.
std::vector<std::optional<double>> graphBars(const std::vector<double>& history);

Piece piece(MenuBarMetric metric, double spacing, const Values& values);
Piece serversPiece(const Values& values, double spacing);

Icon chooseIcon(MenuBarStyle style, bool showsIcon, MenuBarIconChoice choice, const Values& values);
Layout layout(MenuBarStyle style, MenuBarMetric metric, const std::vector<MenuBarMetric>& stacked, bool showsIcon,
    MenuBarIconChoice icon, const Values& values);

// What the image of `row` shows, in words: two rows with the same words draw the same pixels at
// every scale and tint, and a change in anything the row draws changes its words. A row is laid out
// far more cheaply than drawn, so whoever shows it every second draws it again only when these change.
QString drawn(const Layout& row);
// The same for renderIcon's image of `icon`.
QString drawn(Icon icon);

// The image at `scale` device pixels per point, ARGB32 premultiplied, its
// device pixel ratio set, tinted with `tint`.
QImage render(MenuBarStyle style, MenuBarMetric metric, const std::vector<MenuBarMetric>& stacked, bool showsIcon,
    MenuBarIconChoice icon, const Values& values, double scale = 1, QColor tint = Qt::black);
QImage render(const Layout& row, double scale = 1, QColor tint = Qt::black);
// Only the icon (what a tray that draws the figures as text beside it shows).
QImage renderIcon(Icon icon, double scale = 1, QColor tint = Qt::black);
// Draws `icon` in black with its box's top left at `origin`; drawn once for each way the painter
// places it on the device's pixels and copied from then on, with the pixels drawing it gives.
void drawIcon(QPainter& painter, Icon icon, QPointF origin);
// The same, drawn afresh every time.
void paintIcon(QPainter& painter, Icon icon, QPointF origin);
// The image over an outline of `halo` `radius` pixels wide around everything it draws, so it
// shows on a background of either shade.
QImage withHalo(const QImage& image, QColor halo, int radius);

// Text widths in points, as the row measures them.
double figureWidth(const QString& text);
double valueWidth(const QString& text);

} // namespace MenuBarRenderer

} // namespace tarnel
