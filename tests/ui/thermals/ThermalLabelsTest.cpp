/*
 * Pins the wording, tints, rounding and layout sums of the thermal screens to exact values, with
 * no widget or store involved. Literal inputs go straight into free functions and small value
 * types, and many of them sit on a threshold or a rounding edge, so moving a cut-off or rewording
 * a label fails here. The tests share only two unit constants and app(), which builds the usages
 * for the heat source test.
 */
#include "ui/thermals/ThermalLabels.h"

#include "model/Format.h"
#include "model/Snapshot.h"
#include "ui/kit/Palette.h"
#include "ui/thermals/HeatSources.h"
#include "ui/thermals/ThermalRange.h"
#include "ui/thermals/ThermalStripLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnel {
namespace {

const auto C = TemperatureUnit::celsius;
const auto F = TemperatureUnit::fahrenheit;

TEST(ThermalLabels, LevelsFiguresAndRanges)
{
    auto fair = thermalLevel(ThermalState::fair);
    EXPECT_EQ(fair.text, "Warm");
    EXPECT_EQ(fair.color, Palette::disk());
    EXPECT_EQ(fair.symbol, "thermometer.medium");
    auto serious = thermalLevel(ThermalState::serious);
    auto critical = thermalLevel(ThermalState::critical);
    EXPECT_EQ(serious.color, critical.color);
    EXPECT_EQ(serious.symbol, critical.symbol);
    EXPECT_NE(serious.text, critical.text);
    EXPECT_EQ(thermalLevel(ThermalState(7)).text, "Normal");

    // A missing reading keeps its unit beside the dash, and NaN counts as missing. Input is
    // Celsius: 45 × 9 / 5 + 32 = 113.
    EXPECT_EQ(temperatureFigure(std::nullopt, F), (std::pair<std::string, std::string>("\u2014", "\u00B0F")));
    EXPECT_EQ(temperatureFigure(45, F), (std::pair<std::string, std::string>("113", "\u00B0F")));
    EXPECT_EQ(temperatureFigure(std::nan(""), C).first, "\u2014");

    EXPECT_EQ(temperatureRangeText(C, 44.6, 45.4), "45\u00B0C");
    // Each end is converted before it is rounded: 31 °C is 87.8 °F, shown as 88. Ends that round
    // alike collapse to one figure, as 44.6 and 45.4 do above.
    EXPECT_EQ(temperatureRangeText(F, 30, 31), "86\u201388\u00B0F");
    EXPECT_EQ(temperatureRangeText(C, 41, 57), "41\u201357\u00B0C");

    // The ceiling steps up before the readings reach it: 95 still fits under 100, but 96 already
    // asks for 120.
    EXPECT_EQ(temperatureChartCeiling({ 40, 95 }, C), 100);
    EXPECT_EQ(temperatureChartCeiling({ 96 }, C), 120);
    EXPECT_EQ(temperatureChartCeiling({ 102 }, C), 120);
    EXPECT_EQ(temperatureChartCeiling({}, F), 220);
}

TEST(ThermalLabels, GroupsAndHottest)
{
    SensorGroup gpu { "gpu", "Graphics chip", "cpu", { 18, 42 } };
    EXPECT_EQ(activeReadings(gpu), std::vector<double>({ 42 }));
    SensorGroup battery { "battery", "Battery", "battery.75percent", { 18 } };
    EXPECT_EQ(activeReadings(battery), std::vector<double>({ 18 }));
    // Ids match by exact case: "GPU" is unknown, so the group falls back to its own name and the
    // thermal tint, and its 18 is kept where the "gpu" group above drops it.
    SensorGroup upper { "GPU", "Radeon", "cpu", { 18, 42 } };
    EXPECT_EQ(sensorGroupTitle(upper), "Radeon");
    EXPECT_EQ(sensorGroupShortName(upper), "Radeon");
    EXPECT_EQ(sensorGroupTint(upper), Palette::thermal());
    EXPECT_EQ(activeReadings(upper).size(), 2u);
    EXPECT_EQ(sensorGroupShortName(SensorGroup { "pcores", "x", "", {} }), "P-cores");
    EXPECT_EQ(sensorGroupTint(SensorGroup { "wifi", "x", "", {} }), Palette::network());
    SensorGroup exactly { "cpu", "", "", { 20 } };
    EXPECT_EQ(activeReadings(exactly).size(), 1u);

    SensorGroup idleCpu { "cpu", "Processor", "cpu", { 12, 19.9 } };
    SensorGroup wifi { "wifi", "Wi-Fi", "wifi", { 15 } };
    // 19.9 falls short of the 20 at which a CPU reading counts as active, so that group has
    // nothing to offer and Wi-Fi wins with the lower 15.
    auto hottest = hottestSensorGroup({ idleCpu, wifi });
    ASSERT_TRUE(hottest);
    EXPECT_EQ(hottest->first.id, "wifi");
    EXPECT_EQ(hottest->second, 15);
    SensorGroup a { "ssd", "SSD", "", { 50 } };
    SensorGroup b { "other", "Other", "", { 50, 30 } };
    EXPECT_EQ(hottestSensorGroup({ a, b })->first.id, "ssd");
    EXPECT_FALSE(hottestSensorGroup({ idleCpu }));
    EXPECT_FALSE(hottestSensorGroup({}));
}

TEST(ThermalLabels, FansAndCooling)
{
    struct Word {
        double rpm, max;
        const char* word;
    };
    // With a known top speed the word follows the ratio: 0.2 is quiet, 0.4 moderate, 0.75 fast,
    // and 1.2 stays fast. Without one, a turning fan is just spinning. 0.5 rpm counts as stopped.
    for (const auto& w : std::vector<Word> { { 0.5, 0, "Off" }, { 1200, 0, "Spinning" }, { 1000, 5000, "Quiet" },
             { 2000, 5000, "Moderate" }, { 3750, 5000, "Fast" }, { 6000, 5000, "Fast" } })
        EXPECT_EQ(fanSpeedWord(w.rpm, w.max).first, w.word) << w.rpm << "/" << w.max;

    EXPECT_EQ(fanRangeText(0, 4800.4), "Up to " + countText(4800, "rpm", std::string_view("rpm")));
    EXPECT_EQ(fanRangeText(1200, -3), "Top speed unknown");
    // Drops the last four bytes, the space and "rpm", so the unit stands once, after the upper
    // figure.
    const std::string low = rpmText(1200);
    EXPECT_EQ(fanRangeText(1200, 6000), "Range " + low.substr(0, low.size() - 4) + "\u2013" + rpmText(6000));

    // No fans: only a known fanless machine says so; a missing fan list is not proof.
    EXPECT_EQ(coolingText({}, true), "No fans");
    EXPECT_EQ(coolingText({}, false), "\u2014");
    EXPECT_FALSE(isFanlessModel());
    EXPECT_EQ(coolingText({ FanInfo { 0, 0.5 }, FanInfo { 1, 0 } }, false), "Fans off");
    EXPECT_EQ(coolingText({ FanInfo { 0, 0 } }, false), "Fan off");
    EXPECT_EQ(coolingText({ FanInfo { 0, 2400.5 } }, false), "1 fan \u00B7 " + rpmText(2401));
    EXPECT_EQ(coolingText({ FanInfo { 0, 1800 }, FanInfo { 1, 2000 } }, false), "2 fans \u00B7 " + rpmText(1900));
    // A stopped fan counts in the total but not in the average: the speed is 1800, not 900.
    EXPECT_EQ(coolingText({ FanInfo { 0, 1800 }, FanInfo { 1, 0 } }, false), "1 of 2 fans \u00B7 " + rpmText(1800));
}

TEST(ThermalLabels, BalancedRows)
{
    struct Case {
        int n;
        std::vector<int> sizes;
    };
    // No row exceeds 4 and the longer rows come first: 5 gives 3 + 2 rather than 4 + 1, and 9
    // needs three rows, so 3 + 3 + 3.
    for (const auto& c : std::vector<Case> { { 0, {} }, { 4, { 4 } }, { 5, { 3, 2 } }, { 6, { 3, 3 } },
             { 8, { 4, 4 } }, { 9, { 3, 3, 3 } }, { 1, { 1 } } })
        EXPECT_EQ(balancedRowSizes(c.n, 4), c.sizes) << c.n;
    auto rows = balancedRows(std::vector<int> { 1, 2, 3, 4, 5 }, 4);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1], std::vector<int>({ 4, 5 }));
}

TEST(ThermalStripLayout, BarsGapsAndHitTest)
{
    // Eight bars would have room for about 22 each, yet the width stops at 10. At the other end it
    // holds at 2, even for thirty bars in 60.
    ThermalStripLayout wide(8, 200);
    EXPECT_EQ(wide.bar, 10);
    EXPECT_EQ(wide.gap, 3);
    ThermalStripLayout mid(16, 100);
    EXPECT_EQ(mid.bar, 3);
    ThermalStripLayout many(30, 60);
    EXPECT_EQ(many.bar, 2);
    EXPECT_EQ(many.gap, 2);
    EXPECT_EQ(ThermalStripLayout(24, 200).gap, 3);
    EXPECT_EQ(ThermalStripLayout(25, 200).gap, 2);
    EXPECT_EQ(ThermalStripLayout(0, 200).bar, 2);

    // Bars of 10 with gaps of 3: the gap right of bar 2 belongs to bar 2.
    EXPECT_EQ(wide.barIndex(0), 0);
    EXPECT_EQ(wide.barIndex(2 * 13 + 11), 2);
    // Eight bars at a pitch of 13 end at 104, so 105 hits nothing although the strip is 200 wide.
    EXPECT_EQ(wide.barIndex(8 * 13 + 1), std::nullopt);
    EXPECT_EQ(wide.barIndex(-1), std::nullopt);
    EXPECT_EQ(ThermalStripLayout(0, 100).barIndex(5), std::nullopt);
    EXPECT_EQ(heatFraction(20), 0);
    EXPECT_EQ(heatFraction(110), 1);
}

TEST(ThermalRange, RawValuesAndOrder)
{
    EXPECT_EQ(thermalRangeFromRaw("week"), ThermalRange::week);
    EXPECT_EQ(thermalRangeFromRaw("7 d"), std::nullopt);
    EXPECT_EQ(thermalRangeFromRaw("Week"), std::nullopt);
    EXPECT_EQ(title(AllThermalRanges[0]), "Live");
    EXPECT_EQ(seconds(ThermalRange::month), 2592000);
}

AppUsage app(const char* id, double power, AppIdentity::Kind kind = AppIdentity::Kind::app)
{
    AppUsage a;
    a.identity.id = id;
    a.identity.name = id;
    a.identity.kind = kind;
    a.power = power;
    return a;
}

TEST(HeatSources, ChoiceTitleAndPlaceholder)
{
    // Strongest first, with a and c, equal at 2, left in input order. The limit of 5 then cuts e
    // and tiny.
    std::vector<AppUsage> apps { app("tiny", 0.0005), app("a", 2), app("b", 5), app("c", 2), app("d", 1),
        app("e", 0.5), app("f", 3) };
    auto chosen = heatSources(apps, 5);
    std::vector<std::string> ids;
    for (const auto& a : chosen)
        ids.push_back(a.id());
    EXPECT_EQ(ids, std::vector<std::string>({ "b", "f", "a", "c", "d" }));
    EXPECT_EQ(heatSources(apps, 3).size(), 3u);

    EXPECT_EQ(heatSourcesPlaceholder(apps, true), "");
    EXPECT_EQ(heatSourcesPlaceholder({}, false), "Measuring\u2026");
    // Every app at zero and none estimated: the machine gives no app power at all.
    EXPECT_EQ(heatSourcesPlaceholder({ app("a", 0), app("b", 0) }, true),
        "Tarnel can't measure app power on this computer.");
    auto estimated = app("a", 0);
    estimated.powerEstimated = true;
    EXPECT_EQ(heatSourcesPlaceholder({ estimated }, true), "No app is drawing measurable power right now.");

    Snapshot s;
    s.thermal = ThermalState::nominal;
    // Exactly 80 is not yet hot; 80.1 is. Further down, a fair thermal state alone is enough to
    // change the title, and with neither value the neutral one returns.
    s.sensors.cpuTemperature = 80;
    EXPECT_EQ(heatSourcesTitle(s), "What's Making Heat");
    s.sensors.cpuTemperature = 80.1;
    EXPECT_EQ(heatSourcesTitle(s), "Keeping the Fans On");
    s.sensors.cpuTemperature.reset();
    s.thermal = ThermalState::fair;
    EXPECT_EQ(heatSourcesTitle(s), "Keeping the Fans On");
    s.thermal.reset();
    EXPECT_EQ(heatSourcesTitle(s), "What's Making Heat");

    auto system = app("system", 1, AppIdentity::Kind::system);
    system.cpu = 0.25;
    system.gpu = 0.04;
    // CPU is counted in cores and spread over all 8: 0.25 / 8 is 3.1%. The GPU share is not
    // divided. With the flag true, as in the last check, CPU is not divided either.
    EXPECT_EQ(heatRowDetail(system, false, 8), "System processes \u00B7 CPU 3.1% \u00B7 GPU 4.0%");
    auto two = app("x", 1);
    two.cpu = 2;
    EXPECT_EQ(heatRowDetail(two, false, 8), "CPU 25.0%");
    EXPECT_EQ(heatRowDetail(two, true, 8), "CPU 200.0%");
}

} // namespace
} // namespace tarnel
