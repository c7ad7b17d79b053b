#pragma once

#include "ui/kit/DynamicColor.h"

#include <QString>

#include <string>
#include <utility>
#include <optional>

namespace tarnel {

class SettingsCard;
class SettingsSwitchRow;

namespace settings {

// A card holding one switch row (badge 30) and nothing else.
std::pair<SettingsCard*, SettingsSwitchRow*> switchCard(const QString& title, std::string symbol, DynamicColor color,
    std::optional<QString> detail = std::nullopt);

} // namespace settings
} // namespace tarnel
