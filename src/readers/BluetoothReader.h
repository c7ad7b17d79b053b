#pragma once

#include "model/BluetoothBattery.h"
#include "platform/SystemBus.h"

#include <string>
#include <vector>

namespace tarnel {

// Battery levels of the connected Bluetooth devices from BlueZ (Device1 with
// Battery1), sorted by name. BlueZ reports one level per device, so earbuds
// show one level rather than left, right and case. Empty without a bus or
// BlueZ. Stateless: may run on any thread.
std::vector<BluetoothBattery> readBluetoothBatteries(const std::string& busAddress = {});

// The mapping of one GetManagedObjects answer.
std::vector<BluetoothBattery> bluetoothBatteriesFrom(const std::vector<systembus::BluezBattery>& devices);

// The kind of device from its freedesktop icon name ("input-mouse" → "Mouse").
std::string bluetoothKind(const std::string& icon);

} // namespace tarnel
