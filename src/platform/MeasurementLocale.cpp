/*
 * Works out which locale applies to a category from the environment, and whether its territory
 * measures in US units.
 */
#include "platform/MeasurementLocale.h"

#include <cstdlib>

namespace tarnel {

std::string localeNameOf(const char* category)
{
    for (const char* variable : { "LC_ALL", category, "LANG" }) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return value;
    }
    return "C";
}

std::string measurementLocaleName()
{
    return localeNameOf("LC_MEASUREMENT");
}

bool usesUSMeasurementSystem(std::string_view localeName)
{
    const size_t underscore = localeName.find('_');
    if (underscore == std::string_view::npos)
        return false;
    std::string_view territory = localeName.substr(underscore + 1);
    // "en_US.UTF-8" leaves "US" here; without a codeset or modifier the whole rest is kept. A name
    // with no underscore, such as "C", has already returned false.
    territory = territory.substr(0, territory.find_first_of(".@"));
    return territory == "US" || territory == "LR" || territory == "MM";
}

} // namespace tarnel
