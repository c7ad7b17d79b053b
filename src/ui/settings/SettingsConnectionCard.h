#pragma once

#include "ui/settings/SettingsCard.h"

namespace tarnel {

class Preferences;
class SettingsSwitch;

// This computer, the router and the public address the measurement pings, joined by dotted
// links: in the network colour while measuring is on, grey while it is off.
class SettingsConnectionDiagram : public QWidget {
    Q_OBJECT

public:
    SettingsConnectionDiagram(QString address, QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_address;
    bool m_active = true;
};

// The switch that starts and stops the connection measurement, with its diagram.
class SettingsConnectionCard : public SettingsCard {
    Q_OBJECT

public:
    SettingsConnectionCard(Preferences& preferences, QString address, QWidget* parent = nullptr);
    void refresh();

private:
    Preferences& m_preferences;
    SettingsSwitch* m_switch;
    SettingsConnectionDiagram* m_diagram;
};

} // namespace tarnel
