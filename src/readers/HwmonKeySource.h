#pragma once

#include "readers/HIDTemperatures.h"
#include "readers/SMC.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// Answers the management controller's requests from the kernel's
// hardware-monitoring chips (<sysRoot>/class/hwmon, with the battery's own
// sensor and the processor's thermal zones as fallbacks), so that the
// controller's and the named sensors' rules (groups, caps, floors, fans) are
// the one logic on Linux too. The chips are looked at once; each request for
// a value reads its file again.
//
// Keys: "Tp.." and "Te.." for the performance and efficiency cores (coretemp
// cores, k10temp's Tccd; a machine without per-core sensors gives its
// package or die sensor as a "Tp" key), "Tg.." graphics, "TB.T" batteries,
// "TW0P" the Wi-Fi card, "FNum" and "F<i>Ac"/"Mn"/"Mx" fans. Drives and the
// processor package are named sensors ("NAND …", "CPU …") for
// HIDTemperatures.
class HwmonKeySource final : public SMCTransport {
public:
    explicit HwmonKeySource(std::filesystem::path sysRoot);

    // Whether the chips gave any key; without one there is no controller.
    bool empty() const { return m_keys.size() <= 1; }
    std::vector<std::string> keyNames() const;
    std::vector<HIDTemperatures::Service> services() const { return m_services; }

    std::optional<std::array<uint8_t, SMCRequest::Size>> call(const std::array<uint8_t, SMCRequest::Size>& raw) override;

private:
    struct Key {
        std::string name;
        std::string type; // "flt " for readings, "ui8 " and "ui32" for counts
        std::function<std::optional<double>()> read;
    };

    void add(std::string name, std::string type, std::function<std::optional<double>()> read);

    std::vector<Key> m_keys; // "#KEY" first
    std::vector<HIDTemperatures::Service> m_services;
};

} // namespace tarnel
