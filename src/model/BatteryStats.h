#pragma once

#include "model/ChargerInfo.h"

#include <cstdint>
#include <optional>

namespace tarnel {

// The internal battery and the adapter. A default-constructed record is the
// empty battery record: what a machine without a battery reads.
struct BatteryStats {
    bool present = false;
    double percent = 0; // 0…100
    bool isCharging = false;
    bool onAC = true;
    bool fullyCharged = false;
    std::optional<int64_t> minutesRemaining; // to full while charging, to empty while discharging
    int64_t cycleCount = 0;
    std::optional<double> health;      // percent of design capacity, at most 100
    std::optional<double> temperature; // degrees Celsius
    std::optional<double> powerDraw;   // watts, |voltage × current|; absent at or below 0.05 W
    std::optional<int64_t> adapterWatts;
    std::optional<double> designCapacity;  // mAh
    std::optional<double> nominalCapacity; // mAh
    std::optional<double> fullCapacity;    // mAh
    std::optional<double> voltage;  // volts
    std::optional<double> amperage; // amperes; negative while discharging
    std::optional<double> recentDrain; // mean discharge current over 300 s, amperes, positive
    std::optional<int64_t> ratedCycles;
    bool needsService = false;
    std::optional<ChargerInfo> charger;
    std::optional<double> chargerInput; // watts from the adapter, mean over 30 s
    bool chargingSlowly = false;
    bool temperaturePause = false;
    bool chargeCapable = true;
};

} // namespace tarnel
