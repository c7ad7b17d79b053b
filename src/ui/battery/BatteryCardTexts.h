#pragma once

#include "model/SettingChoices.h"
#include "sampling/BatteryOutlook.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The words of the battery page's cards, worked out from an outlook.
namespace batterytexts {

struct Figure {
    std::string value;
    std::string unit;
};

// Charger card.
Figure chargerFigure(const ChargerFlow& flow);
bool chargerAtLimit(const ChargerFlow& flow);
std::string chargerNote(const BatteryStats& battery);
std::string chargerTooltip(const BatteryStats& battery, const ChargerFlow& flow);
// What the whole computer consumes, from the charger and the battery.
std::optional<double> machineWatts(const ChargerFlow& flow);

// Time card: which of its three forms it takes.
enum class TimeForm { untilFull, timeLeft, ifUnplugged };
TimeForm timeForm(const BatteryOutlook& outlook);
std::string timeTitle(TimeForm form);
Figure timeFigure(const BatteryOutlook& outlook, TimeForm form, Date now, const BatteryOutlook::ShortTime& shortTime);
std::string timeNote(const BatteryOutlook& outlook, TimeForm form, Date now, const BatteryOutlook::ShortTime& shortTime);
std::string timeExplanation(const BatteryOutlook& outlook);

// Health card.
std::string healthValue(const BatteryStats& battery);
std::optional<std::string> healthChip(const BatteryStats& battery);
std::optional<std::string> healthNote(const BatteryStats& battery);
std::string cyclesText(const BatteryStats& battery);
// Used share of the rated cycles; none without a usable rating.
std::optional<double> cyclesFraction(const BatteryStats& battery);
std::string healthTooltip(const BatteryStats& battery);

// Power card.
std::string powerNote(const BatteryOutlook& outlook);

} // namespace batterytexts

} // namespace tarnel
