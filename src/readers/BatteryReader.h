#pragma once

#include "model/BatteryStats.h"
#include "platform/PowerSupply.h"
#include "platform/SystemBus.h"
#include "readers/ReaderClock.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace tarnel {

// The internal battery and the adapter from <sysRoot>/class/power_supply:
// charge, state, capacities, health, voltage and current (signed from the
// charging state, as drivers disagree on the sign), the power drawn, the
// connected adapter, a 30 s mean of the power coming in from a USB-PD adapter
// that reports it, and a 300 s mean of the discharge current. Time estimates
// come from the driver, else from UPower, else from the energy and the rate.
// Figures without a Linux source stay absent.
class BatteryReader {
public:
    using EstimateSource = std::function<std::optional<systembus::UPowerEstimate>()>;

    BatteryReader(std::filesystem::path sysRoot = "/sys", ReaderClock clock = systemReaderClock(),
        EstimateSource estimates = [] { return systembus::readUPowerEstimate(); });

    BatteryStats read();
    // One reading from supplies already read (the files are the only input).
    BatteryStats read(const std::vector<PowerSupply>& supplies);

private:
    struct Sample {
        uint64_t time = 0;
        double value = 0;
    };
    std::optional<int64_t> estimateMinutes(const PowerSupply& battery, bool charging, double hours);

    std::filesystem::path m_sysRoot;
    ReaderClock m_clock;
    EstimateSource m_estimates;
    uint64_t m_estimatesFailedAt = 0;
    std::vector<Sample> m_inputs; // watts from the adapter, last 30 s
    std::vector<Sample> m_drains; // discharge amperes, last 300 s
};

} // namespace tarnel
