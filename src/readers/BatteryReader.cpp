/*
 * Turns the kernel's power supply attributes into one BatteryStats. Each reading sorts the
 * supplies into internal batteries and adapters, settles one common state, and then derives
 * charge, current, power and remaining time from it; the state comes first because it decides the
 * sign of the current. Two sample windows and the time of the last failed estimate persist between
 * readings, so the recent means depend on read being called repeatedly on the same reader.
 */
#include "readers/BatteryReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tarnel {
namespace {

// Both windows are in nanoseconds, the unit of the reader clock: 30 s and 300 s.
constexpr uint64_t InputWindow = 30'000'000'000ull;
constexpr uint64_t DrainWindow = 300'000'000'000ull;
// A bus with no UPower is asked again only after this long.
constexpr uint64_t EstimateRetry = 300'000'000'000ull;

bool isAdapter(const PowerSupply& supply)
{
    return supply.type == "Mains" || supply.type == "USB" || supply.type == "Wireless" || supply.type == "UPS";
}

// A battery without a "present" attribute counts as present; only an explicit 0 rules it out.
bool isInternalBattery(const PowerSupply& supply)
{
    // Mice, keyboards and headsets report their batteries with scope "Device".
    return supply.type == "Battery" && supply.scope != "Device" && supply.integer("present").value_or(1) != 0;
}

// A positive micro-unit attribute in whole units.
std::optional<double> micro(const PowerSupply& supply, const char* key)
{
    // Zero and negative values count as absent, so a result can be used as a divisor without a
    // further check.
    auto value = supply.integer(key);
    if (!value || *value <= 0)
        return std::nullopt;
    return static_cast<double>(*value) / 1e6;
}

std::optional<double> mean(const std::vector<double>& values)
{
    if (values.empty())
        return std::nullopt;
    double sum = 0;
    for (double v : values)
        sum += v;
    return sum / static_cast<double>(values.size());
}

// A capacity in mAh: charge_* attributes are µAh; energy_* attributes are µWh,
// turned into mAh at the design voltage (else the present one).
std::optional<double> capacityMah(const PowerSupply& battery, const char* suffix)
{
    // For example, a charge of 4,200,000 µAh gives 4.2 Ah, so 4200 mAh; an energy of 57,000,000
    // µWh at 11.4 V gives 57 / 11.4 = 5 Ah, so 5000 mAh.
    if (auto charge = micro(battery, (std::string("charge_") + suffix).c_str()))
        return *charge * 1000.0;
    auto energy = micro(battery, (std::string("energy_") + suffix).c_str());
    auto volts = micro(battery, "voltage_min_design");
    if (!volts)
        volts = micro(battery, "voltage_now");
    if (energy && volts)
        return *energy / *volts * 1000.0;
    return std::nullopt;
}

} // namespace

BatteryReader::BatteryReader(std::filesystem::path sysRoot, ReaderClock clock, EstimateSource estimates)
    : m_sysRoot(std::move(sysRoot))
    , m_clock(std::move(clock))
    , m_estimates(std::move(estimates))
{
}

BatteryStats BatteryReader::read()
{
    return read(readPowerSupplies(m_sysRoot));
}

// Tries the sources in order and falls back on the caller's hours, where 0 stands for unknown: it
// becomes 0 minutes, which valid turns into absent.
std::optional<int64_t> BatteryReader::estimateMinutes(const PowerSupply& battery, bool charging, double hours)
{
    // Fractions are cut off, so 90.9 minutes gives 90; anything under a minute, above 65534 or not
    // finite is absent.
    auto valid = [](std::optional<double> minutes) -> std::optional<int64_t> {
        if (!minutes || !std::isfinite(*minutes) || *minutes < 1 || *minutes > 65534)
            return std::nullopt;
        return static_cast<int64_t>(*minutes);
    };
    // The driver's own estimate (seconds), when it keeps one.
    for (const char* key : charging ? std::array { "time_to_full_now", "time_to_full_avg" }
                                    : std::array { "time_to_empty_now", "time_to_empty_avg" }) {
        // The first positive driver value settles the answer even when valid rejects it: 30
        // seconds is half a minute, so the result is absent and no other source is asked.
        if (auto seconds = battery.integer(key); seconds && *seconds > 0)
            return valid(static_cast<double>(*seconds) / 60.0);
    }
    uint64_t now = m_clock();
    // A failure time of 0 means that no request has failed yet. Only an absent estimate starts the
    // waiting time; one without a positive time just falls through to the hours.
    if (m_estimates && (m_estimatesFailedAt == 0 || now - m_estimatesFailedAt > EstimateRetry)) {
        if (auto estimate = m_estimates()) {
            int64_t seconds = charging ? estimate->timeToFull : estimate->timeToEmpty;
            if (seconds > 0)
                return valid(static_cast<double>(seconds) / 60.0);
        } else {
            m_estimatesFailedAt = now;
        }
    }
    return valid(hours * 60.0);
}

BatteryStats BatteryReader::read(const std::vector<PowerSupply>& supplies)
{
    BatteryStats stats;
    std::vector<const PowerSupply*> batteries;
    // The first online adapter supplies the charger details, while anyAdapter also notes those
    // that are offline, to tell an unplugged machine from one that lists no adapter.
    const PowerSupply* adapter = nullptr;
    bool anyAdapter = false;
    for (const auto& supply : supplies) {
        if (isInternalBattery(supply))
            batteries.push_back(&supply);
        if (isAdapter(supply) && supply.scope != "Device") {
            anyAdapter = true;
            if (!adapter && supply.integer("online").value_or(0) == 1)
                adapter = &supply;
        }
    }
    // Old samples must not count towards the means once a battery appears again.
    if (batteries.empty()) {
        m_inputs.clear();
        m_drains.clear();
        return stats;
    }
    // Machines with two batteries show them as one; the figures of the first
    // stand where summing makes no sense (voltage, temperature).
    const PowerSupply& battery = *batteries.front();
    stats.present = true;

    std::string status = battery.text("status").value_or("Unknown");
    // Charging on any battery wins, then discharging, else the first battery's state stands:
    // "Full" beside "Discharging" gives "Discharging".
    for (const PowerSupply* other : batteries) {
        std::string otherStatus = other->text("status").value_or("Unknown");
        if (otherStatus == "Charging" || (otherStatus == "Discharging" && status != "Charging"))
            status = otherStatus;
    }
    stats.isCharging = status == "Charging";
    stats.fullyCharged = status == "Full";
    // Without any listed adapter the battery's state has to answer: whatever isn't discharging
    // counts as on AC.
    stats.onAC = anyAdapter ? adapter != nullptr : status != "Discharging";

    double nowMah = 0, fullMah = 0, designMah = 0;
    // A total is used only when every battery reports that figure, since a sum that lacks one
    // battery would be too low.
    bool haveNow = true, haveFull = true, haveDesign = true;
    for (const PowerSupply* b : batteries) {
        auto n = capacityMah(*b, "now"), f = capacityMah(*b, "full"), d = capacityMah(*b, "full_design");
        haveNow = haveNow && n;
        haveFull = haveFull && f;
        haveDesign = haveDesign && d;
        nowMah += n.value_or(0);
        fullMah += f.value_or(0);
        designMah += d.value_or(0);
    }
    // The totals weigh batteries by size: 3000 of 4000 mAh and 1000 of 2000 mAh give 4000 / 6000,
    // about 66.7 percent.
    if (haveNow && haveFull && fullMah > 0)
        stats.percent = std::min(nowMah / fullMah * 100.0, 100.0);
    else if (auto capacity = battery.integer("capacity"); capacity && *capacity >= 0)
        stats.percent = std::min<double>(static_cast<double>(*capacity), 100.0);

    if (auto cycles = battery.integer("cycle_count"); cycles && *cycles > 0)
        stats.cycleCount = *cycles;
    if (haveDesign && designMah > 0)
        stats.designCapacity = designMah;
    if (haveFull && fullMah > 0)
        stats.fullCapacity = fullMah;
    if (stats.designCapacity && stats.fullCapacity) {
        double percent = *stats.fullCapacity / *stats.designCapacity * 100.0;
        // Health rounds up, so 90.2 gives 91. Taking off 0.001 first keeps a floating-point excess
        // over an exact 90 from becoming 91.
        stats.health = std::min(std::ceil(percent - 0.001), 100.0);
    }
    // Tenths of a degree.
    if (auto tenths = battery.integer("temp"); tenths && *tenths > 0 && *tenths < 1500)
        stats.temperature = static_cast<double>(*tenths) / 10.0;
    stats.voltage = micro(battery, "voltage_now");

    // Drivers disagree on the sign of current_now; the state decides it.
    std::optional<double> amps = micro(battery, "current_now");
    // micro drops negative values, so a driver that reports -1,500,000 µA is read again here for
    // its magnitude, 1.5 A.
    if (auto magnitude = battery.integer("current_now"); magnitude && *magnitude < 0)
        amps = static_cast<double>(-*magnitude) / 1e6;
    // Drivers that report only power still give a current: 15 W at 12 V is 1.25 A.
    if (!amps && stats.voltage) {
        if (auto watts = micro(battery, "power_now"))
            amps = *watts / *stats.voltage;
    }
    if (amps) {
        if (status == "Discharging")
            stats.amperage = -*amps;
        else if (status == "Charging")
            stats.amperage = *amps;
        else
            stats.amperage = 0.0;
    }
    // At or below 0.05 W the draw stays absent instead of showing as zero.
    if (stats.voltage && stats.amperage && std::fabs(*stats.voltage * *stats.amperage) > 0.05)
        stats.powerDraw = std::fabs(*stats.voltage * *stats.amperage);

    if (stats.isCharging || !stats.onAC) {
        // Energy over power where the driver counts energy (no voltage
        // conversion to blur it), else charge over current.
        std::optional<double> hours;
        auto energyNow = micro(battery, "energy_now");
        auto energyFull = micro(battery, "energy_full");
        auto watts = micro(battery, "power_now");
        // One battery's energy can't stand for several, so this path needs a single battery.
        // Charging from 30 to 50 Wh at 20 W takes (50 - 30) / 20 = 1 hour.
        if (batteries.size() == 1 && energyNow && energyFull && watts)
            hours = (stats.isCharging ? std::max(*energyFull - *energyNow, 0.0) : *energyNow) / *watts;
        else if (amps && *amps > 0 && haveNow && haveFull)
            hours = (stats.isCharging ? std::max(fullMah - nowMah, 0.0) : nowMah) / 1000.0 / *amps;
        stats.minutesRemaining = estimateMinutes(battery, stats.isCharging, hours.value_or(0));
    }

    uint64_t now = m_clock();
    // Any reading that isn't a clear discharge empties the window, so the mean never spans a
    // charging period. It takes two samples before a mean is given.
    if (stats.amperage && *stats.amperage < -0.05) {
        m_drains.push_back({ now, -*stats.amperage });
        std::erase_if(m_drains, [&](const Sample& s) { return now - s.time > DrainWindow; });
        if (m_drains.size() >= 2) {
            std::vector<double> values;
            for (const auto& s : m_drains)
                values.push_back(s.value);
            stats.recentDrain = mean(values);
        }
    } else {
        m_drains.clear();
    }

    if (stats.onAC && adapter) {
        ChargerInfo charger;
        charger.name = adapter->text("model_name");
        charger.manufacturer = adapter->text("manufacturer");
        charger.voltage = micro(*adapter, "voltage_max");
        charger.current = micro(*adapter, "current_max");
        if (charger.voltage && charger.current) {
            // 20 V at 3.25 A gives 65 W. Checking the range before the cast keeps it within
            // int64_t, and the 0 used otherwise leaves adapterWatts absent below.
            double watts = std::trunc(*charger.voltage * *charger.current);
            charger.watts = watts >= 1 && watts < 10000 ? static_cast<int64_t>(watts) : 0;
        }
        charger.isWireless = adapter->type == "Wireless";
        if (charger.watts >= 1)
            stats.adapterWatts = charger.watts;
        stats.charger = charger;

        // USB-PD ports that report their present voltage and current give the
        // power coming in.
        auto inVolts = micro(*adapter, "voltage_now");
        auto inAmps = micro(*adapter, "current_now");
        // A reading of 500 W or more is left out of the mean. Older samples still expire when
        // nothing is added, so the input becomes absent once the window is empty.
        if (inVolts && inAmps && *inVolts * *inAmps < 500)
            m_inputs.push_back({ now, *inVolts * *inAmps });
        std::erase_if(m_inputs, [&](const Sample& s) { return now - s.time > InputWindow; });
        std::vector<double> values;
        for (const auto& s : m_inputs)
            values.push_back(s.value);
        stats.chargerInput = mean(values);

        // The driver's health reads too hot or too cold while charging is held back.
        std::string health = battery.text("health").value_or("");
        stats.temperaturePause = !stats.isCharging && !stats.fullyCharged
            && (health == "Overheat" || health == "Cold" || health == "Hot");
    } else {
        m_inputs.clear();
    }

    // These must match the driver's health text exactly. Heat and cold are not among them, as they
    // count as a pause in charging and not as a need for service.
    static constexpr std::array<std::string_view, 6> Failed = { "Dead", "Over voltage", "Unspecified failure",
        "Calibration required", "Over current", "Watchdog timer expire" };
    std::string health = battery.text("health").value_or("");
    stats.needsService = std::find(Failed.begin(), Failed.end(), health) != Failed.end();
    return stats;
}

} // namespace tarnel
