/*
 * Checks how BlueZ's device list becomes battery records, sorted by name, and that a bus that
 * can't be reached gives an empty list.
 */
#include "readers/BluetoothReader.h"

#include <gtest/gtest.h>

using namespace tarnel;
using systembus::BluezBattery;

TEST(BluetoothReader, ConnectedDevicesWithABatterySortedByName)
{
    std::vector<BluezBattery> devices = {
        { "/org/bluez/hci0/dev_1", "Mouse", "input-mouse", true, 76 },
        { "/org/bluez/hci0/dev_2", "Earbuds", "audio-headphones", true, 40 },
        { "/org/bluez/hci1/dev_3", "Keyboard", "input-keyboard", false, 90 }, // not connected
        { "/org/bluez/hci1/dev_4", "Gadget", "something-else", true, 5 },
        { "/org/bluez/hci1/dev_5", "", "input-mouse", true, 5 },
    };
    auto batteries = bluetoothBatteriesFrom(devices);
    // The unconnected keyboard and the device without a name are left out. An unknown icon does
    // not drop a device; the gadget merely has an empty kind.
    ASSERT_EQ(batteries.size(), 3u);
    EXPECT_EQ(batteries[0], (BluetoothBattery { "Earbuds", "Headphones", { { "", 40 } } }));
    EXPECT_EQ(batteries[1].name, "Gadget");
    EXPECT_EQ(batteries[1].kind, "");
    EXPECT_EQ(batteries[2].name, "Mouse");
    EXPECT_EQ(batteries[2].lowestPercent(), 76);
}

TEST(BluetoothReader, NoBusReadsAsNoDevices)
{
    EXPECT_TRUE(readBluetoothBatteries("unix:path=/nonexistent/bus").empty());
}
