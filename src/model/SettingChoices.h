#pragma once

#include "model/Choice.h"

#include <string>

namespace tarnel {

// The closed sets of values that settings take; stored by raw value.

enum class TemperatureUnit { celsius, fahrenheit };
enum class NetworkUnit { bytes, bits };
enum class CPUScale {
    perMac,  // a share of the whole computer: all cores together are 100 %
    perCore, // a share of one core: one busy core is 100 %
};
enum class AppIconChoice { mechanic, mint, night, classic };
enum class MenuBarIconChoice { pulse, tarnel };
enum class MenuBarStyle { icon, figure, graph, stacked };
enum class MenuBarMetric { cpu, memory, gpu, network, temperature, gpuTemperature, battery, servers };

template <>
struct ChoiceTraits<TemperatureUnit> {
    static constexpr std::array cases {
        std::pair { TemperatureUnit::celsius, std::string_view("celsius") },
        std::pair { TemperatureUnit::fahrenheit, std::string_view("fahrenheit") },
    };
};

template <>
struct ChoiceTraits<NetworkUnit> {
    static constexpr std::array cases {
        std::pair { NetworkUnit::bytes, std::string_view("bytes") },
        std::pair { NetworkUnit::bits, std::string_view("bits") },
    };
};

template <>
struct ChoiceTraits<CPUScale> {
    static constexpr std::array cases {
        std::pair { CPUScale::perMac, std::string_view("perMac") },
        std::pair { CPUScale::perCore, std::string_view("perCore") },
    };
};

template <>
struct ChoiceTraits<AppIconChoice> {
    static constexpr std::array cases {
        std::pair { AppIconChoice::mechanic, std::string_view("mechanic") },
        std::pair { AppIconChoice::mint, std::string_view("mint") },
        std::pair { AppIconChoice::night, std::string_view("night") },
        std::pair { AppIconChoice::classic, std::string_view("classic") },
    };
};

template <>
struct ChoiceTraits<MenuBarIconChoice> {
    static constexpr std::array cases {
        std::pair { MenuBarIconChoice::pulse, std::string_view("pulse") },
        std::pair { MenuBarIconChoice::tarnel, std::string_view("tarnel") },
    };
};

template <>
struct ChoiceTraits<MenuBarStyle> {
    static constexpr std::array cases {
        std::pair { MenuBarStyle::icon, std::string_view("icon") },
        std::pair { MenuBarStyle::figure, std::string_view("figure") },
        std::pair { MenuBarStyle::graph, std::string_view("graph") },
        std::pair { MenuBarStyle::stacked, std::string_view("stacked") },
    };
};

template <>
struct ChoiceTraits<MenuBarMetric> {
    static constexpr std::array cases {
        std::pair { MenuBarMetric::cpu, std::string_view("cpu") },
        std::pair { MenuBarMetric::memory, std::string_view("memory") },
        std::pair { MenuBarMetric::gpu, std::string_view("gpu") },
        std::pair { MenuBarMetric::network, std::string_view("network") },
        std::pair { MenuBarMetric::temperature, std::string_view("temperature") },
        std::pair { MenuBarMetric::gpuTemperature, std::string_view("gpuTemperature") },
        std::pair { MenuBarMetric::battery, std::string_view("battery") },
        std::pair { MenuBarMetric::servers, std::string_view("servers") },
    };
};

// The name of the icon image of a choice: "TarnelIcon" and the raw value with
// its first letter in upper case (TarnelIconMechanic …). Whether such an
// image exists is the user interface's to find out.
std::string appIconImageName(AppIconChoice choice);

} // namespace tarnel
