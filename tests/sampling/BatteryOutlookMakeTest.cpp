/*
 * Checks how raw battery readings become a phase and a set of time and power estimates. The phase
 * test goes through chooseBatteryPhase case by case, changing one base record a little each time.
 * The other tests wrap a record in a snapshot with a fixed date and pass it to
 * BatteryOutlook::make, with recent power points or a usual drain where the case needs them.
 * Expected values are worked out by hand from capacity, percent, current and power.
 */
#include "sampling/BatteryOutlook.h"

#include "model/Snapshot.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarnel {
namespace {

// A battery on external power with only its percent known. Tests set further fields on the copy
// they get, so anything not set there keeps its default.
BatteryStats onPower(double percent)
{
    BatteryStats b;
    b.present = true;
    b.percent = percent;
    b.onAC = true;
    return b;
}

TEST(BatteryPhaseChoice, FollowsTheOrderedRules)
{
    struct Case {
        const char* name;
        BatteryStats battery;
        std::optional<double> power;
        BatteryPhase expected;
    };
    auto with = [](BatteryStats b, auto change) { change(b); return b; };
    // Being off power wins even over isCharging. With 25 W of load and a slight discharge, an
    // input of 30 W still counts as charged at 96 %, while 26 W leaves too little margin and is
    // draining. With no current flowing, 60 % is held but 49 % is just not charging. The last case
    // has neither load nor current to go by: an input of 54 W on a 60 W charger, 90 % of its
    // rating, is enough to call it draining.
    const std::vector<Case> cases = {
        { "off power even while charging", with(onPower(40), [](auto& b) { b.onAC = false; b.isCharging = true; }), 10,
            BatteryPhase::onBattery },
        { "charging", with(onPower(40), [](auto& b) { b.isCharging = true; }), 10, BatteryPhase::charging },
        { "temperature pause", with(onPower(40), [](auto& b) { b.temperaturePause = true; }), 10,
            BatteryPhase::paused },
        { "charger covers the load", with(onPower(96), [](auto& b) { b.amperage = -0.2; b.chargerInput = 30; }), 25,
            BatteryPhase::charged },
        { "charger barely covers", with(onPower(96), [](auto& b) { b.amperage = -0.2; b.chargerInput = 26; }), 25,
            BatteryPhase::draining },
        { "held at 60", with(onPower(60), [](auto& b) { b.amperage = 0; }), std::nullopt, BatteryPhase::held },
        { "not charging at 49", with(onPower(49), [](auto& b) { b.amperage = 0; }), std::nullopt,
            BatteryPhase::notCharging },
        { "charged at 95", onPower(95), std::nullopt, BatteryPhase::charged },
        { "small drain without input", with(onPower(60), [](auto& b) { b.amperage = -0.2; }), std::nullopt,
            BatteryPhase::draining },
        { "not charge capable", with(onPower(60), [](auto& b) { b.chargeCapable = false; }), std::nullopt,
            BatteryPhase::notCharging },
        { "charger at its limit",
            with(onPower(70),
                [](auto& b) {
                    b.chargerInput = 54;
                    b.charger = ChargerInfo {};
                    b.charger->watts = 60;
                }),
            std::nullopt, BatteryPhase::draining },
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseBatteryPhase(c.battery, c.power), c.expected) << c.name;
}

Snapshot sampleAt(BatteryStats battery)
{
    Snapshot s;
    s.date = Date(std::chrono::seconds(1'800'000'000));
    s.battery = battery;
    return s;
}

// Spaces the values 10 s apart, oldest first, with the last one 10 s before the snapshot. Three
// values are therefore 30, 20 and 10 s old.
std::vector<SeriesPoint> points(const Snapshot& s, std::initializer_list<double> values)
{
    std::vector<SeriesPoint> out;
    int age = int(values.size()) * 10;
    for (double v : values) {
        out.push_back({ s.date - std::chrono::seconds(age), v });
        age -= 10;
    }
    return out;
}

TEST(BatteryOutlookMake, AveragesThreeOrMorePowerPoints)
{
    auto b = onPower(50);
    b.onAC = false;
    b.powerDraw = 9;
    auto s = sampleAt(b);
    // Two points are too few, so the reading of 9 W in the record is used instead of their mean of
    // 6.
    EXPECT_EQ(BatteryOutlook::make(s, points(s, { 4, 8 }), std::nullopt).averagePower, 9);
    EXPECT_EQ(BatteryOutlook::make(s, points(s, { 4, 8, 12 }), std::nullopt).averagePower, 8);
    // Points older than five minutes do not count.
    auto old = points(s, { 100 });
    // At 400 s the 100 W point is out of range; if it counted, the mean of the four would be 31
    // rather than 8.
    old.front().date = s.date - std::chrono::seconds(400);
    auto recent = points(s, { 4, 8, 12 });
    old.insert(old.end(), recent.begin(), recent.end());
    EXPECT_EQ(BatteryOutlook::make(s, old, std::nullopt).averagePower, 8);
}

TEST(BatteryOutlookMake, CellsAndUsageFactor)
{
    auto b = onPower(50);
    b.fullCapacity = 5000;
    b.voltage = 11.4;
    // 11.4 V is taken as three cells in series at 3.8 V, which gives 57 Wh. A missing voltage also
    // counts as three cells, while 4.0 V means one cell and 19 Wh.
    EXPECT_DOUBLE_EQ(*BatteryOutlook::fullEnergy(b), 3 * 5000 * 3.8 / 1000);
    b.voltage.reset();
    EXPECT_DOUBLE_EQ(*BatteryOutlook::fullEnergy(b), 3 * 5000 * 3.8 / 1000);
    b.voltage = 4.0;
    EXPECT_DOUBLE_EQ(*BatteryOutlook::fullEnergy(b), 5000 * 3.8 / 1000);
    b.fullCapacity.reset();
    EXPECT_FALSE(BatteryOutlook::fullEnergy(b));

    // On battery at 10 W, 57 Wh, 50 %: 171 minutes at factor 1.
    auto d = onPower(50);
    d.onAC = false;
    d.fullCapacity = 5000;
    d.voltage = 12.6;
    d.powerDraw = 10;
    auto s = sampleAt(d);
    EXPECT_EQ(BatteryOutlook::make(s, {}, std::nullopt).atThisRate, 171);
    // 10 %/h of 57 Wh is 5.7 W, and 5.7 / 0.5 is far above any normal ratio. The result stays at
    // 171, so so small a usual power is ignored rather than clamped.
    BatteryHistory::Usual usual { .percentPerHour = 10, .watts = 0.5, .hours = 5, .days = 14 };
    EXPECT_EQ(BatteryOutlook::make(s, {}, usual).atThisRate, 171);
    usual.watts = 13.11; // 23 %/h at usual watts → ratio ≈ 0.43, clamped to 0.8
    // 171 / 0.8 is 213.75, rounded to 214. With the upper limit, 171 / 1.6 is 106.9, rounded to
    // 107.
    EXPECT_EQ(BatteryOutlook::make(s, {}, usual).atThisRate, 214);
    usual.watts = 2.478; // ratio 2.3 → 1.6
    EXPECT_EQ(BatteryOutlook::make(s, {}, usual).atThisRate, 107);
    // At 10 %/h the 50 % left lasts 5 h and a full charge 10 h, whatever the present power is.
    EXPECT_EQ(BatteryOutlook::make(s, {}, usual).typical, 300);
    EXPECT_EQ(BatteryOutlook::make(s, {}, usual).typicalFull, 600);
}

TEST(BatteryOutlookMake, DrainUntilFullAndFlow)
{
    auto d = onPower(50);
    d.onAC = false;
    d.fullCapacity = 6000;
    d.recentDrain = 0.05; // not above 0.05 A: the energy estimate decides, and no power → none
    d.minutesRemaining = 200;
    auto s = sampleAt(d);
    auto o = BatteryOutlook::make(s, {}, std::nullopt);
    EXPECT_FALSE(o.atThisRate);
    EXPECT_EQ(o.systemEstimate, 200);
    EXPECT_FALSE(o.flow);
    s.battery.recentDrain = 1.0; // 3000 mAh at 1 A
    EXPECT_EQ(BatteryOutlook::make(s, {}, std::nullopt).atThisRate, 180);
    s.battery.recentDrain = 0.001; // far over 99 hours
    EXPECT_FALSE(BatteryOutlook::make(s, {}, std::nullopt).atThisRate);

    auto c = onPower(50);
    c.isCharging = true;
    c.fullCapacity = 6000;
    // 3000 mAh are missing, so 0.04 A would take 75 h, which is within the 99 h limit. No time is
    // given because the current itself is too small to go by.
    c.amperage = 0.04;
    c.voltage = 12;
    auto charging = sampleAt(c);
    charging.sensors.systemPower = 20;
    auto co = BatteryOutlook::make(charging, {}, std::nullopt);
    EXPECT_FALSE(co.untilFull);
    EXPECT_FALSE(co.systemEstimate);
    charging.battery.amperage = 2;
    co = BatteryOutlook::make(charging, {}, std::nullopt);
    // 3000 mAh at 2 A take 1.5 h.
    EXPECT_EQ(co.untilFull, 90);
    ASSERT_TRUE(co.flow);
    // 2 A at 12 V put 24 W into the battery. With no charger input known, what the charger
    // delivers is that plus the system's 20 W.
    EXPECT_DOUBLE_EQ(co.flow->toBattery, 24);
    EXPECT_EQ(co.flow->delivering, 44);
    EXPECT_EQ(co.flow->rated, 0);

    auto full = sampleAt(onPower(100));
    full.battery.fullyCharged = true;
    full.battery.adapterWatts = 65;
    auto fo = BatteryOutlook::make(full, {}, std::nullopt);
    EXPECT_EQ(fo.phase, BatteryPhase::charged);
    ASSERT_TRUE(fo.flow);
    EXPECT_EQ(fo.flow->toBattery, 0);
    EXPECT_EQ(fo.flow->fromBattery, 0);
    EXPECT_EQ(fo.flow->rated, 65);
    // With no charger input, system power or current known, only the adapter's rating can be told,
    // and the delivered power stays empty instead of showing zero.
    EXPECT_FALSE(fo.flow->delivering);
}

TEST(BatteryOutlookMake, EmptyRecordHasNoFigures)
{
    auto o = BatteryOutlook::make(sampleAt(BatteryStats {}), {}, std::nullopt);
    EXPECT_FALSE(o.atThisRate);
    EXPECT_FALSE(o.typical);
    EXPECT_FALSE(o.untilFull);
}

} // namespace
} // namespace tarnel
