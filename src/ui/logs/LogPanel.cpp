/*
 * Paints a rounded surface whose colours are resolved against the widget at every repaint, so the
 * setters only store a value and ask for an update. The free functions build and recolour labels
 * and empty a layout so that it can be filled again.
 */
#include "ui/logs/LogPanel.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QPainter>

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
    // Half a pixel of inset keeps the one-pixel border inside the widget; a capsule 24 high gets a
    // box of 23 and a radius of 11.5.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = m_radius < 0 ? box.height() / 2 : m_radius;
    painter.setPen(m_border ? QPen(m_border->resolve(this), 1) : QPen(Qt::NoPen));
    painter.setBrush(m_fill.resolve(this));
    painter.drawRoundedRect(box, radius, radius);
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

void setLabelColor(QLabel* label, const DynamicColor& color)
{
    QPalette palette = label->palette();
    // The colour is resolved once and stored, not looked up again on repaint as the panel's fill
    // is.
    palette.setColor(QPalette::WindowText, color.resolve(label));
    label->setPalette(palette);
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hiding and unparenting take effect at once, so the old parent no longer lists the
            // widget while its deletion waits for the event loop.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace tarnel
