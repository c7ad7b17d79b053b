/*
 * Runs SensorReader over its sources of readings: a fake controller, named sensors given as
 * callbacks, and folders laid out like Linux's /sys. Each test builds a source, reads it and
 * compares the groups, the single CPU, GPU and battery figures, and the fans. The folder tests
 * also show that hwmon chips are turned into controller keys and named services first, so the same
 * grouping rules apply to them. Reading the same reader twice separates what is settled at
 * discovery from what is sampled again.
 */
#include "readers/SensorReader.h"

#include "readers/HwmonKeySource.h"

#include "SMCKeyTable.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tarnel;
using tarnel::test::floatBytes;
using tarnel::test::SMCKeyTable;

namespace {
// TARNEL_FIXTURES has to be a string literal from the build, since it is joined to the suffix at
// compile time.
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";

using Keys = std::vector<std::pair<std::string, SMCKeyTable::Key>>;

SMCKeyTable::Key flt(float value)
{
    return { "flt ", floatBytes(value) };
}

// Pads to two digits so that "Tp" plus the number is four characters, the length a key code holds.
std::string twoDigits(int i)
{
    return (i < 10 ? "0" : "") + std::to_string(i);
}

} // namespace

TEST(SensorReader, ControllerKeysAreGroupedCappedAndFiltered)
{
    Keys keys;
    // Even positions read 50 and odd ones 51, so the average reveals which positions were picked.
    for (int i = 0; i < 40; ++i)
        keys.push_back({ "Tp" + twoDigits(i), flt(50 + static_cast<float>(i % 2)) });
    keys.push_back({ "Te00", flt(15) });  // below 20: dropped from the sample
    keys.push_back({ "TB0T", flt(15) });  // a battery at 15 °C counts
    keys.push_back({ "TB1T", flt(4) });   // implausible at discovery: never in the group
    keys.push_back({ "TW0P", flt(40) });
    keys.push_back({ "FNum", { "ui8 ", { 6 } } });
    keys.push_back({ "F0Ac", flt(-5) });
    keys.push_back({ "F0Mx", flt(6000) });
    keys.push_back({ "F2Ac", flt(1200) });
    keys.push_back({ "F2Mn", flt(1000) });
    keys.push_back({ "F5Ac", flt(900) });
    keys.push_back({ "PSTR", flt(1000) }); // at the limit: no system power
    // The count has to include "#KEY" itself: 51 keys so far plus one make 52. It is written into
    // a single byte, so this form holds only up to 255 keys.
    keys.insert(keys.begin(), { "#KEY", { "ui32", { 0, 0, 0, static_cast<uint8_t>(keys.size() + 1) } } });
    auto calls = std::make_shared<int>(0);
    auto table = std::make_unique<SMCKeyTable>(keys, calls);
    SMCKeyTable* raw = table.get();
    HIDTemperatures hid({ { "NAND CH0 temp", [] { return std::optional(33.0); } } });
    SensorReader reader(SMC::open(std::move(table)), std::move(hid));

    SensorStats stats = reader.read();
    // Groups of controller keys, in order: "Tp", "Te", battery and "TW". The "Te" group exists
    // because 15 was plausible at discovery, although its reading is dropped from the sample
    // below. The drive sensor is a named service and has no keys here.
    ASSERT_EQ(reader.groupKeys().size(), 4u);
    // Positions 0, 3, 6 up to 39 make 14 keys, spread over all the candidates instead of being the
    // first 14.
    EXPECT_EQ(reader.groupKeys()[0].keys.size(), 14u); // 40 candidates, a step of 3
    EXPECT_EQ(reader.groupKeys()[0].keys[1], "Tp03");
    EXPECT_EQ(reader.groupKeys()[2].keys, std::vector<std::string> { "TB0T" });

    std::vector<std::string> ids;
    for (const auto& group : stats.groups)
        ids.push_back(group.id);
    EXPECT_EQ(ids, (std::vector<std::string> { "pcores", "battery", "wifi", "ssd" }));
    // The 14 picked positions alternate between even and odd, so seven read 50 and seven read 51,
    // which averages 50.5.
    EXPECT_DOUBLE_EQ(*stats.cpuTemperature, 50.5); // positions 0, 3, 6 … alternate 50 and 51
    EXPECT_EQ(stats.batteryTemperature, 15.0);
    EXPECT_FALSE(stats.gpuTemperature);
    // FNum claims six fans, but F5 lies past the four handled and is left out although it has a
    // reading.
    ASSERT_EQ(stats.fans.size(), 2u); // four handled, F1 and F3 missing
    // The speed of -5 is reported as 0, and so is the minimum, which has no key.
    EXPECT_EQ(stats.fans[0], (FanInfo { 0, 0, 0, 6000 }));
    EXPECT_EQ(stats.fans[1], (FanInfo { 2, 1200, 1000, 0 }));
    EXPECT_FALSE(stats.systemPower);

    // 999 is just under the limit that hid the 1000 before, so the limit itself is excluded.
    raw->setBytes("PSTR", floatBytes(999));
    // TB1T now reads a plausible 30. Were it let into the group, the battery would average (15 +
    // 30) / 2 = 22.5 instead of 15.
    raw->setBytes("TB1T", floatBytes(30));
    SensorStats later = reader.read();
    EXPECT_EQ(later.systemPower, 999.0);
    EXPECT_EQ(later.batteryTemperature, 15.0); // discovery is not repeated
}

TEST(SensorReader, WithoutAControllerTheNamedSensorsStandIn)
{
    HIDTemperatures hid({ { "PMU tdie1", [] { return std::optional(60.0); } },
        { "GPU MTR Temp Sensor1", [] { return std::optional(50.0); } } });
    SensorStats stats = SensorReader(nullptr, std::move(hid)).read();
    // Both services get a group, but the graphics one shows only there: gpuTemperature stays
    // empty.
    ASSERT_EQ(stats.groups.size(), 2u);
    EXPECT_EQ(stats.cpuTemperature, 60.0);
    EXPECT_FALSE(stats.gpuTemperature);
    EXPECT_TRUE(stats.fans.empty());
    EXPECT_TRUE(SensorReader(nullptr, HIDTemperatures()).read().groups.empty());
}

TEST(SensorReader, HwmonChipsOfALaptop)
{
    // The chips become the controller's keys and named sensors, read by the controller's rules.
    HwmonKeySource keys(Fixtures / "sys-laptop");
    // "#KEY" comes first, as on a controller, and the core, wireless and fan inputs follow under
    // made-up key names. F1Ac is listed even though its input can't be used later.
    EXPECT_EQ(keys.keyNames(),
        (std::vector<std::string> { "#KEY", "Tp00", "Tp01", "Tp02", "TW0P", "FNum", "F0Ac", "F0Mn", "F0Mx", "F1Ac" }));
    std::vector<std::string> named;
    for (const auto& service : keys.services())
        named.push_back(service.name);
    // The drive and the processor package become named services instead of keys, which keeps the
    // package apart from the per-core readings.
    EXPECT_EQ(named, (std::vector<std::string> { "NAND nvme nvme0 Composite", "CPU coretemp Package id 0" }));

    SensorReader reader(Fixtures / "sys-laptop");
    SensorStats stats = reader.read();
    std::vector<std::string> ids;
    for (const auto& group : stats.groups)
        ids.push_back(group.id);
    EXPECT_EQ(ids, (std::vector<std::string> { "pcores", "wifi", "ssd" }));
    EXPECT_EQ(stats.groups[0].readings, (std::vector<double> { 58, 60 })); // Core 4 reads 15 °C: dropped
    EXPECT_EQ(stats.groups[0].name, "Performance cores");
    EXPECT_EQ(stats.groups[2].readings, std::vector<double> { 41.85 });
    // (58 + 60) / 2 = 59, from the two cores left in the sample.
    EXPECT_DOUBLE_EQ(*stats.cpuTemperature, 59) << "the cores, not the package beside them";
    EXPECT_FALSE(stats.gpuTemperature);
    ASSERT_EQ(stats.fans.size(), 1u); // the second fan's input is garbage
    EXPECT_EQ(stats.fans[0], (FanInfo { 0, 2400, 0, 5500 }));
    EXPECT_FALSE(stats.systemPower);
}

TEST(SensorReader, HybridCoresGraphicsBatteryAndThermalZoneFallback)
{
    test::TempDir sys;
    // Processors 2 and 3 are the efficiency ones. Their core_id files give 8 and 9, which is what
    // ties them to the labels "Core 8" and "Core 9"; processor numbers alone would not match the
    // labels.
    sys.write("devices/cpu_atom/cpus", "2-3\n");
    sys.write("devices/system/cpu/cpu2/topology/core_id", "8\n");
    sys.write("devices/system/cpu/cpu3/topology/core_id", "9\n");
    sys.write("class/hwmon/hwmon0/name", "coretemp\n");
    // hwmon inputs are in thousandths of a degree, so "50000" is 50 °C.
    const std::pair<const char*, const char*> cores[] = { { "Core 0", "50000" }, { "Core 8", "45000" }, { "Core 9", "46000" } };
    int n = 1;
    for (const auto& [label, value] : cores) {
        sys.write("class/hwmon/hwmon0/temp" + std::to_string(n) + "_label", label);
        // The number goes up only here, after the label was written, so that a core's label and
        // input share it.
        sys.write("class/hwmon/hwmon0/temp" + std::to_string(n++) + "_input", value);
    }
    // A second processor chip beside the per-core sensors. Its 70 and 90 must reach neither the
    // core groups nor the CPU figure.
    sys.write("class/hwmon/hwmon1/name", "k10temp\n");
    sys.write("class/hwmon/hwmon1/temp1_label", "Tctl\n");
    sys.write("class/hwmon/hwmon1/temp1_input", "90000\n");
    sys.write("class/hwmon/hwmon1/temp2_label", "Tdie\n");
    sys.write("class/hwmon/hwmon1/temp2_input", "70000\n");
    sys.write("class/hwmon/hwmon2/name", "amdgpu\n");
    sys.write("class/hwmon/hwmon2/temp1_input", "40000\n");
    sys.write("class/hwmon/hwmon2/temp2_input", "44000\n");
    sys.write("class/power_supply/BAT0/type", "Battery\n");
    // Power supplies report tenths of a degree, so 295 is 29.5 °C.
    sys.write("class/power_supply/BAT0/temp", "295\n");
    SensorStats stats = SensorReader(sys.path()).read();
    ASSERT_EQ(stats.groups.size(), 4u);
    EXPECT_EQ(stats.groups[0].readings, std::vector<double> { 50 });
    EXPECT_EQ(stats.groups[1].id, "ecores");
    EXPECT_EQ(stats.groups[1].readings, (std::vector<double> { 45, 46 }));
    EXPECT_EQ(stats.groups[2].id, "gpu");
    // The mean of the two inputs, 40 and 44.
    EXPECT_EQ(stats.gpuTemperature, 42.0);
    EXPECT_EQ(stats.batteryTemperature, 29.5);
    // All three cores weigh the same, giving 47. Averaging the two group means, 50 and 45.5, would
    // give 47.75.
    EXPECT_DOUBLE_EQ(*stats.cpuTemperature, (50 + 45 + 46) / 3.0);

    // A die sensor stands for the cores of a processor without per-core
    // sensors; Tctl is left out beside Tdie.
    test::TempDir amd;
    amd.write("class/hwmon/hwmon0/name", "k10temp\n");
    amd.write("class/hwmon/hwmon0/temp1_label", "Tctl\n");
    amd.write("class/hwmon/hwmon0/temp1_input", "90000\n");
    amd.write("class/hwmon/hwmon0/temp2_label", "Tdie\n");
    amd.write("class/hwmon/hwmon0/temp2_input", "70000\n");
    SensorStats die = SensorReader(amd.path()).read();
    ASSERT_EQ(die.groups.size(), 1u);
    EXPECT_EQ(die.groups[0].readings, std::vector<double> { 70 });
    EXPECT_EQ(die.cpuTemperature, 70.0);

    // With no hwmon folder the thermal zones are used. Only the processor package zone counts:
    // taking in acpitz at 30 would pull the result below 55.
    test::TempDir zones;
    zones.write("class/thermal/thermal_zone0/type", "acpitz\n");
    zones.write("class/thermal/thermal_zone0/temp", "30000\n");
    zones.write("class/thermal/thermal_zone1/type", "x86_pkg_temp\n");
    zones.write("class/thermal/thermal_zone1/temp", "55000\n");
    SensorStats fallback = SensorReader(zones.path()).read();
    ASSERT_EQ(fallback.groups.size(), 1u);
    EXPECT_EQ(fallback.groups[0].id, "pcores");
    EXPECT_EQ(fallback.cpuTemperature, 55.0);

    // A missing folder gives an empty result, not an exception.
    EXPECT_TRUE(SensorReader(Fixtures / "no-such-folder").read().groups.empty());
}
