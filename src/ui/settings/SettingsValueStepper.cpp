/*
 * Turns arrow presses into proposed values and leaves the stored one to the owner. A press
 * computes the next value and emits it; m_value moves only when the owner answers with setValue,
 * which also renews the badge and the arrows. Without that answer, the next press proposes the
 * same value again.
 */
#include "ui/settings/SettingsValueStepper.h"

#include "ui/kit/KitFont.h"
#include "ui/kit/KitLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

SettingsValueStepper::SettingsValueStepper(const QString& label, double minimum, double maximum, double step,
    DynamicColor color, QWidget* parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_badge(new KitLabel(QString(), 12, QFont::DemiBold, color))
    , m_up(new QToolButton)
    , m_down(new QToolButton)
    , m_color(color)
{
    setAccessibleName(label);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    QFont digits = m_badge->font();
    m_badge->setFont(digits);
    m_badge->setContentsMargins(7, 2, 7, 2);
    m_badge->setAutoFillBackground(false);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    auto* arrows = new QWidget;
    auto* arrowLayout = new QVBoxLayout(arrows);
    arrowLayout->setContentsMargins(0, 0, 0, 0);
    arrowLayout->setSpacing(0);
    for (auto [button, arrow, direction, name] : { std::tuple { m_up, Qt::UpArrow, 1, "Increase" },
             std::tuple { m_down, Qt::DownArrow, -1, "Decrease" } }) {
        button->setArrowType(arrow);
        button->setAutoRaise(true);
        button->setFixedSize(16, 10);
        button->setAccessibleName(label + QLatin1Char(' ') + QLatin1String(name));
        button->setAutoRepeat(true);
        // A plain copy, since a structured binding cannot be captured by a lambda before C++20.
        const int d = direction;
        connect(button, &QToolButton::clicked, this, [this, d] { press(d); });
        arrowLayout->addWidget(button);
    }
    layout->addWidget(arrows, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The value is taken as given, not clamped. With a range of 0 to 100 and a step of 5, 120 disables
// the up arrow, and one press down gives 100.
void SettingsValueStepper::setValue(double value, const QString& text)
{
    m_value = value;
    m_badge->setText(text);
    setAccessibleDescription(text);
    // The badge's capsule is drawn by a style sheet so it follows the badge's size.
    const QColor fill = m_color.withOpacity(0.14).resolve(this);
    // Set after the text, because the radius is half the badge's new height: 18 high gives 9.
    m_badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: %5px;")
                               .arg(fill.red())
                               .arg(fill.green())
                               .arg(fill.blue())
                               .arg(fill.alphaF())
                               .arg(m_badge->sizeHint().height() / 2));
    m_up->setEnabled(isEnabled() && value < m_maximum);
    m_down->setEnabled(isEnabled() && value > m_minimum);
}

QString SettingsValueStepper::text() const
{
    return m_badge->fullText();
}

// Near a limit the step is cut short: 85 plus 10 with a maximum of 90 gives 90, and the next step
// down gives 80, not 85. The minimum must not exceed the maximum.
double SettingsValueStepper::stepped(int direction) const
{
    return std::clamp(m_value + direction * m_step, m_minimum, m_maximum);
}

void SettingsValueStepper::press(int direction)
{
    const double next = stepped(direction);
    if (next == m_value)
        return;
    emit valueStepped(next);
}

void SettingsValueStepper::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        // Arrows disabled by setValue while the whole control was disabled would stay so when it
        // is enabled again, so both are worked out anew.
        m_up->setEnabled(isEnabled() && m_value < m_maximum);
        m_down->setEnabled(isEnabled() && m_value > m_minimum);
    }
    QWidget::changeEvent(event);
}

} // namespace tarnel
