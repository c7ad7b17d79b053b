#pragma once

#include <string>
#include <string_view>

namespace tarnel {

// The locale that decides units of measurement: LC_ALL, else LC_MEASUREMENT,
// else LANG (the first one set and not empty); "C" when none is.
std::string measurementLocaleName();

// Whether a locale name (language_TERRITORY.codeset@modifier) uses the US
// measurement system: the territories US, LR and MM do.
bool usesUSMeasurementSystem(std::string_view localeName);

} // namespace tarnel
