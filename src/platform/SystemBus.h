#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The few system-bus services the readers ask: logind's inhibitors, BlueZ's
// batteries and UPower's time estimates. Each call opens its own connection
// with a short time-out; with no bus (a container, a test machine) it answers
// nullopt at once.
namespace tarnel::systembus {

// One logind inhibitor lock as ListInhibitors returns it.
struct Inhibitor {
    std::string what; // colon-separated: "sleep:idle", "shutdown", "handle-lid-switch", …
    std::string who;
    std::string why;
    std::string mode; // "block" or "delay"
    uint32_t uid = 0;
    uint32_t pid = 0;
};

// A connected Bluetooth device with a battery (org.bluez Device1 + Battery1).
struct BluezBattery {
    std::string path;
    std::string name; // Alias, else Name
    std::string icon; // freedesktop icon name: "input-mouse", "audio-headset", …
    bool connected = false;
    int64_t percent = 0;
};

// UPower's display device: what the desktop shows for the batteries together.
struct UPowerEstimate {
    int64_t timeToEmpty = 0; // seconds; 0 when unknown
    int64_t timeToFull = 0;
};

// `address` is a D-Bus address ("unix:path=…"); empty means the system bus.
std::optional<std::vector<Inhibitor>> listInhibitors(const std::string& address = {});
std::optional<std::vector<BluezBattery>> listBluezBatteries(const std::string& address = {});
std::optional<UPowerEstimate> readUPowerEstimate(const std::string& address = {});

} // namespace tarnel::systembus
