#pragma once

#include "ui/kit/DynamicColor.h"

#include <QWidget>

class QToolButton;

namespace tarnel {

class KitLabel;

// A threshold in a tinted badge with a pair of arrows beside it. Each press steps the value
// by `step` within [minimum, maximum] and emits stepped(newValue); the caller stores it and
// sets the badge's text again.
class SettingsValueStepper : public QWidget {
    Q_OBJECT

public:
    SettingsValueStepper(const QString& label, double minimum, double maximum, double step, DynamicColor color,
        QWidget* parent = nullptr);

    void setValue(double value, const QString& text);
    double value() const { return m_value; }
    QString text() const;
    // One press: the value moved by `direction` steps, held to the range.
    double stepped(int direction) const;
    void press(int direction);

signals:
    void valueStepped(double value);

protected:
    void changeEvent(QEvent* event) override;

private:
    double m_minimum;
    double m_maximum;
    double m_step;
    double m_value = 0;
    KitLabel* m_badge;
    QToolButton* m_up;
    QToolButton* m_down;
    DynamicColor m_color;
};

} // namespace tarnel
