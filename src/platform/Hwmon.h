#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

enum class HwmonKind { Temperature, Fan, Power };

// One input of a hardware-monitoring chip, found once; its value is read on
// every reading from `input`.
struct HwmonSensor {
    std::string chip;   // the chip's driver name: "coretemp", "k10temp", "amdgpu", "nvme", …
    std::string device; // the chip's device (e.g. "nvme0", "0000:03:00.0"); empty when none
    HwmonKind kind = HwmonKind::Temperature;
    int index = 0;      // N of tempN_input
    std::string label;  // tempN_label, empty when the chip gives none
    std::filesystem::path input;
    std::filesystem::path min; // fanN_min, empty when absent
    std::filesystem::path max; // fanN_max, empty when absent
};

// Lists every temperature, fan and power input of <sysRoot>/class/hwmon, chip
// by chip in folder order, inputs by index.
std::vector<HwmonSensor> discoverHwmon(const std::filesystem::path& sysRoot);

// The input in the caller's units: degrees Celsius, revolutions per minute,
// watts (the kernel's milli-degrees and micro-watts converted). nullopt when
// the file is gone or holds garbage.
std::optional<double> readHwmonValue(const std::filesystem::path& file, HwmonKind kind);

} // namespace tarnel
