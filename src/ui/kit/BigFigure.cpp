#include "ui/kit/BigFigure.h"

#include "ui/kit/FadeFrames.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tarnel {

namespace {

constexpr double Spacing = 5;
constexpr double LeastScale = 0.6;

QFont valueFont(double size, double scale) { return kitFont(textScaled(size) * scale, QFont::DemiBold); }
QFont unitFont(double size, double scale) { return kitFont(textScaled(size) * 0.5 * scale, QFont::Medium); }

} // namespace

BigFigure::BigFigure(QString value, QString unit, double size, QWidget* parent)
    : QWidget(parent), m_value(std::move(value)), m_unit(std::move(unit)), m_size(size)
    , m_valueFont(size, QFont::DemiBold), m_unitFont(size * 0.5, QFont::Medium)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followTextScale(this);
}

BigFigure::~BigFigure()
{
    FadeFrames::shared().remove(this);
}

double BigFigure::fadeProgress() const
{
    return m_fade >= 1.0 ? 1.0 : QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(m_fade);
}

void BigFigure::stepFade(double progress)
{
    m_fade = progress;
    if (progress >= 1.0) {
        m_previousValue.clear();
        m_previousUnit.clear();
    }
    update();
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
    m_natural.reset();
    // Only a new size asks the window to lay itself out again.
    const QSize laidOut = m_hint;
    if (sizeHint() != laidOut)
        updateGeometry();
    // The fade is keyed on the value text: a new unit alone swaps without one.
    if (valueChanged) {
        std::swap(m_previous, m_current);
        m_fade = 0.0;
        FadeFrames::shared().start(this, [this](double progress) { stepFade(progress); });
    } else {
        m_previousValue.clear();
        update();
    }
}

void BigFigure::setBackdrop(std::optional<DynamicColor> backdrop)
{
    m_backdrop.set(*this, backdrop);
    update();
}

BigFigure::Natural BigFigure::naturalWidths(const QString& value, const QString& unit) const
{
    Natural natural;
    natural.value = m_valueFont.metrics().horizontalAdvance(value);
    natural.whole = natural.value;
    if (!unit.isEmpty())
        natural.whole += Spacing + m_unitFont.metrics().horizontalAdvance(unit);
    return natural;
}

const BigFigure::Natural& BigFigure::currentNatural() const
{
    const double points = textScaled(m_size);
    if (!m_natural || m_natural->first != points)
        m_natural = std::make_pair(points, naturalWidths(m_value, m_unit));
    return m_natural->second;
}

double BigFigure::currentNaturalWidth() const
{
    return currentNatural().whole;
}

double BigFigure::fitScale(double width) const
{
    double natural = currentNaturalWidth();
    if (natural <= width || natural <= 0)
        return 1.0;
    return std::max(LeastScale, width / natural);
}

QSize BigFigure::sizeHint() const
{
    // Layouts ask often, and a figure changes every sample: only its width is measured again.
    const double points = textScaled(m_size);
    if (!m_lineHeight || m_lineHeight->first != points)
        m_lineHeight = std::make_pair(points, static_cast<int>(std::ceil(m_valueFont.metrics().height())));
    m_hint = { static_cast<int>(std::ceil(currentNaturalWidth())), m_lineHeight->second };
    return m_hint;
}

QSize BigFigure::minimumSizeHint() const
{
    QSize hint = sizeHint();
    return { static_cast<int>(std::ceil(hint.width() * LeastScale)), hint.height() };
}

void BigFigure::paintFigure(QPainter& painter, const QString& value, const QString& unit)
{
    // Each figure fits itself: one leaving during the fade keeps the size it was shown at. The shown texts'
    // widths are known from laying them out.
    const bool shown = value == m_value && unit == m_unit;
    const Natural natural = shown ? currentNatural() : naturalWidths(value, unit);
    const double available = width();
    const QFontMetricsF& fullMetrics = m_valueFont.metrics();
    const double baseline = (height() - fullMetrics.height()) / 2 + fullMetrics.ascent();
    const QColor primary = Palette::primaryText(this);
    if (natural.whole <= available) {
        // All of it fits at full size: nothing is shrunk or cut, and where the unit starts is measured already.
        painter.setFont(m_valueFont.font());
        painter.setPen(primary);
        painter.drawText(QPointF(0, baseline), value);
        if (unit.isEmpty())
            return;
        painter.setFont(m_unitFont.font());
        painter.setPen(Palette::secondaryText().resolve(this));
        painter.drawText(QPointF(natural.value + Spacing, baseline), unit);
        return;
    }
    const double scale = std::max(LeastScale, available / natural.whole);
    QFont numberFont = valueFont(m_size, scale);
    QFontMetricsF numberMetrics(numberFont);

    painter.setFont(numberFont);
    painter.setPen(primary);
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

const QPixmap& BigFigure::drawn(Drawn& cache, const QString& value, const QString& unit)
{
    const qreal ratio = devicePixelRatioF();
    const double points = textScaled(m_size);
    const QRgb primary = Palette::primaryText(this).rgba();
    const QRgb secondary = Palette::secondaryText().resolve(this).rgba();
    if (cache.value == value && cache.unit == unit && cache.size == size() && cache.ratio == ratio
        && cache.points == points && cache.primary == primary && cache.secondary == secondary)
        return cache.pixmap;
    // A figure keeps its size from sample to sample: the drawing it replaces lends it its pixels.
    QPixmap pixmap = std::move(cache.pixmap);
    cache = { value, unit, size(), ratio, points, primary, secondary, QPixmap() };
    if (size().isEmpty())
        return cache.pixmap;
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (pixmap.size() != pixels)
        pixmap = QPixmap(pixels);
    cache.pixmap = std::move(pixmap);
    cache.pixmap.setDevicePixelRatio(ratio);
    cache.pixmap.fill(Qt::transparent);
    QPainter painter(&cache.pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintFigure(painter, value, unit);
    return cache.pixmap;
}

void BigFigure::paintEvent(QPaintEvent*)
{
    // Each text is shaped and drawn once; the frames of a fade only blend the two drawings.
    QPainter painter(this);
    m_backdrop.fill(painter, *this);
    const double progress = fadeProgress();
    const FadeOpacities opacity = progress < 1.0 && !m_previousValue.isNull() ? fadeOpacities(progress) : FadeOpacities {};
    if (opacity.outgoing > 0) {
        painter.setOpacity(opacity.outgoing);
        painter.drawPixmap(QPointF(0, 0), drawn(m_previous, m_previousValue, m_previousUnit));
    }
    // A first figure has nothing to give way to: it comes in over the whole fade.
    const double incoming = m_previousValue.isNull() ? progress : opacity.incoming;
    if (incoming <= 0)
        return;
    painter.setOpacity(incoming);
    painter.drawPixmap(QPointF(0, 0), drawn(m_current, m_value, m_unit));
}

} // namespace tarnel
