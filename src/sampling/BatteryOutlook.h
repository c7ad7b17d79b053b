#pragma once

#include "model/BatteryStats.h"
#include "model/ChargerInfo.h"
#include "model/Date.h"
#include "sampling/BatteryHistory.h"
#include "sampling/SeriesPoint.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarnel {

enum class BatteryPhase { onBattery, charging, charged, held, paused, draining, notCharging };

// How the charger's power is split, watts.
struct ChargerFlow {
    double rated = 0;
    std::optional<double> delivering;
    double toBattery = 0;
    double fromBattery = 0;
};

// What the battery views show about charge, power and time, and its wording:
// headline, second line, caption, figures and warning badge.
struct Snapshot;

// The phase of the battery: the first rule that holds decides.
BatteryPhase chooseBatteryPhase(const BatteryStats& battery, std::optional<double> power);

struct BatteryOutlook {
    // The palette colour of a warning, by role (the views map it to
    // Palette.fair and Palette.poor).
    enum class Tone { fair, poor };
    struct Warning {
        std::string text;
        Tone tone = Tone::fair;
        std::string symbol;
        friend bool operator==(const Warning&, const Warning&) = default;
    };
    // Formats a clock time in the user's short time style; the views pass the
    // locale's, the default is 24-hour local time.
    using ShortTime = std::function<std::string(Date)>;

    BatteryStats battery;
    BatteryPhase phase = BatteryPhase::onBattery;
    std::optional<double> power;        // watts
    std::optional<double> averagePower; // watts
    std::optional<int64_t> atThisRate;  // minutes left at the current rate
    std::optional<int64_t> typical;     // minutes left at the usual rate
    std::optional<int64_t> typicalFull; // minutes
    std::optional<int64_t> systemEstimate;      // the system's own estimate of minutes left
    std::optional<int64_t> untilFull;   // minutes until full
    std::optional<ChargerFlow> flow;
    std::optional<BatteryHistory::Usual> usual;

    // The outlook of a sample: `powerPoints` is the live whole-machine power
    // series, `usual` the usual-use figures of the battery history.
    static BatteryOutlook make(const Snapshot& snapshot, const std::vector<SeriesPoint>& powerPoints,
        const std::optional<BatteryHistory::Usual>& usual);
    // Watt-hours of a full charge, from the full capacity and the cell count.
    static std::optional<double> fullEnergy(const BatteryStats& battery);

    std::string headline() const;
    std::optional<std::string> detail(Date now, const ShortTime& shortTime = localShortTime) const;
    std::string timeCaption() const;
    // The short time: on battery or draining, the minutes left at the current rate (else the
    // system's own estimate) and " left"; while charging, the minutes until full and " to full";
    // otherwise, or without a figure, empty.
    std::string timeLeftText() const;
    std::vector<std::pair<std::string, std::string>> figures() const;
    std::optional<Warning> warning() const;

    // Whole minutes when 1 ≤ x < 5940 (99 hours), halves away from zero.
    static std::optional<int64_t> validMinutes(double minutes);
    static std::optional<int64_t> estimateMinutes(std::optional<double> watts, std::optional<double> energyWh,
        const BatteryStats& battery, double factor);
    static std::string localShortTime(Date date);
};

// The short name of the connected charger.
std::string chargerLabel(const std::optional<ChargerInfo>& charger, bool compact);

} // namespace tarnel
