/*
 * Draws the scan bar and animates it on two separate clocks. setFraction() turns the given value
 * into a target width and lets the value animation move m_shown towards it, while a repeating
 * timer only requests repaints for the light band. paintEvent() reads m_shown and the wall clock,
 * so the band needs no state of its own. Visibility and the reduced motion setting decide whether
 * either of them runs.
 */
#include "ui/storage/ScanProgressBar.h"

#include "ui/kit/Palette.h"
#include "ui/storage/ScanStatusLook.h"

#include <QAccessible>
#include <QDateTime>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace tarnel {

namespace {

constexpr double ShimmerBand = 80;
constexpr double ShimmerPeriod = 1.6;

// Seconds since 1 January 2001, so every bar on screen shimmers in step.
double shimmerClock()
{
    // Computed once; only the shared starting point matters for keeping the bars in step.
    static const qint64 reference = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return double(QDateTime::currentMSecsSinceEpoch() - reference) / 1000.0;
}

} // namespace

ScanProgressBar::ScanProgressBar(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(6);
    setAccessibleName(QStringLiteral("Scan progress"));
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(450);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_shown = value.toDouble();
        update();
    });
    m_shimmer = new QTimer(this);
    m_shimmer->setInterval(1000 / 30);
    connect(m_shimmer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    // Needs the animation created above. The bar is not visible yet, so this sets the starting
    // fill directly.
    setFraction(0);
}

void ScanProgressBar::setFraction(double fraction)
{
    const double target = scanBarShownFraction(fraction);
    m_fraction = fraction;
    // Not a number is described as 100 %, matching the full bar drawn for it, and is kept away
    // from lround, which has no defined result for it.
    setAccessibleDescription(QLocale().toString(qlonglong(std::lround(std::isnan(fraction) ? 100 : fraction * 100)))
        + QStringLiteral("%"));
    // Stopped first so that a new run starts from the width on screen now, not from the old
    // target.
    m_animation->stop();
    if (m_reduceMotion || !isVisible() || target == m_shown) {
        m_shown = target;
        update();
        return;
    }
    m_animation->setStartValue(m_shown);
    m_animation->setEndValue(target);
    m_animation->start();
}

void ScanProgressBar::setReduceMotion(bool reduce)
{
    m_reduceMotion = reduce;
    // Stopping leaves m_shown somewhere along the way, so it is moved to the final width by hand.
    if (reduce && m_animation->state() == QAbstractAnimation::Running) {
        m_animation->stop();
        m_shown = scanBarShownFraction(m_fraction);
    }
    applyShimmer();
    update();
}

bool ScanProgressBar::shimmering() const
{
    return m_shimmer->isActive();
}

void ScanProgressBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    applyShimmer();
}

void ScanProgressBar::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    applyShimmer();
}

void ScanProgressBar::applyShimmer()
{
    if (isVisible() && !m_reduceMotion)
        m_shimmer->start();
    else
        m_shimmer->stop();
}

void ScanProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = rect();
    const double radius = track.height() / 2;
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, radius, radius);
    painter.fillPath(trackPath, Palette::hoverBackground().resolve(this));
    const double fillWidth = track.width() * m_shown;
    QPainterPath fill;
    fill.addRoundedRect(QRectF(0, 0, fillWidth, track.height()), radius, radius);
    painter.fillPath(fill, Palette::disk().resolve(this));
    if (m_reduceMotion)
        return;
    const double p = std::fmod(shimmerClock(), ShimmerPeriod) / ShimmerPeriod;
    // The band starts just left of the bar and ends just past the fill. With a fill of 120, x goes
    // from -80 to 120, and halfway through the period it is 200 * 0.5 - 80 = 20.
    const double x = (fillWidth + ShimmerBand) * p - ShimmerBand;
    QLinearGradient band(x, 0, x + ShimmerBand, 0);
    band.setColorAt(0, QColor(255, 255, 255, 0));
    band.setColorAt(0.5, QColor(255, 255, 255, int(255 * 0.35)));
    band.setColorAt(1, QColor(255, 255, 255, 0));
    // Keeps the band inside the rounded fill, as its rectangle reaches beyond it at both ends of
    // the run.
    painter.setClipPath(fill);
    painter.fillRect(QRectF(x, 0, ShimmerBand, track.height()), band);
}

} // namespace tarnel
