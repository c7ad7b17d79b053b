/*
 * Paints an on/off switch by hand and builds the settings row that holds it beside a badge and
 * text. The state lives in the button's own checked flag: a click flips it, and the toggled signal
 * makes the row recolour its badge. Setting the state from code through setOn() blocks that
 * signal, so the row's setOn() has to recolour the badge itself.
 */
#include "ui/settings/SettingsSwitch.h"

#include "ui/kit/FocusRing.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/settings/SettingsLabels.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tarnel {

SettingsSwitch::SettingsSwitch(const QString& label, QWidget* parent)
    : QAbstractButton(parent)
{
    // Without this Qt ignores setChecked() and a click would not flip the state.
    setCheckable(true);
    setAccessibleName(label);
    setToolTip(QString());
    setFocusPolicy(Qt::StrongFocus);
    setDrawsOwnFocus(this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Blocking signals lets a stored setting be loaded without being reported as a change, which could
// otherwise be written back.
void SettingsSwitch::setOn(bool on)
{
    const QSignalBlocker blocker(this);
    setChecked(on);
    update();
}

// The size policy is Fixed, so layouts give the switch exactly this size.
QSize SettingsSwitch::sizeHint() const
{
    return { 32, 18 };
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.5);
    // At 32 by 18 the track runs from x 1 to 31 with radius 8, and the knob is 12 wide. Its left
    // edge is at 3 when off and at 31 - 2 - 12 = 17 when on, leaving a margin of 2 at either end.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const double radius = track.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? Palette::accent().resolve(this) : Palette::hoverBackground().resolve(this));
    painter.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    // The brush must be cleared first, or the knob's white would fill the whole ring.
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Palette::accent().withOpacity(0.5).resolve(this), 1.5));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
    }
}

// The symbol is moved into m_symbol only after the badge has read it. This relies on m_badge being
// declared before m_symbol in the header.
SettingsSwitchRow::SettingsSwitchRow(const QString& title, std::optional<QString> detail, std::string symbol,
    DynamicColor color, double badge, QWidget* parent)
    : QWidget(parent)
    , m_badge(new IconBadge(symbol, Palette::tertiaryText(), textScaled(badge)))
    , m_switch(new SettingsSwitch(title))
    , m_symbol(std::move(symbol))
    , m_color(color)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(11);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    auto* text = new QWidget;
    auto* textLayout = new QVBoxLayout(text);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(2);
    auto* titleLabel = new KitLabel(title, 13, QFont::DemiBold);
    titleLabel->setWordWrap(true);
    textLayout->addWidget(titleLabel);
    if (detail)
        textLayout->addWidget(settings::wrappedNote(*detail));
    layout->addWidget(text, 1, Qt::AlignVCenter);
    layout->addSpacing(8);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);
    // Listening to toggled rather than clicked also catches a setChecked() made directly on the
    // switch.
    connect(m_switch, &QAbstractButton::toggled, this, [this] { tint(); });
}

void SettingsSwitchRow::setOn(bool on)
{
    m_switch->setOn(on);
    tint();
}

// Uses the row's effective enabled state, so disabling a parent widget also greys the badge.
void SettingsSwitchRow::tint()
{
    const bool lit = m_switch->isChecked() && isEnabled();
    m_badge->setSymbol(m_symbol, lit ? m_color : Palette::tertiaryText());
}

// Qt sends EnabledChange for a disabled parent as well, so fading and tint follow in both cases.
// The base class still receives the event.
void SettingsSwitchRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        settings::setFaded(this, isEnabled() ? 1.0 : 0.5);
        tint();
    }
    QWidget::changeEvent(event);
}

} // namespace tarnel
