/*
 * Builds an icon's image name from a choice's raw value: mint gives TarnelIconMint.
 */
#include "model/SettingChoices.h"

namespace tarnel {

std::string appIconImageName(AppIconChoice choice)
{
    std::string raw(rawValue(choice));
    if (!raw.empty() && raw[0] >= 'a' && raw[0] <= 'z')
        raw[0] = char(raw[0] - 'a' + 'A');
    return "TarnelIcon" + raw;
}

} // namespace tarnel
