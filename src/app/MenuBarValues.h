#pragma once

#include "model/SettingChoices.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarnel {

// What the status item draws. The model fills the figures, rounded so that a
// change too small to see makes no new value; the label sets the display
// options (compact, memoryPressure, showUpload, ready, bits, fahrenheit) from
// the settings when it draws.
struct MenuBarValues {
    bool compact = false;
    bool memoryPressure = false;
    bool showUpload = true;
    double pressure = 0; // 0…1
    bool ready = false;
    double cpu = 0;    // 0…1 of the whole machine
    double memory = 0; // 0…1 of the installed memory
    std::optional<double> gpu;
    double netIn = 0;  // bytes per second
    double netOut = 0; // bytes per second
    std::optional<double> temperature;    // °C
    std::optional<double> gpuTemperature; // °C
    std::optional<double> battery;        // percent
    bool charging = false;
    bool bits = false;
    bool fahrenheit = false;
    bool strained = false;
    bool leaking = false;
    int64_t servers = 0;
    std::vector<double> history; // bar heights 0…1, oldest first
    std::vector<MenuBarMetric> autoFigures;

    friend bool operator==(const MenuBarValues&, const MenuBarValues&) = default;
};

} // namespace tarnel
