/*
 * Paints small panel controls by hand: a port label, a trend line, a check box and three kinds of
 * button. Text sizes are measured with the same fonts and paddings in the size hint and in the
 * paint step, so a change to one must be made in the other or text gets clipped. PortLabel::paint,
 * TrendLine::paint and paintCheckBox draw with the caller's painter, so other widgets can use
 * them, while the paint events make their own. Fonts are built anew at each use, so they follow
 * the current text scale.
 */
#include "app/AppModel.h"
#include "ui/projects/PanelControls.h"

#include "model/Format.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/LineText.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

QFont monoFont(double points, QFont::Weight weight) { return monospacedFont(kitFont(textScaled(points), weight)); }

} // namespace

// ---- PortLabel ----

PortLabel::Parts PortLabel::partsOf(const Project& project)
{
    // The first port is the one shown and the rest are only counted: 3000, 3001 and 9229 give
    // "3000" with "+2", and the help text names 3001 and 9229. Without ports the label reads 0.
    const auto ports = project.ports();
    Parts parts;
    parts.port = QString::number(ports.empty() ? 0 : ports.front());
    if (ports.size() >= 2) {
        parts.more = QStringLiteral("+") + QString::number(ports.size() - 1);
        std::vector<std::string> rest;
        for (std::size_t i = 1; i < ports.size(); ++i)
            rest.push_back(std::to_string(ports[i]));
        parts.moreHelp = QStringLiteral("Also listening on ") + qtext(naturalList(rest));
    }
    return parts;
}

// A leak overrides the port's own colour. Otherwise the colour comes from the first port, the same
// one that partsOf shows, with 0 standing in when there is none.
DynamicColor PortLabel::colorOf(const Project& project, AppModel& model)
{
    if (project.leak)
        return Palette::fair();
    const auto ports = project.ports();
    return Palette::seriesColor(model.portColorIndex(ports.empty() ? 0 : ports.front()));
}

// Adds up the same steps as paint: colon, 1 pixel, port, then 1 pixel and the smaller suffix if
// there is one. Fonts and gaps here must match those in paint.
double PortLabel::widthOf(const Parts& parts, bool large)
{
    QFontMetricsF main(monoFont(large ? 24 : 12, QFont::DemiBold));
    double width = main.horizontalAdvance(QStringLiteral(":")) + 1 + main.horizontalAdvance(parts.port);
    if (parts.more) {
        QFontMetricsF more(monoFont(large ? 11 : 9, QFont::Medium));
        width += 1 + more.horizontalAdvance(*parts.more);
    }
    return width;
}

// The origin is the left end of the text baseline, not the top corner. Returns the width used, so
// a caller can go on drawing after it; the painter's font and pen are left changed.
double PortLabel::paint(QPainter& painter, QPointF origin, const Parts& parts, DynamicColor color, bool large,
    const QWidget* widget)
{
    const QFont font = monoFont(large ? 24 : 12, QFont::DemiBold);
    QFontMetricsF metrics(font);
    const QColor tone = color.resolve(widget);
    QColor faded = tone;
    // Scales the colour's own alpha, so a tone that is already translucent gets fainter still.
    faded.setAlphaF(tone.alphaF() * 0.7f);
    painter.setFont(font);
    double x = origin.x();
    painter.setPen(faded);
    painter.drawText(QPointF(x, origin.y()), QStringLiteral(":"));
    x += metrics.horizontalAdvance(QStringLiteral(":")) + 1;
    painter.setPen(tone);
    painter.drawText(QPointF(x, origin.y()), parts.port);
    x += metrics.horizontalAdvance(parts.port);
    if (parts.more) {
        const QFont small = monoFont(large ? 11 : 9, QFont::Medium);
        painter.setFont(small);
        painter.setPen(Palette::tertiaryText().resolve(widget));
        x += 1;
        painter.drawText(QPointF(x, origin.y()), *parts.more);
        x += QFontMetricsF(small).horizontalAdvance(*parts.more);
    }
    return x - origin.x();
}

PortLabel::PortLabel(bool large, QWidget* parent)
    : QWidget(parent), m_large(large)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    followTextScale(this);
}

void PortLabel::setProject(const Project& project, DynamicColor color)
{
    // An unchanged label returns early, which spares a layout pass and a repaint when the same
    // project is set again.
    Parts parts = partsOf(project);
    if (parts == m_parts && color == m_color)
        return;
    m_parts = std::move(parts);
    m_color = color;
    setAccessibleName(QStringLiteral("port ") + m_parts.port);
    // The width depends on the text, so the layout has to ask for the size hint again before the
    // repaint is right.
    updateGeometry();
    update();
}

QSize PortLabel::sizeHint() const
{
    QFontMetricsF metrics(monoFont(m_large ? 24 : 12, QFont::DemiBold));
    return { static_cast<int>(std::ceil(widthOf(m_parts, m_large))), static_cast<int>(std::ceil(metrics.height())) };
}

void PortLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFontMetricsF metrics(monoFont(m_large ? 24 : 12, QFont::DemiBold));
    // Centres the line of text vertically: half the spare height, plus the ascent to get from the
    // top of the line to its baseline.
    paint(painter, QPointF(0, (height() - metrics.height()) / 2 + metrics.ascent()), m_parts, m_color, m_large, this);
}

bool PortLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The width without the suffix is the x where the suffix begins, so only the "+2" part
        // shows the list of other ports. Elsewhere the tooltip is hidden.
        const double start = widthOf({ m_parts.port, std::nullopt, {} }, m_large);
        if (m_parts.more && help->pos().x() >= start)
            QToolTip::showText(help->globalPos(), m_parts.moreHelp, this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

// ---- TrendLine ----

std::vector<QPointF> TrendLine::points(const std::vector<double>& values, double width, double height)
{
    std::vector<QPointF> result;
    const std::size_t n = values.size();
    // Fewer than two values give no line; this also guards the division by n - 1 and the reading
    // of the minimum and maximum of an empty list.
    if (n < 2)
        return result;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // The span has a floor of 2 percent of the maximum, and of 1, so small wobbles are not blown
    // up to full height. Values from 995 to 1000 have a range of 5 but a span of 20, and fill a
    // quarter of the usable height.
    const double span = std::max({ *hi - *lo, 0.02 * *hi, 1.0 });
    const double mid = (*lo + *hi) / 2;
    result.reserve(n);
    // The middle of the range sits at half height, and larger values go up, towards smaller y.
    // With values 10 and 20 and a height of 23, the span is 10 and the points lie at y 21.5 and
    // 1.5, leaving 1.5 at each edge for the stroke. Equal values give a flat line in the middle.
    for (std::size_t i = 0; i < n; ++i)
        result.emplace_back(width * static_cast<double>(i) / static_cast<double>(n - 1),
            height / 2 - (height - 3) * (values[i] - mid) / span);
    return result;
}

void TrendLine::paint(QPainter& painter, const QRectF& frame, const std::vector<double>& values, const QColor& color,
    double lineWidth)
{
    const auto shape = points(values, frame.width(), frame.height());
    if (shape.empty())
        return;
    // The points are relative to the frame, so its top left corner is added to each one.
    QPainterPath path(shape.front() + frame.topLeft());
    for (std::size_t i = 1; i < shape.size(); ++i)
        path.lineTo(shape[i] + frame.topLeft());
    QPen pen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// ---- CheckBox ----

void paintCheckBox(QPainter& painter, const QRectF& box, bool on, const QWidget* widget)
{
    // Saved and restored because the painter belongs to the caller, who gets the pen, brush and
    // hints back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (on) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Palette::primaryText(widget));
        painter.drawRoundedRect(box, 4, 4);
        Symbols::draw(painter, "checkmark", box, 9, Palette::cardBackground().resolve(widget));
    } else {
        painter.setPen(QPen(Palette::tertiaryText().resolve(widget), 1));
        painter.setBrush(Qt::NoBrush);
        // Moved in by half the line width, so the 1-pixel outline stays inside the box. The radius
        // shrinks by the same half, from 4 to 3.5, which makes the outer corners match the ticked
        // box.
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3.5, 3.5);
    }
    painter.restore();
}

// ---- PanelIconButton ----

PanelIconButton::PanelIconButton(std::string symbol, std::optional<DynamicColor> tint,
    std::optional<DynamicColor> background, double size, const QString& help, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol)), m_tint(tint), m_background(background), m_size(size)
{
    // The button keeps this size at any text scale; only the glyph inside grows.
    setFixedSize(static_cast<int>(std::lround(size)), static_cast<int>(std::lround(size)));
    setToolTip(help);
    setAccessibleName(help);
    setCursor(Qt::PointingHandCursor);
    followTextScale(this);
}

// A button of size 28 gets a glyph of 12.6 before text scaling.
double PanelIconButton::glyphSize() const { return textScaled(m_size * 0.45); }

QSize PanelIconButton::sizeHint() const
{
    const int side = static_cast<int>(std::lround(m_size));
    return { side, side };
}

void PanelIconButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    // Hovering wins over the button's own background, but only while it is enabled; a button
    // without a background stays transparent at rest.
    const QColor fill = m_hovering && isEnabled() ? Palette::track().resolve(this)
        : m_background                           ? m_background->resolve(this)
                                                 : QColor(Qt::transparent);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 6, 6);
    const QColor tint = m_tint ? m_tint->resolve(this) : Palette::primaryText(this);
    Symbols::draw(painter, m_symbol, QRectF(rect()), glyphSize(), tint);
}

// The paint step reads m_hovering, so both the enter and the leave handler must ask for a repaint
// or the highlight would lag behind the pointer.
void PanelIconButton::enterEvent(QEnterEvent* event)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PanelIconButton::leaveEvent(QEvent* event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- FilledPanelButton ----

namespace {
QFont filledFont() { return kitFont(textScaled(12), QFont::DemiBold); }
} // namespace

FilledPanelButton::FilledPanelButton(const QString& text, DynamicColor color, QWidget* parent)
    : QAbstractButton(parent), m_color(color)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    followTextScale(this);
}

QSize FilledPanelButton::sizeHint() const
{
    QFontMetricsF metrics(filledFont());
    // The 20 is 10 pixels on each side of the text, the same inset that paintEvent uses for
    // drawing and eliding.
    return { static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 20)),
        static_cast<int>(std::ceil(metrics.height() + 14)) };
}

// Narrower than the size hint on purpose of layout: the button may shrink to 40 pixels, and
// paintEvent then elides the text. The height never goes below one line plus padding.
QSize FilledPanelButton::minimumSizeHint() const
{
    QFontMetricsF metrics(filledFont());
    return { 40, static_cast<int>(std::ceil(metrics.height() + 14)) };
}

void FilledPanelButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    QColor fill = m_color.resolve(this);
    // A held button fades to 80 percent of its colour's alpha, on top of any opacity set above.
    if (isDown())
        fill.setAlphaF(fill.alphaF() * 0.8f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    painter.setFont(filledFont());
    painter.setPen(Qt::white);
    QFontMetricsF metrics(filledFont());
    painter.drawText(QRectF(rect()).adjusted(10, 0, -10, 0), Qt::AlignCenter | Qt::TextSingleLine,
        metrics.elidedText(text(), Qt::ElideRight, width() - 20));
}

// ---- PanelTextButton ----

namespace {
QFont panelButtonFont() { return kitFont(textScaled(12), QFont::Medium); }
QFont trailingFont() { return monoFont(10.5, QFont::Normal); }
// Shared by sizeHint and paintEvent, so the measured and the drawn layout cannot drift apart.
constexpr double PadX = 10;
constexpr double PadY = 7;
constexpr double Gap = 6;
} // namespace

PanelTextButton::PanelTextButton(const QString& text, std::optional<std::string> symbol, QWidget* parent)
    : QAbstractButton(parent), m_symbol(std::move(symbol))
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Makes Qt repaint the button when the pointer enters or leaves, which paintEvent needs
    // because it reads underMouse and there are no hover handlers here.
    setAttribute(Qt::WA_Hover);
    followTextScale(this);
}

void PanelTextButton::setTrailing(const QString& text)
{
    if (text == m_trailing)
        return;
    m_trailing = text;
    updateGeometry();
    update();
}

// Only repaints: a colour does not change the size, unlike the symbol and the trailing text.
void PanelTextButton::setTextColor(std::optional<DynamicColor> color)
{
    m_textColor = color;
    update();
}

void PanelTextButton::setSymbol(std::optional<std::string> symbol)
{
    m_symbol = std::move(symbol);
    updateGeometry();
    update();
}

// With a symbol, a 50-pixel text at normal scale needs 20 + 50 + 10.5 + 6 = 86.5, rounded up to
// 87. Rounding up matters because paintEvent does not elide the text.
QSize PanelTextButton::sizeHint() const
{
    QFontMetricsF metrics(panelButtonFont());
    double width = PadX * 2 + metrics.horizontalAdvance(text());
    if (m_symbol)
        width += textScaled(10.5) + Gap;
    if (!m_trailing.isEmpty())
        width += Gap + QFontMetricsF(trailingFont()).horizontalAdvance(m_trailing);
    return { static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + PadY * 2)) };
}

void PanelTextButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    const bool lit = isDown() || underMouse();
    painter.setPen(Qt::NoPen);
    painter.setBrush((lit ? Palette::track() : Palette::raisedBackground()).resolve(this));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    const QColor color = m_textColor ? m_textColor->resolve(this) : Palette::primaryText(this);
    // From here x moves right past each part that is drawn, in the order and with the gaps that
    // sizeHint added up.
    double x = PadX;
    const double middle = height() / 2.0;
    if (m_symbol) {
        const double size = textScaled(10.5);
        Symbols::draw(painter, *m_symbol, QRectF(x, middle - size / 2, size, size), size, color);
        x += size + Gap;
    }
    QFontMetricsF metrics(panelButtonFont());
    painter.setFont(panelButtonFont());
    painter.setPen(color);
    painter.drawText(QPointF(x, middle - metrics.height() / 2 + metrics.ascent()), text());
    x += metrics.horizontalAdvance(text());
    if (!m_trailing.isEmpty()) {
        QFontMetricsF small(trailingFont());
        painter.setFont(trailingFont());
        painter.setPen(Palette::secondaryText().resolve(this));
        // Each text is centred by its own metrics, so the smaller trailing text shares the
        // button's middle line and not the main text's baseline.
        painter.drawText(QPointF(x + Gap, middle - small.height() / 2 + small.ascent()), m_trailing);
    }
}

} // namespace tarnel
