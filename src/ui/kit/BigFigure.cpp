#include "ui/kit/BigFigure.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace tarnel {

namespace {

constexpr double Spacing = 5;
constexpr double LeastScale = 0.6;

QFont valueFont(double size, double scale) { return kitFont(textScaled(size) * scale, QFont::DemiBold); }
QFont unitFont(double size, double scale) { return kitFont(textScaled(size) * 0.5 * scale, QFont::Medium); }

} // namespace

BigFigure::BigFigure(QString value, QString unit, double size, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)), m_unit(std::move(unit)), m_size(size)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followTextScale(this);
    m_fade.setDuration(200);
    m_fade.setEasingCurve(QEasingCurve::InOutQuad);
    m_fade.setStartValue(0.0);
    m_fade.setEndValue(1.0);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        m_previousValue.clear();
        m_previousUnit.clear();
        update();
    });
}

void BigFigure::setFigure(const QString& value, const QString& unit)
{
    if (value == m_value && unit == m_unit)
        return;
    bool valueChanged = value != m_value;
    m_previousValue = m_value;
    m_previousUnit = m_unit;
    m_value = value;
    m_unit = unit;
    updateGeometry();
    // The fade is keyed on the value text: a new unit alone swaps without one.
    if (valueChanged) {
        m_fade.stop();
        m_fade.start();
    } else {
        m_previousValue.clear();
        update();
    }
}

double BigFigure::naturalWidth(const QString& value, const QString& unit, double scale) const
{
    double width = QFontMetricsF(valueFont(m_size, scale)).horizontalAdvance(value);
    if (!unit.isEmpty())
        width += Spacing + QFontMetricsF(unitFont(m_size, scale)).horizontalAdvance(unit);
    return width;
}

double BigFigure::fitScale(double width) const
{
    double natural = naturalWidth(m_value, m_unit, 1.0);
    if (natural <= width || natural <= 0)
        return 1.0;
    return std::max(LeastScale, width / natural);
}

QSize BigFigure::sizeHint() const
{
    QFontMetricsF metrics(valueFont(m_size, 1.0));
    return { static_cast<int>(std::ceil(naturalWidth(m_value, m_unit, 1.0))),
        static_cast<int>(std::ceil(metrics.height())) };
}

QSize BigFigure::minimumSizeHint() const
{
    QSize hint = sizeHint();
    return { static_cast<int>(std::ceil(hint.width() * LeastScale)), hint.height() };
}

void BigFigure::paintFigure(QPainter& painter, const QString& value, const QString& unit, double opacity)
{
    double scale = fitScale(width());
    QFont numberFont = valueFont(m_size, scale);
    QFontMetricsF numberMetrics(numberFont);
    double baseline = (height() - QFontMetricsF(valueFont(m_size, 1.0)).height()) / 2
        + QFontMetricsF(valueFont(m_size, 1.0)).ascent();
    double available = width();

    painter.setOpacity(opacity);
    painter.setFont(numberFont);
    painter.setPen(Palette::primaryText(this));
    QString shownValue = numberMetrics.elidedText(value, Qt::ElideRight, available);
    painter.drawText(QPointF(0, baseline), shownValue);
    if (unit.isEmpty())
        return;
    double x = numberMetrics.horizontalAdvance(shownValue) + Spacing;
    QFont smallFont = unitFont(m_size, scale);
    painter.setFont(smallFont);
    painter.setPen(Palette::secondaryText().resolve(this));
    QString shownUnit = QFontMetricsF(smallFont).elidedText(unit, Qt::ElideRight, std::max(0.0, available - x));
    painter.drawText(QPointF(x, baseline), shownUnit);
}

void BigFigure::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    double progress = m_fade.state() == QAbstractAnimation::Running ? m_fade.currentValue().toDouble() : 1.0;
    if (progress < 1.0 && !m_previousValue.isNull())
        paintFigure(painter, m_previousValue, m_previousUnit, 1.0 - progress);
    paintFigure(painter, m_value, m_unit, progress);
}

} // namespace tarnel
