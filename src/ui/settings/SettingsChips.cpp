/*
 * Paints the chips and the slot meter with which menu bar figures are chosen. The setters store
 * the state, renew the accessible text and ask for a repaint; the paint methods then derive every
 * colour, border and word from that stored state. Both chip kinds share the helpers for fitted
 * text, header and size, so chipSize() and the two paint methods must agree on margins and fonts.
 * The chips do not change their own mode or order when pressed: the owner sets these through
 * setState() and setMode().
 */
#include "ui/settings/SettingsChips.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/PlainToolTip.h"
#include "ui/kit/Symbols.h"
#include "ui/settings/SettingsLabels.h"
#include "ui/settings/SettingsTexts.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarnel {

using settings::AutoChipMode;

namespace {

constexpr double ChipRadius = 9;

// Text on one line that shrinks to 70 % before it is cut.
void drawFitted(QPainter& painter, const QRectF& box, QFont font, const QString& text, const QColor& color)
{
    const double natural = QFontMetricsF(font).horizontalAdvance(text);
    // Text 110 wide in a box of 100 is scaled by about 0.91 and fits. Text 200 wide would need 0.5
    // but stops at 0.7, about 140 wide, and is then cut with an ellipsis. The font is a copy, so
    // the caller's keeps its size.
    if (natural > box.width() && natural > 0)
        font.setPointSizeF(font.pointSizeF() * std::max(0.7, box.width() / natural));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(font).elidedText(text, Qt::ElideRight, int(box.width())));
}

void drawChipHeader(QPainter& painter, QWidget* widget, MenuBarMetric metric, const QColor& symbolColor, double top)
{
    const double symbol = textScaled(9.5);
    const QFont titleFont = kitFont(textScaled(10.5), QFont::Medium);
    const double line = QFontMetricsF(titleFont).height();
    Symbols::draw(painter, settings::metricSymbol(metric), QRectF(8, top + (line - symbol) / 2, symbol, symbol),
        symbol, symbolColor);
    // The title starts after the margin of 8, the symbol and a gap of 4; the width gives up the
    // same amounts plus the right margin. At text scale 1 a chip 90 wide leaves 60.5 for the
    // title.
    drawFitted(painter, QRectF(8 + symbol + 4, top, widget->width() - 16 - symbol - 4, line), titleFont,
        QString::fromUtf8(settings::metricShortTitle(metric).data(), int(settings::metricShortTitle(metric).size())),
        Palette::secondaryText().resolve(widget));
}

QSize chipSize(double valuePoints)
{
    const double header = QFontMetricsF(kitFont(textScaled(10.5), QFont::Medium)).height();
    const double value = QFontMetricsF(kitFont(textScaled(valuePoints), QFont::DemiBold)).height();
    // Top margin, header, gap, value and bottom margin, as the paint methods place them: a header
    // line of 13 and a value line of 16 give 49. The width is just a hint, since the chips ignore
    // it in their size policy.
    return { 90, int(std::ceil(8 + header + 4 + value + 8)) };
}

} // namespace

void paintOrderBadge(QPainter& painter, const QRectF& circle, int number, const QColor& ring)
{
    painter.setPen(Qt::NoPen);
    // The dark shade is used in both appearances, so the white number has the same ground in each.
    painter.setBrush(Palette::accent().resolve(Appearance::dark));
    painter.drawEllipse(circle);
    if (ring.isValid()) {
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // A pen 2 wide straddles its path, so moving the path in by 1 keeps the ring's outer edge
        // on the circle. An invalid colour means no ring.
        painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
    }
    QFont font = kitFont(textScaled(9), QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(circle, Qt::AlignCenter, QString::number(number));
}

SettingsFigureChip::SettingsFigureChip(MenuBarMetric metric, QWidget* parent)
    : QAbstractButton(parent)
    , m_metric(metric)
{
    // Has the chip repainted when the pointer enters or leaves; the hover tint in paintEvent()
    // depends on it.
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The text goes in with its length, so it need not end in a null character.
    setAccessibleName(QString::fromUtf8(settings::metricTitle(metric).data(), int(settings::metricTitle(metric).size())));
}

void SettingsFigureChip::setState(std::optional<QString> value, bool isOn, std::optional<int> order,
    std::optional<QString> help)
{
    m_value = std::move(value);
    m_on = isOn;
    m_order = order;
    setToolTip(help ? plainToolTip(*help) : QString());
    // Puts into words what is otherwise only painted: value "42%" with order 2 reads "42%. Figure
    // 2 in the menu bar". A missing value, painted as a dash, is spoken as not available.
    setAccessibleDescription(m_value.value_or(QStringLiteral("Not available on this computer"))
        + (m_order ? QStringLiteral(". Figure %1 in the menu bar").arg(*m_order) : QString()));
    update();
}

QSize SettingsFigureChip::sizeHint() const
{
    return chipSize(13);
}

void SettingsFigureChip::changeEvent(QEvent* event)
{
    // paintEvent() picks no disabled colours of its own, so the fading has to follow the enabled
    // state here.
    if (event->type() == QEvent::EnabledChange)
        settings::setFaded(this, isEnabled() ? 1.0 : 0.45);
    QAbstractButton::changeEvent(event);
}

void SettingsFigureChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, ChipRadius, ChipRadius);
    painter.fillPath(shape, Palette::raisedBackground().resolve(this));
    // The tint lies over the raised background. Being on wins over hovering, so a chosen chip does
    // not change under the pointer.
    if (m_on) {
        painter.fillPath(shape, Palette::accent().withOpacity(0.08).resolve(this));
    } else if (underMouse() && isEnabled()) {
        QColor hover = Palette::primaryText(this);
        hover.setAlphaF(0.035);
        painter.fillPath(shape, hover);
    }
    const double line = m_on ? 2 : 1;
    QPainterPath border;
    // The path moves in by half the line width and its radius shrinks by as much, so the border
    // stays inside the widget and its outer corner keeps ChipRadius: a line of 2 runs at inset 1
    // with radius 8, reaching 9 outside.
    border.addRoundedRect(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), ChipRadius - line / 2,
        ChipRadius - line / 2);
    painter.setPen(QPen((m_on ? Palette::accent() : Palette::hoverBackground()).resolve(this), line));
    painter.drawPath(border);

    drawChipHeader(painter, this, m_metric, settings::metricTint(m_metric).resolve(this), 8);
    const double header = QFontMetricsF(kitFont(textScaled(10.5), QFont::Medium)).height();
    QFont valueFont = kitFont(textScaled(13), QFont::DemiBold);
    const double valueHeight = QFontMetricsF(valueFont).height();
    drawFitted(painter, QRectF(8, 8 + header + 4, width() - 16, valueHeight), valueFont,
        m_value.value_or(QStringLiteral("—")),
        m_value ? Palette::primaryText(this) : Palette::tertiaryText().resolve(this));
    // Painted last, so the badge lies over the border in the top right corner; the ring in the
    // card's colour sets it apart from the chip.
    if (m_order) {
        const double side = textScaled(16);
        paintOrderBadge(painter, QRectF(width() - side - 2, 2, side, side), *m_order,
            Palette::cardBackground().resolve(this));
    }
}

SettingsAutoChip::SettingsAutoChip(MenuBarMetric metric, QWidget* parent)
    : QAbstractButton(parent)
    , m_metric(metric)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setAccessibleName(QString::fromUtf8(settings::metricTitle(metric).data(), int(settings::metricTitle(metric).size())));
    // The mode starts as off, and setMode() returns early for an unchanged mode, so the tool tip
    // and description for off must be set here.
    applyMode();
}

void SettingsAutoChip::setMode(AutoChipMode mode)
{
    // The page refreshes with every snapshot: a chip whose mode stays is not painted again.
    if (mode == m_mode)
        return;
    m_mode = mode;
    applyMode();
}

void SettingsAutoChip::applyMode()
{
    const AutoChipMode mode = m_mode;
    // A metric that is already a figure of the style cannot be pressed. The other two modes enable
    // the chip again.
    setEnabled(mode != AutoChipMode::always);
    const auto trigger = settings::metricTrigger(m_metric);
    setToolTip(plainToolTip(mode == AutoChipMode::always ? QStringLiteral("Always in the menu bar with this style.")
                                                         : QString::fromUtf8(trigger.data(), int(trigger.size()))));
    setAccessibleDescription(mode == AutoChipMode::automatic ? QStringLiteral("Shows when needed")
            : mode == AutoChipMode::off                      ? QStringLiteral("Off")
                                                             : QStringLiteral("Always shown"));
    update();
}

QSize SettingsAutoChip::sizeHint() const
{
    return chipSize(12.5);
}

void SettingsAutoChip::enterEvent(QEnterEvent* event)
{
    emit pointed(true);
    QAbstractButton::enterEvent(event);
}

void SettingsAutoChip::leaveEvent(QEvent* event)
{
    emit pointed(false);
    QAbstractButton::leaveEvent(event);
}

void SettingsAutoChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, ChipRadius, ChipRadius);
    painter.fillPath(shape, m_mode == AutoChipMode::always ? Palette::track().withOpacity(0.6).resolve(this)
                                                           : Palette::raisedBackground().resolve(this));
    if (m_mode == AutoChipMode::automatic) {
        painter.fillPath(shape, Palette::accent().withOpacity(0.08).resolve(this));
    } else if (m_mode == AutoChipMode::off && underMouse()) {
        QColor hover = Palette::primaryText(this);
        hover.setAlphaF(0.035);
        painter.fillPath(shape, hover);
    }
    if (m_mode == AutoChipMode::automatic) {
        QPen dashed(Palette::accent().resolve(this), 1.5, Qt::CustomDashLine, Qt::FlatCap);
        // Dash lengths count in pen widths, so dividing by 1.5 gives dashes of 4 and gaps of 2.5
        // in painter units.
        dashed.setDashPattern({ 4 / 1.5, 2.5 / 1.5 });
        painter.setPen(dashed);
    } else {
        painter.setPen(QPen(Palette::hoverBackground().resolve(this), 1));
    }
    painter.drawPath(shape);

    const QColor symbolColor = m_mode == AutoChipMode::off ? Palette::tertiaryText().resolve(this)
                                                           : settings::metricTint(m_metric).resolve(this);
    drawChipHeader(painter, this, m_metric, symbolColor, 8);
    const double header = QFontMetricsF(kitFont(textScaled(10.5), QFont::Medium)).height();
    const QFont wordFont = kitFont(textScaled(12.5), QFont::DemiBold);
    const QString word = m_mode == AutoChipMode::automatic ? QStringLiteral("Auto")
        : m_mode == AutoChipMode::off                     ? QStringLiteral("Off")
                                                          : QStringLiteral("Always");
    const QColor wordColor = m_mode == AutoChipMode::automatic ? Palette::accent().resolve(this)
        : m_mode == AutoChipMode::off                          ? Palette::tertiaryText().resolve(this)
                                                               : Palette::secondaryText().resolve(this);
    drawFitted(painter, QRectF(8, 8 + header + 4, width() - 16, QFontMetricsF(wordFont).height()), wordFont, word,
        wordColor);
}

SettingsSlotMeter::SettingsSlotMeter(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SettingsSlotMeter::setSlots(int used, int total)
{
    m_used = used;
    m_total = total;
    setAccessibleName(QStringLiteral("%1 of %2 figures chosen").arg(used).arg(total));
    // The size policy is fixed and the hint depends on both numbers, so the layout must be told to
    // ask for it again.
    updateGeometry();
    update();
}

QSize SettingsSlotMeter::sizeHint() const
{
    QFont font = kitFont(textScaled(11), QFont::Medium);
    // Four slots at text scale 1 take 4 × 12 + 3 × 3 = 57; the gap of 7 and the text follow.
    const double capsules = m_total * textScaled(12) + (m_total - 1) * 3;
    const double text = QFontMetricsF(font).horizontalAdvance(QStringLiteral("%1 of %2").arg(m_used).arg(m_total));
    return { int(std::ceil(capsules + 7 + text)), int(std::ceil(QFontMetricsF(font).height())) };
}

void SettingsSlotMeter::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = textScaled(12);
    const double h = textScaled(5);
    double x = 0;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < m_total; ++i) {
        // The first used capsules are filled: 2 of 4 colours indexes 0 and 1. A used count above
        // the total fills them all and draws no more.
        painter.setBrush(i < m_used ? Palette::accent().resolve(this) : Palette::tertiaryText().withOpacity(0.35).resolve(this));
        painter.drawRoundedRect(QRectF(x, (height() - h) / 2, w, h), h / 2, h / 2);
        x += w + 3;
    }
    QFont font = kitFont(textScaled(11), QFont::Medium);
    painter.setFont(font);
    painter.setPen(Palette::secondaryText().resolve(this));
    // After the loop x includes one gap too many, so 3 comes off before the 7 is added: with four
    // slots 60 − 3 + 7 = 64, matching the 57 + 7 in sizeHint().
    painter.drawText(QRectF(x - 3 + 7, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("%1 of %2").arg(m_used).arg(m_total));
}

} // namespace tarnel
