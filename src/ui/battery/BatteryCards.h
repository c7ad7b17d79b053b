#pragma once

#include "model/SettingChoices.h"
#include "sampling/BatteryOutlook.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;

namespace tarnel {

// The battery page's row of cards: the charger (on external power) or the power draw, the time
// card and the health card. Without a battery the cards show their absent forms ("—").
class BatteryCards : public QWidget {
    Q_OBJECT
public:
    explicit BatteryCards(QWidget* parent = nullptr);

    void setOutlook(const BatteryOutlook& outlook, std::vector<double> livePower);
    void setUnit(TemperatureUnit unit);
    // Every text shown, tooltips included, for tests.
    QStringList texts() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    QWidget* chargerCard(const ChargerFlow& flow) const;
    QWidget* powerCard() const;
    QWidget* timeCard() const;
    QWidget* healthCard() const;

    BatteryOutlook m_outlook;
    std::vector<double> m_livePower;
    TemperatureUnit m_unit = TemperatureUnit::celsius;
    QHBoxLayout* m_row;
};

} // namespace tarnel
