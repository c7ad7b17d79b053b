/*
 * Paints a rounded panel and a one-line label that shortens its text to fit, and offers helpers
 * for showing outside text literally and for emptying a layout. Both widgets keep their colours as
 * DynamicColor and resolve them on every paint. Setters store a value and request a repaint; those
 * that change the label's wanted size also tell the layout.
 */
#include "logs/viewer/LogPanel.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QTextDocument>

#include <cmath>

namespace tarnel {

LogPanel::LogPanel(DynamicColor fill, double radius, QWidget* parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
{
}

void LogPanel::setFill(DynamicColor fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
}

void LogPanel::setBorder(std::optional<DynamicColor> border)
{
    m_border = border;
    update();
}

void LogPanel::setRadius(double radius)
{
    m_radius = radius;
    update();
}

void LogPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A negative radius asks for fully rounded ends: a widget 24 high has a box 23 high and so a
    // radius of 11.5.
    const double radius = m_radius < 0 ? box.height() / 2 : m_radius;
    painter.setPen(m_border ? QPen(m_border->resolve(this), 1) : QPen(Qt::NoPen));
    painter.setBrush(m_fill.resolve(this));
    painter.drawRoundedRect(box, radius, radius);
}

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followTextScale(this);
}

void ElidedLabel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    // New text drops the old tooltip, so a caller that wants one must set it after setText.
    setToolTip(QString());
    if (m_sizeFollowsText)
        updateGeometry();
    update();
}

void ElidedLabel::setFontSpec(double points, QFont::Weight weight)
{
    m_points = points;
    m_weight = weight;
    updateGeometry();
    update();
}

void ElidedLabel::setColor(std::optional<DynamicColor> color)
{
    m_color = color;
    update();
}

void ElidedLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetricsF metrics(kitFont(textScaled(m_points), m_weight));
    // Rounded up, with one spare pixel in width, so that text given its full hint is not elided
    // through rounding.
    return { static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))) + 1, static_cast<int>(std::ceil(metrics.height())) };
}

// The small minimum width lets a layout squeeze the label; the text is then elided at paint time.
QSize ElidedLabel::minimumSizeHint() const { return { 20, sizeHint().height() }; }

void ElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFont font = kitFont(textScaled(m_points), m_weight);
    painter.setFont(font);
    painter.setPen(m_color ? m_color->resolve(this) : Palette::primaryText(this));
    const QFontMetricsF metrics(font);
    painter.drawText(QRectF(rect()), static_cast<int>(m_alignment) | Qt::TextSingleLine, metrics.elidedText(m_text, m_mode, width()));
}

QLabel* plainLabel(const QString& text, double points, QFont::Weight weight, QWidget* parent)
{
    auto label = new QLabel(parent);
    // Outside text is never read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(kitFont(textScaled(points), weight));
    return label;
}

// The colour is resolved once and stored in the palette, so a later change of appearance needs
// another call.
void setLabelColor(QLabel* label, const DynamicColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.resolve(label));
    label->setPalette(palette);
}

QString plainToolTip(const QString& text)
{
    // Qt guesses whether a tooltip is rich text, so the text is escaped to show any markup
    // literally. Empty text stays empty, which means no tooltip.
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // Deletion waits for the event loop because the widget may be the one whose event led
            // here. Hiding and unparenting take it off the screen at once.
            widget->deleteLater();
        }
        // takeAt hands over ownership of the item, and deleting a widget's item leaves the widget
        // itself alone.
        delete item;
    }
}

} // namespace tarnel
