/*
 * Lays out and paints the status image, either as an icon alone or as a row of figures. layout
 * turns settings and values into pieces, each with a width, a gap before it, a closure that paints
 * it and a string that says what the closure paints. drawn joins those strings so that two rows
 * can be compared without painting, and render runs the closures from left to right on a clear
 * image. Shapes and text are painted in black at different opacities and tinted as the last step,
 * so only their alpha counts. Measured widths and painted icons stay in static stores without a
 * lock, so calls must not overlap on several threads.
 */
#include "ui/menubar/MenuBarRenderer.h"

#include "model/Format.h"
#include "ui/kit/KitFont.h"
#include "ui/mascot/TarnelStatusGlyph.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tarnel::MenuBarRenderer {

namespace {

const QString Dash = QStringLiteral("\u2013");

// The image's coordinates run downwards; the layout is specified from the
// bottom edge, so a box `bottom` points above the bottom with height h
// starts at Height − bottom − h.
double top(double bottom, double height) { return Height - bottom - height; }

// The font functions hand out a reference to one static object each. textWidth and descent use its
// address as the key, so pass these references on and not a copy, whose address could later belong
// to another font.
const QFont& figureFont()
{
    static const QFont font = kitFont(12.5, QFont::Medium);
    return font;
}
const QFont& valueFont()
{
    static const QFont font = kitFont(10, QFont::DemiBold);
    return font;
}
const QFont& captionFont()
{
    static const QFont font = kitFont(7.5, QFont::DemiBold);
    return font;
}

// Measuring against a 96-dpi image, so widths do not follow the screen.
const QImage& measureDevice()
{
    static const QImage image = [] {
        QImage made(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 96 dots per inch are 96 / 0.0254 = 3779.5 per metre, rounded up. blank sets the same
        // density on the images painted, so a text takes the room measured for it.
        made.setDotsPerMeterX(3780);
        made.setDotsPerMeterY(3780);
        return made;
    }();
    return image;
}

// Widths are asked for again on every image with the same few texts; the
// fonts never change, so a measured text keeps its width.
double textWidth(const QFont& font, const QString& text)
{
    static QHash<QPair<const QFont*, QString>, double> measured;
    const auto key = qMakePair(&font, text);
    if (auto found = measured.constFind(key); found != measured.constEnd())
        return *found;
    // Changing figures keep bringing new texts, so the store needs a limit. Emptying it costs no
    // more than measuring again.
    if (measured.size() > 4096)
        measured.clear();
    // Rounded up to whole points, so 23.2 becomes 24 and the text's advance fits the room reserved
    // for it.
    const double width = std::ceil(QFontMetricsF(font, &measureDevice()).horizontalAdvance(text));
    measured.insert(key, width);
    return width;
}

// Draws `text` with its line box's bottom `bottom` points above the image's bottom edge.
double descent(const QFont& font)
{
    // QPainter places text by its baseline while the layout counts from the line's bottom;
    // drawText bridges the two with this distance. Only the three fonts above come in, so this
    // store needs no limit.
    static QHash<const QFont*, double> measured;
    if (auto found = measured.constFind(&font); found != measured.constEnd())
        return *found;
    return *measured.insert(&font, QFontMetricsF(font, &measureDevice()).descent());
}

// The words of what a piece draws: its parts, apart, and each number with every digit it has.
const QChar Apart(0x1f);
// Seventeen significant digits tell any two different doubles apart, so the strings differ
// whenever the numbers do. A missing value becomes "-", which no number prints as.
QString exact(double value) { return QString::number(value, 'g', 17); }
QString exact(std::optional<double> value) { return value ? exact(*value) : QStringLiteral("-"); }

void drawText(QPainter& painter, const QFont& font, const QString& text, double x, double bottom, double opacity)
{
    // Saving and restoring keeps the opacity from reaching the next piece. In an image 22 points
    // high, a bottom of 4.5 and a descent of 3 put the baseline at 22 − 4.5 − 3 = 14.5 from the
    // top.
    painter.save();
    painter.setFont(font);
    painter.setOpacity(opacity);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(x, Height - bottom - descent(font)), text);
    painter.restore();
}

void fillRounded(QPainter& painter, QRectF box, double radius, double opacity)
{
    painter.save();
    painter.setOpacity(opacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawRoundedRect(box, radius, radius);
    painter.restore();
}

// A whole percent of a fraction, halves away from zero; "–" when the figure
// cannot be a whole number (not finite, or absurdly large).
QString percent(double fraction)
{
    const double value = fraction * 100;
    // Tested before the cast below, because casting NaN or a value outside the range of long long
    // is undefined. A fraction of 0.125 gives 12.5 and so "13%".
    if (!std::isfinite(value) || std::fabs(value) > 1e9)
        return Dash;
    return QString::number(static_cast<long long>(std::round(value))) + QLatin1Char('%');
}

QString degrees(std::optional<double> celsius, bool fahrenheit)
{
    if (!celsius)
        return Dash;
    // 40 degrees Celsius become 40 × 9 / 5 + 32 = 104. The text carries no unit letter, so both
    // units look alike but for the number.
    const double value = fahrenheit ? *celsius * 9 / 5 + 32 : *celsius;
    if (!std::isfinite(value) || std::fabs(value) > 1e9)
        return Dash;
    return QString::fromStdString(fixedText(value, 0)) + QStringLiteral("°");
}

QString rate(double bytesPerSecond, bool bits)
{
    const NumberAndUnit text = formatRate(bytesPerSecond, bits);
    return QString::fromStdString(text.number + " " + text.unit);
}

QString networkSample(bool bits)
{
    // Which sample is wider depends on the font: three full digits with a short unit, or a decimal
    // point with a capital M. Only a download is sampled; with the upload shown as well, the real
    // text's width takes over in textPiece.
    const QString small = QStringLiteral("\u2193 999 ") + (bits ? QStringLiteral("kb/s") : QStringLiteral("kB/s"));
    const QString large = QStringLiteral("\u2193 99.9 ") + (bits ? QStringLiteral("Mb/s") : QStringLiteral("MB/s"));
    return textWidth(figureFont(), small) > textWidth(figureFont(), large) ? small : large;
}

// The icons are our own drawings, so the row looks alike on every desktop.
QSizeF iconSize(Icon icon)
{
    // Sizes in points. layout reserves the width and render centres by the height, while drawIcon
    // keeps 2 points of room around this box: a shape that reaches further out would be cut off in
    // the kept image.
    switch (icon) {
    case Icon::none: return { 0, 0 };
    case Icon::warning: return { 14, 12.5 };
    case Icon::pulse: return { 16, 12 };
    case Icon::tarnel: return { 18, 15 };
    }
    return { 0, 0 };
}

void drawIconPaths(QPainter& painter, Icon icon, QPointF origin)
{
    const QSizeF size = iconSize(icon);
    const QRectF box(origin, size);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
    case Icon::none:
        break;
    case Icon::warning: {
        QPainterPath triangle;
        // The outline is inset by 0.5 and the pen reaches 0.6 beyond it, so the triangle ends
        // about 0.1 outside its box.
        triangle.moveTo(box.center().x(), box.top() + 0.5);
        triangle.lineTo(box.right() - 0.5, box.bottom() - 0.5);
        triangle.lineTo(box.left() + 0.5, box.bottom() - 0.5);
        triangle.closeSubpath();
        QPainterPath mark;
        mark.addRoundedRect(QRectF(box.center().x() - 0.9, box.top() + 4, 1.8, 4.6), 0.9, 0.9);
        mark.addEllipse(QPointF(box.center().x(), box.bottom() - 2.4), 1.0, 1.0);
        painter.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::black);
        // The mark is a hole, since with a single tint only alpha can set it apart. The pen also
        // runs round the hole and narrows it by 0.6 on each side, so the stroke 1.8 wide shows 0.6
        // wide.
        painter.drawPath(triangle.subtracted(mark));
        break;
    }
    case Icon::pulse: {
        const double y = box.center().y();
        const QPointF points[] = { { box.left() + 0.8, y }, { box.left() + 4.5, y }, { box.left() + 6.2, box.top() + 1 },
            { box.left() + 9, box.bottom() - 1 }, { box.left() + 11, y }, { box.right() - 0.8, y } };
        painter.setPen(QPen(Qt::black, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(points, 6);
        break;
    }
    case Icon::tarnel: {
        // The mascot's head, drawn black like every other part of the template.
        TarnelStatusGlyph::draw(painter, origin, Qt::black);
        break;
    }
    }
    painter.restore();
}

// The servers symbol: a 3 × 3 grid of dots, 9 points square.
constexpr double ServersSymbol = 9;
void drawServersSymbol(QPainter& painter, QPointF origin)
{
    // The centres lie at 1.5, 4.5 and 7.5 with a radius of 1.2, so the dots span 0.3 to 8.7 and
    // stay within the 9 points serversPiece reserves.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            painter.drawEllipse(QPointF(origin.x() + 1.5 + column * 3, origin.y() + 1.5 + row * 3), 1.2, 1.2);
    painter.restore();
}

Piece textPiece(MenuBarMetric metric, double spacing, const Values& values)
{
    const QString text = valueText(metric, values);
    // Reserves at least the sample's width, so going from "9%" to "42%" does not move what
    // follows. A longer text widens the piece by its own measure.
    const double width = std::max(textWidth(figureFont(), text), textWidth(figureFont(), widestText(metric, values)));
    // The closure runs after layout has returned, so it holds its own copy of the text and no
    // reference to values.
    return { width, spacing, [text](QPainter& painter, double x) { drawText(painter, figureFont(), text, x, 4.5, 1); },
        QStringLiteral("text") + Apart + text };
}

Piece barPiece(double level)
{
    return { 3, 3, [level](QPainter& painter, double x) {
                // A faint track at full height first, the level over it from the same bottom edge:
                // a level of 0.5 fills 6.5 of 13 points. The minimum of 3 equals the bar's width,
                // so the lowest level is a full dot.
                fillRounded(painter, QRectF(x, top(4.5, 13), 3, 13), 1.5, 0.25);
                const double h = barLevel(level, 13, 3);
                fillRounded(painter, QRectF(x, top(4.5, h), 3, h), 1.5, 1);
            },
        QStringLiteral("bar") + Apart + exact(level) };
}

Piece graphPiece(const Values& values)
{
    const auto bars = graphBars(values.history);
    QString drawn = QStringLiteral("graph");
    for (const auto& bar : bars)
        drawn += Apart + exact(bar);
    // Ten bars 2 points wide, one starting every 3 points, take 9 × 3 + 2 = 29.
    return { 29, 3, [bars](QPainter& painter, double x) {
                for (std::size_t i = 0; i < bars.size(); ++i) {
                    const double left = x + 3.0 * double(i);
                    fillRounded(painter, QRectF(left, top(4.5, 13), 2, 13), 1, 0.25);
                    // A slot without a sample shows its track alone, which sets it apart from a
                    // sample of zero with its short stub.
                    if (!bars[i])
                        continue;
                    const double v = *bars[i];
                    // NaN fails the comparison and gets the stub of 1.5, as negative values do.
                    // 0.05 would be 0.65 high and is raised to 1.5; values above 1 stop at 13.
                    const double h = v >= 0 ? std::max(13 * std::min(v, 1.0), 1.5) : 1.5;
                    fillRounded(painter, QRectF(left, top(4.5, h), 2, h), 1, 1);
                }
            },
        drawn };
}

// The icons drawn so far, each for one way of placing it on a device's pixels: its icon, the
// painter's scale and where in a pixel its origin falls.
struct DrawnIcon {
    Icon icon;
    // The phases run from 0 up to 1. At the same scale, origins at 10.5 and 3.5 device pixels
    // share one image, while 10.25 needs its own because its edges smooth differently.
    double scaleX, scaleY, phaseX, phaseY;
    QImage image; // device pixels
    QPoint offset; // from the pixel the origin falls in to the image's top left
};

std::vector<DrawnIcon>& drawnIcons()
{
    static std::vector<DrawnIcon> icons;
    return icons;
}

} // namespace

// Paints the curves directly, without looking at the kept images or adding to them.
void paintIcon(QPainter& painter, Icon icon, QPointF origin)
{
    drawIconPaths(painter, icon, origin);
}

void drawIcon(QPainter& painter, Icon icon, QPointF origin)
{
    // The status image is drawn again whenever a figure changes, and the icon's curves cost more
    // than the figures: each is drawn once and copied from then on. Only over a clear image,
    // upright and unturned, where a copy shows exactly what drawing it would.
    const QTransform device = painter.deviceTransform();
    // The device transform already contains this ratio, so an image at scale 2 shows up as a scale
    // of 2 and gets its own kept icon.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1;
    if (icon == Icon::none || device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0
        || painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1
        || painter.hasClipping() || ratio <= 0) {
        drawIconPaths(painter, icon, origin);
        return;
    }
    const QPointF at = device.map(origin);
    // Floor, not truncation, so the phase stays positive left of the edge too: −0.25 gives pixel
    // −1 and phase 0.75. An icon 15 points high centred in 22 starts at 3.5: phase 0.5 at scale 1,
    // phase 0 at scale 2.
    const QPoint pixel(int(std::floor(at.x())), int(std::floor(at.y())));
    const double phaseX = at.x() - pixel.x(), phaseY = at.y() - pixel.y();
    auto& icons = drawnIcons();
    auto found = std::find_if(icons.begin(), icons.end(), [&](const DrawnIcon& drawn) {
        // Exact equality is enough: a value that differs in its last digit only costs another
        // painting.
        return drawn.icon == icon && drawn.scaleX == device.m11() && drawn.scaleY == device.m22()
            && drawn.phaseX == phaseX && drawn.phaseY == phaseY;
    });
    if (found == icons.end()) {
        // Room around the icon's box for its pen and the edge's smoothing.
        const QSizeF size = iconSize(icon);
        const QRectF box = QTransform(device.m11(), 0, 0, device.m22(), phaseX, phaseY)
                               .mapRect(QRectF(QPointF(0, 0), size).adjusted(-2, -2, 2, 2));
        // Widened to whole pixels. An 18 × 15 icon at scale 1 with a vertical phase of 0.5 covers
        // −2 to 20 across and −1.5 to 17.5 down, which gives 22 × 20 pixels with the offset (−2,
        // −2).
        const QRect area = box.toAlignedRect();
        DrawnIcon drawn { icon, device.m11(), device.m22(), phaseX, phaseY,
            QImage(area.size(), QImage::Format_ARGB32_Premultiplied), area.topLeft() };
        drawn.image.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is moved into the list; an image
            // must not move away while a painter is active on it.
            QPainter into(&drawn.image);
            into.setRenderHints(painter.renderHints());
            // Shifts the icon so that the area's corner becomes pixel 0,0 while the phase is kept.
            // In the example above the icon's own corner falls at 2, 2.5.
            into.setTransform(QTransform(device.m11(), 0, 0, device.m22(), phaseX - area.left(), phaseY - area.top()));
            drawIconPaths(into, icon, QPointF(0, 0));
        }
        constexpr std::size_t Kept = 8;
        // Drops the one painted longest ago, however often it was used since.
        if (icons.size() >= Kept)
            icons.erase(icons.begin());
        icons.push_back(std::move(drawn));
        // Erasing and appending both invalidate iterators, so found is taken anew.
        found = icons.end() - 1;
    }
    // The kept image already has the painter's scale in it, the compact squeeze included. The
    // world transform is therefore replaced, not extended, and the ratio cancelled, so that one
    // image pixel lands on one device pixel.
    painter.save();
    // In the device's own pixels.
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    painter.drawImage(QPointF(pixel + found->offset), found->image);
    painter.restore();
}

double figureWidth(const QString& text) { return textWidth(figureFont(), text); }
double valueWidth(const QString& text) { return textWidth(valueFont(), text); }

QString valueText(MenuBarMetric metric, const Values& values)
{
    // Before the first data every metric reads as a dash, whatever the fields hold.
    if (!values.ready)
        return Dash;
    switch (metric) {
    case MenuBarMetric::cpu: return percent(values.cpu);
    case MenuBarMetric::memory: return percent(values.memoryPressure ? values.pressure : values.memory);
    case MenuBarMetric::gpu: return values.gpu ? percent(*values.gpu) : Dash;
    case MenuBarMetric::network: {
        QString text = QStringLiteral("\u2193 ") + rate(values.netIn, values.bits);
        if (values.showUpload)
            text += QStringLiteral(" \u2191 ") + rate(values.netOut, values.bits);
        return text;
    }
    case MenuBarMetric::temperature: return degrees(values.temperature, values.fahrenheit);
    case MenuBarMetric::gpuTemperature: return degrees(values.gpuTemperature, values.fahrenheit);
    // The battery level counts to 100 where the other shares count to 1, so it is divided first:
    // 80 becomes 0.8 and prints as "80%".
    case MenuBarMetric::battery: return values.battery ? percent(*values.battery / 100) : Dash;
    case MenuBarMetric::servers: return QString::number(values.servers);
    }
    return Dash;
}

QString widestText(MenuBarMetric metric, const Values& values)
{
    // Samples for the usual case, not upper limits: "100%" or twelve servers run longer. The
    // pieces therefore take the larger of the sample's and the real text's width.
    switch (metric) {
    case MenuBarMetric::temperature:
    case MenuBarMetric::gpuTemperature: return values.fahrenheit ? QStringLiteral("199°") : QStringLiteral("99°");
    case MenuBarMetric::servers: return QStringLiteral("9");
    case MenuBarMetric::network: return networkSample(values.bits);
    default: return QStringLiteral("99%");
    }
}

std::optional<double> fraction(MenuBarMetric metric, const Values& values)
{
    // No value means no bar: layout and piece leave it out and give the text its room.
    if (!values.ready)
        return std::nullopt;
    switch (metric) {
    case MenuBarMetric::cpu: return values.cpu;
    case MenuBarMetric::memory: return values.memoryPressure ? values.pressure : values.memory;
    case MenuBarMetric::gpu: return values.gpu;
    case MenuBarMetric::temperature:
        // The scale runs from 20 to 105 degrees Celsius, whichever unit is displayed: 62.5 gives
        // 42.5 / 85 = 0.5. Cooler than 20 turns negative, which barLevel raises to its minimum.
        return values.temperature ? std::optional((*values.temperature - 20) / 85) : std::nullopt;
    case MenuBarMetric::gpuTemperature:
        return values.gpuTemperature ? std::optional((*values.gpuTemperature - 20) / 85) : std::nullopt;
    case MenuBarMetric::battery: return values.battery ? std::optional(*values.battery / 100) : std::nullopt;
    case MenuBarMetric::network:
    // Neither a rate nor a count has a full mark to measure against.
    case MenuBarMetric::servers: return std::nullopt;
    }
    return std::nullopt;
}

QString caption(MenuBarMetric metric, const Values& values)
{
    switch (metric) {
    case MenuBarMetric::cpu: return QStringLiteral("CPU");
    case MenuBarMetric::memory: return values.memoryPressure ? QStringLiteral("PRESS") : QStringLiteral("MEM");
    case MenuBarMetric::gpu: return QStringLiteral("GPU");
    case MenuBarMetric::temperature: return QStringLiteral("CPU°");
    case MenuBarMetric::gpuTemperature: return QStringLiteral("GPU°");
    case MenuBarMetric::battery: return QStringLiteral("BAT");
    case MenuBarMetric::servers: return QStringLiteral("DEV");
    // piece returns its two lines of rates before it would ask for this caption.
    case MenuBarMetric::network: return {};
    }
    return {};
}

double barLevel(double fraction, double full, double minimum)
{
    // Has to come first: NaN fails both comparisons below, and std::max would hand it on as the
    // height.
    if (std::isnan(fraction))
        return minimum;
    if (fraction >= 1)
        return full;
    if (fraction < 0)
        return minimum;
    // With a full height of 13 and a minimum of 3, 0.5 gives 6.5, while 0.1 would give 1.3 and is
    // raised to 3.
    return std::max(full * fraction, minimum);
}

std::vector<std::optional<double>> graphBars(const std::vector<double>& history)
{
    std::vector<std::optional<double>> bars(10);
    const std::size_t n = std::min<std::size_t>(history.size(), 10);
    // The newest samples sit at the right. Of 12 samples those from index 2 on are taken; 3
    // samples fill slots 7 to 9 and leave the first seven empty.
    const std::size_t first = history.size() - n;
    for (std::size_t i = 0; i < n; ++i)
        bars[10 - n + i] = history[first + i];
    return bars;
}

Piece piece(MenuBarMetric metric, double spacing, const Values& values)
{
    // The network gets two lines of rates in place of caption and value. Both directions show
    // here, whatever showUpload says.
    if (metric == MenuBarMetric::network) {
        const QString upper = QStringLiteral("\u2191 ") + rate(values.netOut, values.bits);
        const QString lower = QStringLiteral("\u2193 ") + rate(values.netIn, values.bits);
        const double width = std::max({ textWidth(valueFont(), networkSample(values.bits)),
            textWidth(valueFont(), upper), textWidth(valueFont(), lower) });
        return { width, spacing, [upper, lower](QPainter& painter, double x) {
                    drawText(painter, valueFont(), upper, x, 11, 1);
                    drawText(painter, valueFont(), lower, x, 0.5, 1);
                },
            QStringLiteral("rates") + Apart + upper + Apart + lower };
    }
    const QString text = valueText(metric, values);
    const QString label = caption(metric, values);
    const std::optional<double> level = fraction(metric, values);
    // Caption and value share one column, as wide as the widest of value, sample and caption, so a
    // short figure under a long caption does not shrink the piece.
    const double column = std::max({ textWidth(valueFont(), text), textWidth(valueFont(), widestText(metric, values)),
        textWidth(captionFont(), label) });
    // The bar's 2.5 points and a gap of 2. Without a level the text moves to the piece's left edge
    // and the piece gets narrower by as much.
    const double barColumn = level ? 4.5 : 0;
    return { column + barColumn, spacing, [text, label, level, barColumn](QPainter& painter, double x) {
                if (level) {
                    fillRounded(painter, QRectF(x, top(2.5, 17), 2.5, 17), 1.25, 0.25);
                    const double h = barLevel(*level, 17, 2.5);
                    fillRounded(painter, QRectF(x, top(2.5, h), 2.5, h), 1.25, 1);
                }
                drawText(painter, captionFont(), label, x + barColumn, 12.5, 0.75);
                drawText(painter, valueFont(), text, x + barColumn, 0.5, 1);
            },
        QStringLiteral("column") + Apart + text + Apart + label + Apart + exact(level) + Apart + exact(barColumn) };
}

Piece serversPiece(const Values& values, double spacing)
{
    const QString text = values.ready ? QString::number(values.servers) : Dash;
    const double textColumn = std::max(textWidth(figureFont(), text), textWidth(figureFont(), QStringLiteral("9")));
    // The symbol's 9 points, a gap of 2 and the number, which has room for at least one digit.
    return { textColumn + ServersSymbol + 2, spacing, [text](QPainter& painter, double x) {
                drawServersSymbol(painter, QPointF(x, (Height - ServersSymbol) * 0.5));
                drawText(painter, figureFont(), text, x + ServersSymbol + 2, 4.5, 1);
            },
        QStringLiteral("servers") + Apart + text };
}

Icon chooseIcon(MenuBarStyle style, bool showsIcon, MenuBarIconChoice choice, const Values& values)
{
    // Either alarm leads to the warning, even with the icon switched off: the row then gains an
    // icon it would not have otherwise. Strain is asked first, but both end in the same picture.
    if (values.strained)
        return Icon::warning;
    if (showsIcon || style == MenuBarStyle::icon) {
        if (values.leaking)
            return Icon::warning;
        return choice == MenuBarIconChoice::tarnel ? Icon::tarnel : Icon::pulse;
    }
    return values.leaking ? Icon::warning : Icon::none;
}

Layout layout(MenuBarStyle style, MenuBarMetric metric, const std::vector<MenuBarMetric>& stacked, bool showsIcon,
    MenuBarIconChoice icon, const Values& values)
{
    Layout result;
    result.icon = chooseIcon(style, showsIcon, icon, values);
    auto& pieces = result.pieces;
    switch (style) {
    case MenuBarStyle::icon:
        break;
    case MenuBarStyle::figure:
        if (metric == MenuBarMetric::servers) {
            pieces.push_back(serversPiece(values, 3));
        } else if (const auto level = fraction(metric, values)) {
            pieces.push_back(barPiece(*level));
            pieces.push_back(textPiece(metric, 2.5, values));
        } else {
            pieces.push_back(textPiece(metric, 3, values));
        }
        break;
    case MenuBarStyle::graph:
        if (metric == MenuBarMetric::servers) {
            pieces.push_back(serversPiece(values, 3));
        } else {
            pieces.push_back(graphPiece(values));
            pieces.push_back(textPiece(metric, 3, values));
        }
        break;
    case MenuBarStyle::stacked: {
        std::vector<MenuBarMetric> list = stacked.empty()
            ? std::vector<MenuBarMetric> { MenuBarMetric::cpu, MenuBarMetric::memory }
            : stacked;
        // shownMetrics in the label applies the same default and the same limit; change them
        // together, or the texts and the image show different figures.
        if (list.size() > 4)
            list.resize(4);
        for (std::size_t i = 0; i < list.size(); ++i)
            pieces.push_back(piece(list[i], i == 0 ? 3 : 5, values));
        break;
    }
    }
    // Added in every style, the icon style included. There the first one starts the row and takes
    // the narrow gap.
    for (MenuBarMetric extra : values.autoFigures)
        pieces.push_back(piece(extra, pieces.empty() ? 3 : 6, values));

    result.iconWidth = iconSize(result.icon).width();
    // The first gap separates the row from the icon; without an icon it would be an empty margin
    // at the left edge.
    if (result.icon == Icon::none && !pieces.empty())
        pieces.front().spacing = 0;
    // An icon of 18, a bar with 3 + 3 and a text with 2.5 + 28 make 54.5, so the width is 55, or
    // 45 when compact (54.5 × 0.82 = 44.69). The factor must equal the one render squeezes by, or
    // the row is cut off or leaves a gap.
    result.total = result.iconWidth;
    for (const Piece& p : pieces)
        result.total += p.spacing + p.width;
    result.compact = values.compact;
    result.width = std::ceil(result.compact ? result.total * 0.82 : result.total);
    return result;
}

QString drawn(const Layout& row)
{
    // What render reads of the row: the icon, the width, the squeeze, and each piece where it goes.
    QString words = QStringLiteral("row") + Apart + QString::number(int(row.icon)) + Apart + exact(row.iconWidth)
        + Apart + exact(row.width) + Apart + (row.compact ? QStringLiteral("compact") : QStringLiteral("full"));
    // A closure cannot be compared, so its string stands in for it. Whatever a piece paints has to
    // show in that string, or a change to it would leave the old image in place.
    for (const Piece& p : row.pieces)
        words += Apart + exact(p.spacing) + Apart + exact(p.width) + Apart + p.drawn;
    return words;
}

namespace {

// An icon shown alone must not be empty, so none becomes the pulse. drawn and renderIcon both go
// through here and so agree on the picture.
Icon iconAlone(Icon icon) { return icon == Icon::none ? Icon::pulse : icon; }

} // namespace

QString drawn(Icon icon)
{
    return QStringLiteral("icon") + Apart + QString::number(int(iconAlone(icon)));
}

namespace {

QImage blank(double width, double scale)
{
    // 55 points at scale 2 give 110 pixels. At least one pixel of width is kept, because an image
    // without any cannot be painted on.
    QImage image(std::max(1, int(std::ceil(width * scale))), int(std::ceil(Height * scale)),
        QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // With the ratio set, painters on this image work in points at both scales.
    image.setDevicePixelRatio(scale);
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    return image;
}

void tintImage(QImage& image, const QColor& tint)
{
    QPainter painter(&image);
    // Keeps each pixel's alpha and replaces its colour, so a track painted at 0.25 black becomes
    // 0.25 of the tint. The rectangle counts pixels but is read as points, so at scale 2 it
    // reaches past the image, where it is clipped.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, image.width(), image.height()), tint);
}

} // namespace

QImage render(MenuBarStyle style, MenuBarMetric metric, const std::vector<MenuBarMetric>& stacked, bool showsIcon,
    MenuBarIconChoice icon, const Values& values, double scale, QColor tint)
{
    return render(layout(style, metric, stacked, showsIcon, icon, values), scale, tint);
}

QImage render(const Layout& row, double scale, QColor tint)
{
    QImage image = blank(row.width, scale);
    {
        // This painter has to end before tintImage opens its own, since an image takes one painter
        // at a time; hence the block.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        if (row.compact) {
            // The whole row squeezed to 82 % of its width and 18 of 22 points, 2 points up from the bottom.
            const double sx = 0.82;
            const double sy = 18.0 / Height;
            // Moved before scaling, so the distance is in full points and is not squeezed along
            // with the row.
            painter.translate(0, Height - 2 - 18);
            painter.scale(sx, sy);
        }
        if (row.icon != Icon::none)
            drawIcon(painter, row.icon, QPointF(0, (Height - iconSize(row.icon).height()) * 0.5));
        double x = row.iconWidth;
        for (const Piece& p : row.pieces) {
            // The gap lies before its piece, as layout summed it, so the row ends at its total
            // width.
            x += p.spacing;
            p.draw(painter, x);
            x += p.width;
        }
    }
    tintImage(image, tint);
    return image;
}

QImage withHalo(const QImage& image, QColor halo, int radius)
{
    // The conversion makes each pixel one 32-bit QRgb, which the casts of the scan lines below
    // rely on.
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    source.setDevicePixelRatio(1); // pixel for pixel
    const int width = source.width(), height = source.height();
    // The halo's alpha is the greatest within the square around each pixel:
    // the greatest along each row's stretch first, then down each column of those.
    std::vector<int> across(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            int alpha = 0;
            // The window stops at the image's edges. Two passes read 5 + 5 values for each pixel
            // at radius 2, where the full square would take 25.
            for (int dx = std::max(x - radius, 0); dx <= std::min(x + radius, width - 1); ++dx)
                alpha = std::max(alpha, qAlpha(row[dx]));
            across[std::size_t(y) * std::size_t(width) + std::size_t(x)] = alpha;
        }
    }
    // The halo's colour at each alpha, worked out once rather than for every pixel.
    std::array<QRgb, 256> shades;
    // The outline reaches nine tenths of the picture's alpha: 255 gives 229. The format stores
    // colours multiplied by alpha, hence qPremultiply.
    for (int alpha = 0; alpha < 256; ++alpha)
        shades[std::size_t(alpha)] = qPremultiply(qRgba(halo.red(), halo.green(), halo.blue(), alpha * 9 / 10));
    QImage out(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int alpha = 0;
            for (int dy = std::max(y - radius, 0); dy <= std::min(y + radius, height - 1); ++dy)
                alpha = std::max(alpha, across[std::size_t(dy) * std::size_t(width) + std::size_t(x)]);
            row[x] = shades[std::size_t(alpha)];
        }
    }
    {
        // The picture goes over its outline, which shows around it and through its half-clear
        // parts. The size stays the same, so an outline at the border is cut off there.
        QPainter painter(&out);
        painter.drawImage(0, 0, source);
    }
    // The work was done pixel for pixel; the caller gets back the ratio it passed in.
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

QImage renderIcon(Icon icon, double scale, QColor tint)
{
    const Icon shown = iconAlone(icon);
    // As wide as the icon and as high as a full row: the pulse gives 32 pixels of width at scale
    // 2. The compact setting has no effect here.
    QImage image = blank(iconSize(shown).width(), scale);
    {
        QPainter painter(&image);
        drawIcon(painter, shown, QPointF(0, (Height - iconSize(shown).height()) * 0.5));
    }
    tintImage(image, tint);
    return image;
}

} // namespace tarnel::MenuBarRenderer
