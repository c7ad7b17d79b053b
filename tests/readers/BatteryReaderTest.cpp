/*
 * Feeds BatteryReader with power supplies, mostly built by hand, and checks the BatteryStats it
 * derives from them. Attributes are passed as the driver's raw text, so parsing and unit
 * conversion are tested along with the arithmetic. The Fixture struct controls the clock and the
 * UPower answer, so no test has to wait or needs a system bus. The reader remembers earlier
 * readings for its averages and for the pause after a failed estimate, so tests about history keep
 * one Fixture and independent cases take a new one.
 */
#include "readers/BatteryReader.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {
const std::filesystem::path Fixtures = TARNEL_FIXTURES "/readers";
constexpr uint64_t Second = 1'000'000'000ull;

// The scope decides whether a battery counts as the computer's own: with "Device" it belongs to a
// peripheral and is ignored.
PowerSupply supply(const char* name, const char* type, std::map<std::string, std::string> values, const char* scope = "")
{
    return PowerSupply { name, {}, type, scope, std::move(values) };
}

// The online entry is set last and replaces one given in extra.
PowerSupply adapter(bool online, std::map<std::string, std::string> extra = {})
{
    extra["online"] = online ? "1" : "0";
    return supply("AC", "Mains", extra);
}

// The reader's second callback captures this, so a Fixture must stay where it was built. The clock
// callback instead shares the counter through its pointer, which is how advance reaches the
// reader.
struct Fixture {
    std::shared_ptr<uint64_t> now = std::make_shared<uint64_t>(1000 * Second);
    std::shared_ptr<int> estimateCalls = std::make_shared<int>(0);
    // Left empty, it plays a UPower without an answer. It is looked up on each call, so a test may
    // set it after the reader exists.
    std::optional<systembus::UPowerEstimate> estimate;
    // Declared after the members its callbacks use, because members are initialised in the order
    // of declaration.
    BatteryReader reader { "/nonexistent", [now = now] { return *now; },
        [this] {
            ++*estimateCalls;
            return estimate;
        } };
    void advance(double seconds) { *now += static_cast<uint64_t>(seconds * 1e9); }
};

} // namespace

TEST(BatteryReader, NoInternalBatteryGivesTheEmptyRecord)
{
    Fixture f;
    // Three ways of having no internal battery: no supplies, only a mouse, and a bay that reports
    // present as 0. The charge of 50 in the last two must not leak into the result.
    for (const auto& supplies : { std::vector<PowerSupply> {},
             std::vector<PowerSupply> { adapter(true), supply("mouse", "Battery", { { "capacity", "50" } }, "Device") },
             std::vector<PowerSupply> { supply("BAT0", "Battery", { { "present", "0" }, { "capacity", "50" } }) } }) {
        BatteryStats stats = f.reader.read(supplies);
        EXPECT_FALSE(stats.present);
        // Without a battery the computer must be on mains power, even when no adapter is listed.
        EXPECT_TRUE(stats.onAC);
        EXPECT_TRUE(stats.chargeCapable);
        EXPECT_FALSE(stats.charger);
        EXPECT_EQ(stats.percent, 0);
    }
}

TEST(BatteryReader, LaptopFixtureDischarging)
{
    Fixture f;
    BatteryStats stats = f.reader.read(readPowerSupplies(Fixtures / "sys-laptop"));
    EXPECT_TRUE(stats.present);
    EXPECT_FALSE(stats.onAC);
    EXPECT_FALSE(stats.isCharging);
    // The percentage is energy left over energy when full, 40 of 52 Wh, about 76.9.
    EXPECT_NEAR(stats.percent, 40.0 / 52.0 * 100, 1e-9);
    EXPECT_EQ(stats.cycleCount, 321);
    // µWh at the design voltage: 57 Wh / 15.4 V.
    ASSERT_TRUE(stats.designCapacity);
    EXPECT_NEAR(*stats.designCapacity, 57.0 / 15.4 * 1000, 1e-6);
    EXPECT_EQ(stats.health, 92); // 52/57 = 91.2 %, rounded up
    EXPECT_DOUBLE_EQ(*stats.voltage, 16.2);
    // No current from the driver: power ÷ voltage, negative while discharging.
    ASSERT_TRUE(stats.amperage);
    EXPECT_NEAR(*stats.amperage, -9.5 / 16.2, 1e-9);
    EXPECT_NEAR(*stats.powerDraw, 9.5, 1e-9);
    // 40 Wh at 9.5 W.
    ASSERT_TRUE(stats.minutesRemaining);
    // 40 / 9.5 hours are 252.6 minutes; the fraction is cut off, not rounded.
    EXPECT_EQ(*stats.minutesRemaining, 252);
    EXPECT_FALSE(stats.charger);
    EXPECT_FALSE(stats.nominalCapacity);
    EXPECT_FALSE(stats.ratedCycles);
}

TEST(BatteryReader, ChargeTimeAndHealthCases)
{
    struct Case {
        const char* name;
        std::map<std::string, std::string> battery;
        bool online;
        // In seconds, with the time to empty first: 3600 while discharging is expected as 60
        // minutes.
        std::optional<systembus::UPowerEstimate> estimate;
        double percent;
        // Empty when there is nothing to work it out from, as with a bare capacity and no current,
        // power or estimate.
        std::optional<int64_t> minutes;
        // Full charge as a percentage of the design charge, empty when these counters are not
        // given.
        std::optional<double> health;
    };
    // In the counter row 4000000 of 5000000 µAh is 80 %, whatever capacity says, and the missing
    // 1000000 µAh at 2000000 µA take half an hour. The driver's 7200 seconds give 120 minutes and
    // beat UPower's 60 seconds. A full charge of 5100000 against 5000000 would be 102 % and is
    // capped at 100. Where percent is 0, the row gives neither a capacity nor a present charge.
    const Case cases[] = {
        { "capacity only", { { "status", "Discharging" }, { "capacity", "87" } }, false, std::nullopt, 87, std::nullopt, std::nullopt },
        { "charge counters win over capacity",
            { { "status", "Charging" }, { "capacity", "10" }, { "charge_now", "4000000" }, { "charge_full", "5000000" },
                { "charge_full_design", "5000000" }, { "current_now", "2000000" } },
            true, std::nullopt, 80, 30, 100 },
        { "driver estimate first",
            { { "status", "Discharging" }, { "capacity", "50" }, { "time_to_empty_now", "7200" } }, false,
            systembus::UPowerEstimate { 60, 0 }, 50, 120, std::nullopt },
        { "UPower when the driver has none",
            { { "status", "Discharging" }, { "capacity", "50" } }, false, systembus::UPowerEstimate { 3600, 0 }, 50, 60,
            std::nullopt },
        { "full on the adapter has no time", { { "status", "Full" }, { "capacity", "100" } }, true,
            systembus::UPowerEstimate { 3600, 3600 }, 100, std::nullopt, std::nullopt },
        { "health rounds up", { { "charge_full", "4500000" }, { "charge_full_design", "5000000" }, { "status", "Full" } },
            true, std::nullopt, 0, std::nullopt, 90 },
        { "health is at most 100", { { "charge_full", "5100000" }, { "charge_full_design", "5000000" } }, true,
            std::nullopt, 0, std::nullopt, 100 },
        { "an estimate beyond the range is none",
            { { "status", "Discharging" }, { "capacity", "50" }, { "time_to_empty_now", "99999999" } }, false,
            std::nullopt, 50, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new reader for each row, so no average or UPower pause carries over from the row
        // before.
        Fixture f;
        f.estimate = c.estimate;
        BatteryStats stats = f.reader.read({ supply("BAT0", "Battery", c.battery), adapter(c.online) });
        EXPECT_DOUBLE_EQ(stats.percent, c.percent);
        EXPECT_EQ(stats.minutesRemaining, c.minutes);
        EXPECT_EQ(stats.health, c.health);
    }
}

TEST(BatteryReader, CurrentIsSignedFromTheStateWhateverTheDriverSays)
{
    // The same current with either sign must give the same result: its size comes from the driver,
    // its direction from status.
    for (const char* current : { "1500000", "-1500000" }) {
        SCOPED_TRACE(current);
        Fixture f;
        std::map<std::string, std::string> values = { { "voltage_now", "12000000" }, { "current_now", current } };
        values["status"] = "Discharging";
        EXPECT_DOUBLE_EQ(*f.reader.read({ supply("BAT0", "Battery", values), adapter(false) }).amperage, -1.5);
        values["status"] = "Charging";
        EXPECT_DOUBLE_EQ(*f.reader.read({ supply("BAT0", "Battery", values), adapter(true) }).amperage, 1.5);
    }
    Fixture idle;
    BatteryStats stats = idle.reader.read({ supply("BAT0", "Battery",
                                                { { "status", "Not charging" }, { "voltage_now", "12000000" }, { "current_now", "3000" } }),
        adapter(true) });
    // Neither charging nor discharging, so the current is a known zero and not an absent value.
    EXPECT_EQ(stats.amperage, 0.0);
    // 12 V times 0.003 A would be 0.036 W.
    EXPECT_FALSE(stats.powerDraw); // not above 0.05 W
}

TEST(BatteryReader, DrainAndInputWindows)
{
    Fixture f;
    auto discharging = [](const char* microamps) {
        return supply("BAT0", "Battery", { { "status", "Discharging" }, { "voltage_now", "10000000" }, { "current_now", microamps } });
    };
    // A single sample is not enough for an average drain.
    EXPECT_FALSE(f.reader.read({ discharging("1000000"), adapter(false) }).recentDrain);
    f.advance(10);
    // The average is in amperes, not watts: 1 A and 2 A give 1.5, although the battery delivers 10
    // V.
    EXPECT_DOUBLE_EQ(*f.reader.read({ discharging("2000000"), adapter(false) }).recentDrain, 1.5);
    f.advance(295);
    // The first sample is now 305 s old and the second 295 s. Only the second is still in the
    // window, so the result is (2 + 4) / 2; with all three it would be 7 / 3.
    EXPECT_DOUBLE_EQ(*f.reader.read({ discharging("4000000"), adapter(false) }).recentDrain, 3.0); // the first fell out

    // On the adapter the drain window empties; the adapter's reported power is averaged over 30 s.
    auto usb = [](const char* volts, const char* amps) {
        // The maximum values give the adapter's rating, 20 V times 3.25 A = 65 W, while the
        // present ones give what it delivers at the moment.
        return supply("ucsi", "USB", { { "online", "1" }, { "voltage_max", "20000000" }, { "current_max", "3250000" },
                                        { "voltage_now", volts }, { "current_now", amps }, { "model_name", "PD" } });
    };
    auto charging = supply("BAT0", "Battery", { { "status", "Charging" }, { "voltage_now", "10000000" }, { "current_now", "1000000" } });
    BatteryStats first = f.reader.read({ charging, usb("20000000", "2000000") });
    EXPECT_FALSE(first.recentDrain);
    EXPECT_TRUE(first.onAC);
    EXPECT_EQ(first.adapterWatts, 65);
    ASSERT_TRUE(first.charger);
    EXPECT_EQ(first.charger->watts, 65);
    EXPECT_EQ(first.charger->name, "PD");
    // 20 V times 2 A. Unlike the drain, the input is reported from the first sample on.
    EXPECT_DOUBLE_EQ(*first.chargerInput, 40);
    f.advance(20);
    // The mean of 40 W and 20 W, both still within the window.
    EXPECT_DOUBLE_EQ(*f.reader.read({ charging, usb("20000000", "1000000") }).chargerInput, 30);
    f.advance(20);
    // The 40 W sample is 40 s old and has dropped out, which leaves (20 + 5) / 2.
    EXPECT_DOUBLE_EQ(*f.reader.read({ charging, usb("5000000", "1000000") }).chargerInput, 12.5);
    f.advance(40);
    // Another 40 s empty the window, and this adapter reports nothing but being online. The
    // charger is still there, without a rating or an input.
    BatteryStats silent = f.reader.read({ charging, supply("ucsi", "USB", { { "online", "1" } }) });
    EXPECT_FALSE(silent.chargerInput);
    EXPECT_FALSE(silent.adapterWatts);
    EXPECT_TRUE(silent.charger);
}

TEST(BatteryReader, ServiceAndTemperaturePauseFromTheDriversHealth)
{
    Fixture f;
    EXPECT_TRUE(f.reader.read({ supply("BAT0", "Battery", { { "health", "Dead" } }), adapter(true) }).needsService);
    EXPECT_FALSE(f.reader.read({ supply("BAT0", "Battery", { { "health", "Good" } }), adapter(true) }).needsService);
    // Overheat together with a battery that is not charging is what makes the pause.
    BatteryStats hot = f.reader.read({ supply("BAT0", "Battery", { { "health", "Overheat" }, { "status", "Not charging" } }), adapter(true) });
    EXPECT_TRUE(hot.temperaturePause);
    // The driver gives tenths of a degree. An absent temperature would compare unequal and fail
    // the test too.
    EXPECT_TRUE(f.reader.read({ supply("BAT0", "Battery", { { "temp", "315" } }), adapter(true) }).temperature == 31.5);
}

TEST(BatteryReader, UPowerIsNotAskedAgainSoonAfterItFailed)
{
    Fixture f;
    // Neither the driver's own estimate nor a current is given, so the reader has to turn to
    // UPower for the time.
    auto battery = supply("BAT0", "Battery", { { "status", "Discharging" }, { "capacity", "50" } });
    f.reader.read({ battery, adapter(false) });
    f.advance(10);
    f.reader.read({ battery, adapter(false) });
    // The first call got no answer, which counts as a failure; 10 s later the reader does without
    // asking again.
    EXPECT_EQ(*f.estimateCalls, 1);
    // 311 s after the failed call the pause is over and UPower is asked once more.
    f.advance(301);
    f.reader.read({ battery, adapter(false) });
    EXPECT_EQ(*f.estimateCalls, 2);
}

TEST(BatteryReader, GarbageAttributesReadAsAbsent)
{
    Fixture f;
    // Unreadable text, negative values and a temperature of 9999.9 degrees are each dropped on
    // their own, and the battery itself still counts as present.
    BatteryStats stats = f.reader.read({ supply("BAT0", "Battery",
        { { "status", "Discharging" }, { "capacity", "lots" }, { "voltage_now", "-5" }, { "current_now", "x" },
            { "cycle_count", "-1" }, { "temp", "99999" }, { "energy_full", "1" } }) });
    EXPECT_TRUE(stats.present);
    EXPECT_EQ(stats.percent, 0);
    EXPECT_FALSE(stats.voltage);
    EXPECT_FALSE(stats.amperage);
    EXPECT_EQ(stats.cycleCount, 0);
    EXPECT_FALSE(stats.temperature);
    EXPECT_FALSE(stats.fullCapacity); // energy without a voltage cannot become mAh
}
