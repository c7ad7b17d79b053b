#pragma once

#include "model/BluetoothBattery.h"
#include "sampling/BatteryOutlook.h"

#include <QWidget>

#include <vector>

class QVBoxLayout;

namespace tarnel {

// The panel's battery section: charge and state, the phase rows, health and the Bluetooth devices.
class PanelBatterySection : public QWidget {
    Q_OBJECT
public:
    explicit PanelBatterySection(QWidget* parent = nullptr);

    // `levels`: the six-hour history levels, else the newest live battery readings.
    void setData(const BatteryOutlook& outlook, std::vector<BluetoothBattery> devices, std::vector<double> levels);
    QStringList texts() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();

    BatteryOutlook m_outlook;
    std::vector<BluetoothBattery> m_devices;
    std::vector<double> m_levels;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
};

} // namespace tarnel
