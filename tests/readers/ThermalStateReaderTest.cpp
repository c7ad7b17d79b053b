/*
 * Checks how a thermal state is worked out from zone temperatures, their trip points and the
 * processors' throttle counters. The first test passes values straight to derive; the others write
 * files in a temporary folder and call read repeatedly, because a reader remembers the previous
 * counters between calls.
 */
#include "readers/ThermalStateReader.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

ThermalZone zone(const char* type, std::optional<double> celsius, std::vector<TripPoint> trips)
{
    ThermalZone z;
    z.type = type;
    z.celsius = celsius;
    z.trips = std::move(trips);
    return z;
}

} // namespace

TEST(ThermalStateReader, DerivesTheStateFromTripPointsAndThrottling)
{
    // With these trips 60 is nominal despite being over the active trip, 80 is already fair (90 -
    // 10), 90 is serious and 105 critical. Each limit belongs to the higher state.
    const std::vector<TripPoint> trips = { { "active", 50 }, { "passive", 90 }, { "critical", 105 } };
    struct Case {
        const char* name;
        std::vector<ThermalZone> zones;
        // Empty means no counters were found, which differs from false: false alone is enough for
        // nominal, while empty with no usable zone gives no state.
        std::optional<bool> throttled;
        std::optional<ThermalState> expected;
    };
    const Case cases[] = {
        { "cool", { zone("x86_pkg_temp", 60.0, trips) }, std::nullopt, ThermalState::nominal },
        { "an active trip only starts fans", { zone("acpitz", 60.0, { { "active", 55 } }) }, std::nullopt, std::nullopt },
        { "within ten degrees of passive", { zone("x86_pkg_temp", 80.0, trips) }, std::nullopt, ThermalState::fair },
        { "at passive", { zone("x86_pkg_temp", 90.0, trips) }, std::nullopt, ThermalState::serious },
        { "at critical", { zone("x86_pkg_temp", 105.0, trips) }, std::nullopt, ThermalState::critical },
        { "hot trip", { zone("acpitz", 71.0, { { "hot", 70 } }) }, std::nullopt, ThermalState::critical },
        { "the hottest zone decides", { zone("a", 60.0, trips), zone("b", 95.0, trips) }, std::nullopt, ThermalState::serious },
        { "throttled processors", { zone("x86_pkg_temp", 60.0, trips) }, true, ThermalState::serious },
        { "throttle counters alone", {}, false, ThermalState::nominal },
        { "zone without temperature", { zone("acpitz", std::nullopt, trips) }, std::nullopt, std::nullopt },
        { "nothing at all", {}, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ThermalStateReader::derive(c.zones, c.throttled), c.expected);
    }
}

TEST(ThermalStateReader, ThrottleCountersThatRiseMeanSerious)
{
    test::TempDir sys;
    sys.write("devices/system/cpu/cpu0/thermal_throttle/core_throttle_count", "3\n");
    ThermalStateReader reader(sys.path());
    // A count of 3 since boot says nothing about now; only a rise between two reads does.
    EXPECT_EQ(reader.read(), ThermalState::nominal); // no baseline yet
    EXPECT_EQ(reader.read(), ThermalState::nominal);
    sys.write("devices/system/cpu/cpu0/thermal_throttle/core_throttle_count", "5\n");
    EXPECT_EQ(reader.read(), ThermalState::serious);
    // The previous read stored 5, so an unchanged 5 is no rise and the state falls back.
    EXPECT_EQ(reader.read(), ThermalState::nominal);

    EXPECT_FALSE(ThermalStateReader(TARNEL_FIXTURES "/readers/sys-hybrid").read());
    EXPECT_EQ(ThermalStateReader(TARNEL_FIXTURES "/readers/sys-laptop").read(), ThermalState::nominal);
}

TEST(ThermalStateReader, ReadsEveryZoneAgainWhileItsFoldersAreKept)
{
    test::TempDir sys;
    sys.write("class/thermal/thermal_zone0/type", "acpitz\n");
    sys.write("class/thermal/thermal_zone0/temp", "50000\n");
    sys.write("class/thermal/thermal_zone0/trip_point_0_type", "critical\n");
    sys.write("class/thermal/thermal_zone0/trip_point_0_temp", "90000\n");
    ThermalStateReader reader(sys.path());
    EXPECT_EQ(reader.read(), ThermalState::nominal);
    // 95 is over the critical trip at 90, which shows that the temperature is read afresh by the
    // same reader.
    sys.write("class/thermal/thermal_zone0/temp", "95000\n");
    EXPECT_EQ(reader.read(), ThermalState::critical);
    sys.write("class/thermal/thermal_zone0/trip_point_0_temp", "99000\n");
    // 95 is below the new trip of 99 but within ten degrees of it, so the margin applies to a
    // critical trip too.
    EXPECT_EQ(reader.read(), ThermalState::fair) << "trip points are read again too";
}
