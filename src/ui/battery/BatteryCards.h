#pragma once

#include "model/SettingChoices.h"
#include "sampling/BatteryOutlook.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QHBoxLayout;

namespace tarnel {

class Sparkline;
struct CardParts;

// The battery page's row of cards: the charger (on external power) or the power draw, the time
// card and the health card. Without a battery the cards show their absent forms ("—"). A card
// is built again only when something it shows changed; the power line is fed in place.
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
    void refresh();
    CardParts chargerCard(const ChargerFlow& flow) const;
    CardParts powerCard() const;
    CardParts timeCard() const;
    CardParts healthCard() const;

    BatteryOutlook m_outlook;
    std::vector<double> m_livePower;
    TemperatureUnit m_unit = TemperatureUnit::celsius;
    QHBoxLayout* m_row;
    QWidget* m_cards[3] = {};
    std::string m_keys[3];
    mutable QPointer<Sparkline> m_powerLine; // set when the power card's footer is made
};

} // namespace tarnel
