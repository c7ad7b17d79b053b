#pragma once

#include <QObject>

namespace tarnel {

// The factor every font size of the kit is multiplied by. The kit never reads the settings:
// the application feeds this holder from Preferences.textScale and every kit view redraws
// when it changes.
class TextScale : public QObject {
    Q_OBJECT

public:
    static TextScale& shared();

    double value() const { return m_value; }
    // Not a finite positive number: 1.0. An equal value changes nothing.
    void setValue(double value);
    double scaled(double points) const { return points * m_value; }

signals:
    void changed(double value);

private:
    double m_value = 1.0;
};

} // namespace tarnel
