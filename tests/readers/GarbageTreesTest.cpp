// Every reader over trees of broken files: nothing throws or crashes, and
// what cannot be read reads as absent, zero or empty.
#include "readers/BatteryReader.h"
#include "readers/CPUReader.h"
#include "readers/DiskReader.h"
#include "readers/GPUReader.h"
#include "readers/InterfaceReader.h"
#include "readers/MemoryReader.h"
#include "readers/SensorReader.h"
#include "readers/ThermalStateReader.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// The /proc side comes from a fixture folder, while the /sys side is written anew into a temp
// folder by writeGarbageSys.
const std::filesystem::path ProcGarbage = TARNEL_FIXTURES "/readers/proc-garbage";

// A /sys tree whose files hold junk: words, huge numbers, binary bytes, nothing.
void writeGarbageSys(const test::TempDir& sys)
{
    // The length is passed because the third byte is zero: built from the pointer alone, the
    // string would end after two bytes. 4 escaped bytes and 7 letters make 11.
    const std::string binary("\xff\xfe\x00\x01garbage", 11);
    sys.write("class/power_supply/BAT0/type", "Battery\n");
    sys.write("class/power_supply/BAT0/status", binary);
    // Too many digits for a 64-bit integer, so parsing it overflows.
    sys.write("class/power_supply/BAT0/capacity", "99999999999999999999999\n");
    sys.write("class/power_supply/BAT0/voltage_now", "12abc\n");
    sys.write("class/power_supply/BAT0/current_now", "");
    // The largest signed 64-bit value against a full charge of 1: their ratio is far above 100
    // percent, and scaling the value in integers would overflow.
    sys.write("class/power_supply/BAT0/energy_now", "9223372036854775807\n");
    sys.write("class/power_supply/BAT0/energy_full", "1\n");
    sys.write("class/power_supply/BAT0/voltage_min_design", "1\n");
    sys.write("class/power_supply/AC/type", "Mains\n");
    sys.write("class/power_supply/AC/online", "yes\n");
    sys.write("class/hwmon/hwmon0/name", binary);
    sys.write("class/hwmon/hwmon0/temp1_input", "-99999999999\n");
    sys.write("class/hwmon/hwmon1/name", "coretemp\n");
    sys.write("class/hwmon/hwmon1/temp1_label", "Core x\n");
    sys.write("class/hwmon/hwmon1/temp1_input", "999999999\n");
    // 50000 millidegrees is a plausible 50 °C, but the channel number does not fit in 32 bits. The
    // test expects no processor temperature, so this file must not supply one.
    sys.write("class/hwmon/hwmon1/temp99999999999_input", "50000\n");
    sys.write("class/hwmon/hwmon1/fan1_input", "lots\n");
    sys.write("class/thermal/thermal_zone0/type", "x86_pkg_temp\n");
    sys.write("class/thermal/thermal_zone0/temp", "hot\n");
    sys.write("class/thermal/thermal_zone0/trip_point_0_type", "passive\n");
    sys.write("class/thermal/thermal_zone0/trip_point_0_temp", "-5\n");
    // A number that parses but is no percentage. The test wants it absent, not capped at the
    // whole.
    sys.write("class/drm/card0/device/gpu_busy_percent", "500\n");
    // Read as unsigned, -1 would wrap to an enormous amount of memory in use.
    sys.write("class/drm/card0/device/mem_info_vram_used", "-1\n");
    sys.write("class/drm/card0/device/vendor", "0xZZZZ\n");
    sys.write("devices/system/cpu/cpu0/topology/core_id", "x\n");
    sys.write("devices/system/cpu/cpu0/cpu_capacity", "-\n");
    // A range that runs backwards: a loop or a size taken from last minus first must cope with it.
    sys.write("devices/cpu_core/cpus", "9-1\n");
    sys.write("devices/cpu_atom/cpus", "garbage\n");
    sys.write("devices/system/cpu/cpu0/thermal_throttle/core_throttle_count", "-4\n");
    // The file's content does not matter; writing it creates the device folder, which in sysfs
    // marks an interface backed by hardware.
    sys.write("class/net/eth0/device/x", "");
}

} // namespace

TEST(GarbageTrees, EveryReaderSurvivesAndReportsAbsence)
{
    test::TempDir sys;
    writeGarbageSys(sys);

    CPUReader cpu(ProcGarbage, sys.path());
    // Processor times in /proc are running totals, so a second read is needed to go through the
    // difference between two samples.
    cpu.read();
    CPUStats stats = cpu.read();
    EXPECT_EQ(stats.chip, "Computer");
    // At least one core is reported even though the topology files hold no numbers.
    EXPECT_GE(stats.performanceCores, 1);
    EXPECT_LE(stats.user + stats.system, 1.0);

    MemoryStats memory = MemoryReader(ProcGarbage, sys.path()).read();
    EXPECT_EQ(memory.pressurePercent, 0);
    EXPECT_EQ(memory.pressure, MemoryPressure::normal);

    DiskReader disk(ProcGarbage, sys.path(), sys.path());
    disk.read();
    DiskStats diskStats = disk.read();
    EXPECT_EQ(diskStats.readRate, 0);
    EXPECT_TRUE(diskStats.volumes.empty());

    InterfaceReader network(ProcGarbage, sys.path());
    NetworkStats net = network.read();
    EXPECT_EQ(net.interfaceName, "Offline");
    EXPECT_EQ(net.inRate, 0);

    BatteryReader battery(sys.path(), systemReaderClock(), [] { return std::nullopt; });
    BatteryStats power = battery.read();
    // The type file is readable and says Battery, so the battery counts as present while its
    // broken values are absent one by one.
    EXPECT_TRUE(power.present);
    EXPECT_LE(power.percent, 100);
    EXPECT_FALSE(power.voltage);
    EXPECT_FALSE(power.amperage);
    EXPECT_FALSE(power.minutesRemaining);
    EXPECT_FALSE(power.isCharging);

    SensorStats sensors = SensorReader(sys.path()).read();
    EXPECT_FALSE(sensors.cpuTemperature); // 999999 °C is no reading
    EXPECT_TRUE(sensors.fans.empty());

    auto [gpu, shares] = GPUReader(sys.path(), ProcGarbage).read(true);
    EXPECT_FALSE(gpu.utilization);
    EXPECT_FALSE(gpu.memoryInUse);
    EXPECT_TRUE(shares.empty());

    EXPECT_FALSE(ThermalStateReader(sys.path()).read());
}
