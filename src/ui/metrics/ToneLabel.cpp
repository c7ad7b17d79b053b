/*
 * Draws a one-line label by itself in place of QLabel's painting, fitting the text to the current
 * width at each drawing. The size hints measure the text at its unshrunk size, so shrinking starts
 * just where a layout gives less than that. During a cross-fade paintEvent blends two pixmaps,
 * which it makes on first need and keeps between frames until the text, size, colour or palette
 * changes. At rest the text is drawn directly.
 */
#include "ui/metrics/ToneLabel.h"

#include "ui/kit/FadeFrames.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/TextScale.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tarnel {

ToneLabel::ToneLabel(const QString& text, double points, QFont::Weight weight, std::optional<DynamicColor> color,
    QWidget* parent)
    : QLabel(parent), m_text(text), m_points(points), m_weight(weight), m_color(color)
{
    setText(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    applyFont();
    // With `this` as the context the connection ends with the label, so the shared object never
    // calls a deleted one.
    connect(&TextScale::shared(), &TextScale::changed, this, [this] {
        applyFont();
        updateGeometry();
        update();
    });
}

void ToneLabel::setShownText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The drawing of the outgoing text stays valid; a fade under way goes on towards the new text.
    m_fadeToDrawn = QPixmap();
    setText(text);
    updateGeometry();
    update();
}

void ToneLabel::setColor(std::optional<DynamicColor> color)
{
    m_color = color;
    // Both drawings have the old colour painted into them.
    dropDrawings();
    update();
}

void ToneLabel::setMonospacedDigits(bool on)
{
    m_monospacedDigits = on;
    applyFont();
}

double ToneLabel::basePoints() const
{
    return m_points * TextScale::shared().value();
}

QFont ToneLabel::fontAt(double points) const
{
    // The system fonts here draw their digits at one width already; the flag keeps the intent.
    return kitFont(points, m_weight);
}

void ToneLabel::applyFont()
{
    setFont(fontAt(basePoints()));
}

double ToneLabel::fittedPoints() const
{
    const double base = basePoints();
    // Before a layout has given the label a width there is nothing to fit to, so the base size
    // stands.
    if (m_shrink >= 1.0 || width() <= 0)
        return base;
    return fittedPointSize(fontAt(base), m_text, width(), m_shrink);
}

QSize ToneLabel::sizeHint() const
{
    const QFontMetricsF metrics(fontAt(basePoints()));
    return QSize(int(std::ceil(metrics.horizontalAdvance(m_text))) + 1, int(std::ceil(metrics.height())));
}

QSize ToneLabel::minimumSizeHint() const
{
    // A width of 0 lets a layout squeeze the label below its text, which is what brings shrinking
    // and the ellipsis into play.
    return QSize(0, sizeHint().height());
}

void ToneLabel::setCrossFade(const QString& previous, double progress)
{
    // The calls 0.0, 0.3, 0.7, 1.0 drop the drawings at the first and the last: the frames between
    // reuse one pair, and a finished fade holds no pixmaps.
    if (progress <= 0.0 || progress >= 1.0 || previous != m_fadeFrom)
        dropDrawings();
    m_fadeFrom = progress < 1.0 ? previous : QString();
    m_fadeProgress = std::clamp(progress, 0.0, 1.0);
    update();
}

void ToneLabel::dropDrawings()
{
    m_fadeFromDrawn = QPixmap();
    m_fadeToDrawn = QPixmap();
}

QPixmap ToneLabel::drawn(const QString& text) const
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels: a label of 100 x 20 at ratio 2 gets 200 x 40, while
    // the painter keeps using the label's own coordinates.
    QPixmap pixmap((QSizeF(size()) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(m_color ? m_color->resolve(this) : palette().color(QPalette::WindowText));
    drawText(painter, text);
    return pixmap;
}

void ToneLabel::drawText(QPainter& painter, const QString& text) const
{
    const double base = basePoints();
    // The size is worked out for the text passed in, not for m_text, so the outgoing text of a
    // fade keeps a fit of its own.
    const double points = m_shrink >= 1.0 || width() <= 0 ? base : fittedPointSize(fontAt(base), text, width(), m_shrink);
    const QFont font = fontAt(points);
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width());
    painter.drawText(QRectF(rect()), int(alignment() | Qt::AlignVCenter) | Qt::TextSingleLine, shown);
}

void ToneLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_fadeProgress < 1.0 && !size().isEmpty()) {
        // Rounded just as in drawn(), or the sizes would differ on each frame and the texts be
        // drawn again. A dropped pixmap has size 0 and so fails the comparison too.
        const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
        if (m_fadeFromDrawn.size() != pixels)
            m_fadeFromDrawn = drawn(m_fadeFrom);
        if (m_fadeToDrawn.size() != pixels)
            m_fadeToDrawn = drawn(m_text);
        const FadeOpacities opacity = fadeOpacities(m_fadeProgress);
        painter.setOpacity(opacity.outgoing);
        painter.drawPixmap(QPointF(0, 0), m_fadeFromDrawn);
        painter.setOpacity(opacity.incoming);
        painter.drawPixmap(QPointF(0, 0), m_fadeToDrawn);
        return;
    }
    painter.setPen(m_color ? m_color->resolve(this) : palette().color(QPalette::WindowText));
    drawText(painter, m_text);
}

void ToneLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        dropDrawings();
        update();
    }
}

} // namespace tarnel
