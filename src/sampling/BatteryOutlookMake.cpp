/*
 * Builds the battery outlook of one sample. The power reading and its five-minute average come
 * first, because the phase depends on the power; the phase then decides which time estimates are
 * filled and how the charger's flow is split. Time figures whose inputs are missing stay empty.
 * Capacities are in mAh and currents in amperes, hence the factors of 1000.
 */
#include "sampling/BatteryOutlook.h"

#include "model/Snapshot.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarnel {

namespace {

constexpr double CellCeilingVolts = 4.45;
constexpr double CellNominalVolts = 3.8;
constexpr double AverageWindowSeconds = 300;

// Walks back from the newest point and stops at the first one older than `since`, so the points
// must be in date order. Fewer than three give no average, and make then falls back on the current
// power.
std::optional<double> averageOf(const std::vector<SeriesPoint>& points, Date since)
{
    double sum = 0;
    int count = 0;
    for (auto it = points.rbegin(); it != points.rend() && it->date >= since; ++it) {
        sum += it->value;
        ++count;
    }
    if (count < 3)
        return std::nullopt;
    return sum / count;
}

} // namespace

BatteryPhase chooseBatteryPhase(const BatteryStats& battery, std::optional<double> power)
{
    if (!battery.onAC)
        return BatteryPhase::onBattery;
    if (battery.isCharging)
        return BatteryPhase::charging;
    if (battery.temperaturePause)
        return BatteryPhase::paused;
    // Negative current means discharge. The charger must also be within 1 W of the machine's power
    // or below it: 60 W in against 59.5 W used passes, as 59 ≤ 59.5. A missing reading doesn't
    // block the rule.
    if (battery.amperage && *battery.amperage < -0.1
        && (!battery.chargerInput || !power || *battery.chargerInput - 1 <= *power))
        return BatteryPhase::draining;
    if (battery.fullyCharged || battery.percent >= 95)
        return BatteryPhase::charged;
    if (!battery.chargeCapable)
        return BatteryPhase::notCharging;
    // Below 95% and not charging, a charger at 90% of its rating counts as used up: 54 W from a 60
    // W one. The minimum of 1 W keeps a zero rating from matching.
    if (battery.chargerInput && battery.charger && battery.charger->watts >= 1
        && *battery.chargerInput >= 0.9 * double(battery.charger->watts))
        return BatteryPhase::draining;
    return battery.percent >= 50 ? BatteryPhase::held : BatteryPhase::notCharging;
}

// The voltage gives the number of cells in series: 12.6 / 4.45 rounds up to 3, which is also the
// guess without a voltage. Then 5000 mAh makes 3 × 5000 × 3.8 / 1000 = 57 Wh.
std::optional<double> BatteryOutlook::fullEnergy(const BatteryStats& battery)
{
    if (!battery.fullCapacity || !std::isfinite(*battery.fullCapacity))
        return std::nullopt;
    double cells = 3;
    if (battery.voltage && std::isfinite(*battery.voltage))
        cells = std::max(1.0, std::ceil(*battery.voltage / CellCeilingVolts));
    return cells * *battery.fullCapacity * CellNominalVolts / 1000;
}

BatteryOutlook BatteryOutlook::make(const Snapshot& snapshot, const std::vector<SeriesPoint>& powerPoints,
    const std::optional<BatteryHistory::Usual>& usual)
{
    BatteryOutlook o;
    const BatteryStats& b = snapshot.battery;
    o.battery = b;
    o.power = snapshot.sensors.systemPower ? snapshot.sensors.systemPower : b.powerDraw;
    const auto since = snapshot.date - std::chrono::seconds(int64_t(AverageWindowSeconds));
    o.averagePower = averageOf(powerPoints, since);
    if (!o.averagePower)
        o.averagePower = o.power;
    o.phase = chooseBatteryPhase(b, o.power);
    o.usual = usual;

    const auto energy = fullEnergy(b);
    double factor = 1.0;
    // Corrects watt-based estimates by how fast the charge really falls. With 57 Wh, a usual 5.7 W
    // should cost 10% an hour; if history says 12%, the factor is 1.2.
    if (usual && usual->watts && *usual->watts > 0.5 && energy && *energy > 0) {
        const double wattRate = *usual->watts / *energy * 100;
        const double ratio = usual->percentPerHour / wattRate;
        if (std::isfinite(ratio))
            factor = std::clamp(ratio, 0.8, 1.6);
    }

    switch (o.phase) {
    case BatteryPhase::charging:
        break;
    case BatteryPhase::onBattery:
    case BatteryPhase::draining: {
        std::optional<double> drain = b.recentDrain;
        if (!drain && b.amperage)
            drain = -*b.amperage;
        // Measured current wins over power: 50% of 5000 mAh at 1 A lasts 150 minutes. Without it
        // only the on-battery phase falls back on watts, so draining may have no figure.
        if (drain && *drain > 0.05 && b.fullCapacity)
            o.atThisRate = validMinutes(b.percent * *b.fullCapacity / 100 / (*drain * 1000) * 60);
        else if (o.phase == BatteryPhase::onBattery)
            o.atThisRate = estimateMinutes(o.averagePower, energy, b, factor);
        break;
    }
    default:
        o.atThisRate = estimateMinutes(o.averagePower, energy, b, factor);
        break;
    }

    if (usual && usual->percentPerHour > 0) {
        o.typical = validMinutes(b.percent / usual->percentPerHour * 60);
        o.typicalFull = validMinutes(100 / usual->percentPerHour * 60);
    }
    // The same system figure is read as time left here and as time until full while charging, so
    // the phase must be settled first.
    if (o.phase == BatteryPhase::onBattery)
        o.systemEstimate = b.minutesRemaining;
    if (o.phase == BatteryPhase::charging) {
        if (b.minutesRemaining)
            o.untilFull = b.minutesRemaining;
        else if (b.amperage && *b.amperage > 0.05 && b.fullCapacity)
            o.untilFull = validMinutes((100 - b.percent) * *b.fullCapacity / 100 / (*b.amperage * 1000) * 60);
    }
    if (b.onAC) {
        const double amps = b.amperage.value_or(0);
        const double volts = b.voltage.value_or(0);
        ChargerFlow flow;
        flow.toBattery = o.phase == BatteryPhase::charging && amps > 0.05 ? amps * volts : 0;
        flow.fromBattery = amps < -0.05 && o.phase == BatteryPhase::draining ? -(amps * volts) : 0;
        if (b.chargerInput)
            flow.delivering = b.chargerInput;
        else if (o.power)
            flow.delivering = std::max(0.0, flow.toBattery + *o.power - flow.fromBattery);
        // The battery's share can't exceed what the charger delivers, even if the readings were
        // taken at slightly different moments.
        if (flow.delivering)
            flow.toBattery = std::min(flow.toBattery, *flow.delivering);
        flow.rated = b.charger ? double(b.charger->watts) : double(b.adapterWatts.value_or(0));
        o.flow = flow;
    }
    return o;
}

} // namespace tarnel
