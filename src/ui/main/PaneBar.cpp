/*
 * Lays out, paints and handles the mouse for a row of capsule buttons, one per entry of m_panes.
 * No geometry is cached: painting, hit testing and tool tips go through buttonRect, which adds up
 * the widths of the earlier buttons, so they agree. Mouse events become an index through indexAt
 * and then change m_hovered or m_selection, whose setters start m_hover and m_slide. An animation
 * step asks only for a repaint, and paintEvent reads the current values. A change that affects the
 * width needs updateGeometry as well as update.
 */
#include "ui/main/PaneBar.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Symbols.h"
#include "ui/kit/TextScale.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>

namespace tarnel {

namespace {

constexpr double Spacing = 2;
constexpr double Inset = 3;
constexpr double IconGap = 5;
constexpr double VerticalPadding = 5;

QString titleOf(Pane pane)
{
    const auto title = paneTitle(pane);
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

double scale()
{
    return TextScale::shared().value();
}

double iconPoints(bool compact)
{
    return (compact ? 12 : 11) * scale();
}

// Takes the taller of the semibold line and the compact icon, the larger of the two icon sizes, so
// both forms have the same height. A line height of 15 at scale 1 gives 15 + 2 * 5 = 25.
double buttonHeight()
{
    const QFontMetricsF metrics(kitFont(12 * scale(), QFont::DemiBold));
    return std::ceil(std::max(metrics.height(), iconPoints(true))) + 2 * VerticalPadding;
}

} // namespace

PaneBar::PaneBar(QWidget* parent)
    : QWidget(parent)
{
    // Without tracking, move events come only while a mouse button is held, and the hover capsule
    // could not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Panes"));
    // A critically damped spring of 0.28 s settles much like this curve.
    m_slide.setDuration(280);
    m_slide.setEasingCurve(QEasingCurve::OutCubic);
    m_slide.setStartValue(0.0);
    m_slide.setEndValue(1.0);
    connect(&m_slide, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_hover.setDuration(120);
    m_hover.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_hover, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&m_hover, &QVariantAnimation::finished, this, [this] {
        // With the pointer on no button, the capsule it left has faded out and is dropped.
        // Restarting the animation midway emits no finished signal, so it does not come here.
        if (!m_hovered)
            m_fading.reset();
    });
    connect(&TextScale::shared(), &TextScale::changed, this, [this] {
        updateGeometry();
        update();
    });
}

void PaneBar::setPanes(std::vector<Pane> panes)
{
    if (panes == m_panes)
        return;
    m_panes = std::move(panes);
    if (m_hovered && !indexOf(*m_hovered))
        m_hovered.reset();
    updateGeometry();
    update();
}

void PaneBar::setSelection(Pane pane)
{
    if (pane == m_selection)
        return;
    // Read before m_selection changes: this is where the pill is drawn now, even midway through a
    // slide, so a quick second click continues from there without a jump.
    m_slideFrom = pillRect();
    m_selection = pane;
    if (isVisible() && !m_slideFrom.isEmpty()) {
        m_slide.stop();
        m_slide.start();
    }
    update();
}

void PaneBar::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    // m_slideFrom was measured in the other form, so a slide under way would mix two layouts; once
    // stopped, pillRect returns the target.
    m_slide.stop();
    updateGeometry();
    update();
}

QString PaneBar::toolTip(Pane pane, std::size_t position)
{
    QString text = titleOf(pane);
    // Position 0 gives Ctrl+1, position 9 gives 10 % 10 = 0 and so Ctrl+0; from position 10 on
    // there is no key.
    if (position < 10)
        text += QStringLiteral(" (Ctrl+%1)").arg((position + 1) % 10);
    return text;
}

double PaneBar::iconSize() const
{
    return iconPoints(m_compact);
}

// At scale 1 a compact button is 12 + 2 * 9 = 30 wide, a full one 11 + 2 * 10 + 5 = 36 plus its
// title. sidePadding repeats the 9 and 10 for painting, so the two must change together.
double PaneBar::buttonWidth(Pane pane, bool compact)
{
    const double side = compact ? 9 : 10;
    double width = iconPoints(compact) + 2 * side;
    if (!compact) {
        // The semibold width, so a button keeps its width when it is selected.
        const QFontMetricsF metrics(kitFont(12 * scale(), QFont::DemiBold));
        width += IconGap + metrics.horizontalAdvance(titleOf(pane));
    }
    return std::ceil(width);
}

// Three compact buttons at scale 1 need 2 * 3 + 3 * 30 + 2 * 2 = 100, with spacing between buttons
// only.
double PaneBar::formWidth(const std::vector<Pane>& panes, bool compact)
{
    double width = 2 * Inset;
    for (std::size_t i = 0; i < panes.size(); ++i)
        width += buttonWidth(panes[i], compact) + (i ? Spacing : 0);
    return width;
}

QRectF PaneBar::buttonRect(std::size_t index) const
{
    double x = Inset;
    for (std::size_t i = 0; i < index && i < m_panes.size(); ++i)
        x += buttonWidth(m_panes[i], m_compact) + Spacing;
    if (index >= m_panes.size())
        return {};
    const double height = buttonHeight();
    return { x, (this->height() - height) / 2, buttonWidth(m_panes[index], m_compact), height };
}

std::optional<std::size_t> PaneBar::indexOf(Pane pane) const
{
    for (std::size_t i = 0; i < m_panes.size(); ++i)
        if (m_panes[i] == pane)
            return i;
    return std::nullopt;
}

QRectF PaneBar::pillRect() const
{
    const auto index = indexOf(m_selection);
    if (!index)
        return {};
    const QRectF target = buttonRect(*index);
    if (m_slide.state() != QAbstractAnimation::Running || m_slideFrom.isEmpty())
        return target;
    // Only x and width are mixed: from x 3 to x 67 with t at 0.5 the pill stands at 35.
    const double t = m_slide.currentValue().toDouble();
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return { mix(m_slideFrom.x(), target.x()), target.y(), mix(m_slideFrom.width(), target.width()),
        target.height() };
}

// Tests the capsule and not its bounding box, so the gaps and the cut-off corners belong to no
// button.
std::optional<std::size_t> PaneBar::indexAt(const QPointF& point) const
{
    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        const QRectF rect = buttonRect(i);
        QPainterPath capsule;
        capsule.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        if (capsule.contains(point))
            return i;
    }
    return std::nullopt;
}

// One animation drives both capsules: the button just left moves to m_fading while the new one
// comes in. Coming from a gap there is nothing to move, and m_fading stays as it was.
void PaneBar::setHovered(std::optional<Pane> pane)
{
    if (pane == m_hovered)
        return;
    if (m_hovered)
        m_fading = m_hovered;
    m_hovered = pane;
    m_hover.stop();
    m_hover.setStartValue(0.0);
    m_hover.setEndValue(1.0);
    m_hover.start();
    update();
}

QSize PaneBar::sizeHint() const
{
    return { static_cast<int>(std::ceil(formWidth(m_panes, m_compact))),
        static_cast<int>(std::ceil(buttonHeight() + 2 * Inset)) };
}

QSize PaneBar::minimumSizeHint() const
{
    return sizeHint();
}

void PaneBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Palette::primaryText(this);
    const double fade = m_hover.state() == QAbstractAnimation::Running ? m_hover.currentValue().toDouble() : 1.0;

    auto capsule = [&](const QRectF& rect, QColor color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    };
    // Hover capsules: the one the pointer is on fades in, the one it left fades out.
    for (auto [pane, opacity] : { std::pair { m_hovered, fade }, std::pair { m_fading, 1.0 - fade } }) {
        if (!pane || *pane == m_selection || (m_fading && pane == m_fading && m_hovered == m_fading))
            continue;
        if (const auto index = indexOf(*pane)) {
            QColor color = primary;
            color.setAlphaF(0.06 * opacity);
            capsule(buttonRect(*index), color);
        }
    }
    if (const QRectF pill = pillRect(); !pill.isEmpty())
        capsule(pill, paneTint(m_selection).withOpacity(0.16).resolve(this));

    for (std::size_t i = 0; i < m_panes.size(); ++i) {
        const Pane pane = m_panes[i];
        const bool selected = pane == m_selection;
        const QRectF rect = buttonRect(i);
        QColor color = selected ? paneTint(pane).resolve(this) : primary;
        if (!selected)
            color.setAlphaF(0.75);
        const double icon = iconSize();
        const double side = sidePadding();
        const QRectF iconBox(rect.x() + side, rect.center().y() - icon / 2, icon, icon);
        Symbols::draw(painter, paneSymbol(pane), iconBox, icon, color);
        if (!m_compact) {
            // Measured in semibold even when the title is drawn in normal weight, as in
            // buttonWidth, so the slot fits the button and selecting it moves no neighbour.
            const QFont fixed = kitFont(12 * scale(), QFont::DemiBold);
            const double slot = QFontMetricsF(fixed).horizontalAdvance(titleOf(pane));
            const QRectF textBox(iconBox.right() + IconGap, rect.y(), slot, rect.height());
            painter.setFont(kitFont(12 * scale(), selected ? QFont::DemiBold : QFont::Normal));
            painter.setPen(color);
            painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, titleOf(pane));
        }
    }
}

void PaneBar::mouseMoveEvent(QMouseEvent* event)
{
    const auto index = indexAt(event->position());
    if (index)
        setHovered(m_panes[*index]);
    else
        setHovered(std::nullopt);
    QWidget::mouseMoveEvent(event);
}

void PaneBar::leaveEvent(QEvent* event)
{
    setHovered(std::nullopt);
    QWidget::leaveEvent(event);
}

void PaneBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (const auto index = indexAt(event->position())) {
            const Pane pane = m_panes[*index];
            // Set before the signal, so a slot that reads selection() gets the new pane. A click
            // on the selected pane emits too; setSelection alone does not.
            setSelection(pane);
            emit selected(pane);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

bool PaneBar::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const auto index = indexAt(help->pos()))
            QToolTip::showText(help->globalPos(), toolTip(m_panes[*index], *index), this,
                buttonRect(*index).toRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

} // namespace tarnel
