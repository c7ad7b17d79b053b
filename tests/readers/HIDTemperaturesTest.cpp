/*
 * Checks how temperature sensors are filtered for plausible values, averaged and grouped by their
 * names. Each sensor is faked as a name with a callback that returns a fixed reading or none.
 */
#include "readers/HIDTemperatures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnel;

namespace {

HIDTemperatures::Service sensor(std::string name, std::optional<double> value)
{
    return { std::move(name), [value] { return value; } };
}

} // namespace

TEST(HIDTemperatures, PlausibleMeanDropsTheEdgesAndNaN)
{
    // Both limits are exclusive: 5 and 130 drop out, and the two values just inside them average
    // 67.5.
    EXPECT_EQ(plausibleMean({ 5, 130, 5.01, 129.99 }), (5.01 + 129.99) / 2);
    EXPECT_FALSE(plausibleMean({ 5, 130, std::nan("") }));
    EXPECT_FALSE(plausibleMean({}));
}

TEST(HIDTemperatures, NameRulesGroupTheSensors)
{
    // Of the tdie sensors 50 counts, 150 is implausible and the third has no reading. With the CPU
    // die at 70 the mean is (50 + 70) / 2 = 60.
    HIDTemperatures hid({ sensor("PMU tdie1", 50), sensor("PMU tdie2", 150), sensor("CPU die", 70),
        sensor("GPU MTR Temp Sensor1", 200), sensor("NAND CH0 temp", 35), sensor("", 60), sensor("PMU tdie3", std::nullopt) });
    // "CPU" counts for the processor temperature but not for its group.
    EXPECT_EQ(hid.cpuTemperature(), 60.0);
    auto groups = hid.groups();
    ASSERT_EQ(groups.size(), 2u); // the graphics reading is implausible
    EXPECT_EQ(groups[0], (SensorGroup { "cpu", "Processor", "cpu", { 50 } }));
    EXPECT_EQ(groups[1], (SensorGroup { "ssd", "SSD", "internaldrive", { 35 } }));
    EXPECT_EQ(hid.ssdGroup(), groups[1]);
}

TEST(HIDTemperatures, WithoutServicesEverythingIsEmpty)
{
    HIDTemperatures none;
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.cpuTemperature());
    EXPECT_TRUE(none.groups().empty());
    EXPECT_FALSE(none.ssdGroup());
}
