/*
 * Builds a headerless card around one switch row and returns both: the card to place, and the row
 * to connect. The card's layout makes the card the row's owner.
 */
#include "ui/settings/SettingsCards.h"

#include "ui/settings/SettingsCard.h"
#include "ui/settings/SettingsSwitch.h"

#include <QVBoxLayout>

namespace tarnel::settings {

std::pair<SettingsCard*, SettingsSwitchRow*> switchCard(const QString& title, std::string symbol, DynamicColor color,
    std::optional<QString> detail)
{
    auto* card = new SettingsCard;
    auto* row = new SettingsSwitchRow(title, std::move(detail), std::move(symbol), color, 30);
    card->content()->addWidget(row, 0, Qt::AlignVCenter);
    return { card, row };
}

} // namespace tarnel::settings
