/*
 * Turns the battery list from BlueZ into named entries with a kind and one level. The reading call
 * fetches the list and hands it to the mapping, which works without a bus.
 */
#include "readers/BluetoothReader.h"

#include <algorithm>

namespace tarnel {

std::string bluetoothKind(const std::string& icon)
{
    struct Kind {
        std::string_view icon;
        std::string_view kind;
    };
    static constexpr Kind Kinds[] = {
        { "input-keyboard", "Keyboard" }, { "input-mouse", "Mouse" }, { "input-tablet", "Tablet" },
        { "input-gaming", "Game Controller" }, { "audio-headset", "Headset" }, { "audio-headphones", "Headphones" },
        { "audio-card", "Speaker" }, { "phone", "Phone" }, { "computer", "Computer" },
    };
    for (const auto& kind : Kinds) {
        if (icon == kind.icon)
            return std::string(kind.kind);
    }
    // An icon outside the table gives an empty kind; the device is still listed.
    return {};
}

std::vector<BluetoothBattery> bluetoothBatteriesFrom(const std::vector<systembus::BluezBattery>& devices)
{
    std::vector<BluetoothBattery> batteries;
    for (const auto& device : devices) {
        if (!device.connected || device.name.empty())
            continue;
        BluetoothBattery battery;
        battery.name = device.name;
        battery.kind = bluetoothKind(device.icon);
        battery.levels.push_back({ "", device.percent });
        batteries.push_back(std::move(battery));
    }
    // Names compare by bytes, so "Zed" comes before "apple"; devices with equal names keep their
    // incoming order.
    std::stable_sort(batteries.begin(), batteries.end(),
        [](const BluetoothBattery& a, const BluetoothBattery& b) { return a.name < b.name; });
    return batteries;
}

std::vector<BluetoothBattery> readBluetoothBatteries(const std::string& busAddress)
{
    auto devices = systembus::listBluezBatteries(busAddress);
    // No answer and an answer without usable devices both become an empty list, so a caller can't
    // tell them apart.
    return devices ? bluetoothBatteriesFrom(*devices) : std::vector<BluetoothBattery> {};
}

} // namespace tarnel
