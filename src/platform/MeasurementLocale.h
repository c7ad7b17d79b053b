#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// The locale of one category ("LC_TIME"): LC_ALL, else the category's own
// variable, else LANG (the first one set and not empty); "C" when none is.
std::string localeNameOf(const char* category);

// The locale that decides units of measurement: that of LC_MEASUREMENT.
std::string measurementLocaleName();

// Whether a locale name (language_TERRITORY.codeset@modifier) uses the US
// measurement system: the territories US, LR and MM do.
bool usesUSMeasurementSystem(std::string_view localeName);

} // namespace tarnel
