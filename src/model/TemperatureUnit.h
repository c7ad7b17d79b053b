#pragma once

namespace tarnel {

// Unit of every temperature shown; temperatures are measured in Celsius throughout.
enum class TemperatureUnit { celsius, fahrenheit };

} // namespace tarnel
