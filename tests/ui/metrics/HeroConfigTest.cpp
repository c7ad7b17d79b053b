/*
 * Checks the texts, gauge parts and colours that HeroConfig::make derives for each metric from a
 * snapshot and a few figures. Each test starts from inputs(), sets only the fields it is about and
 * builds a config, often rebuilding it after a change to compare. Many cases sit on a rounding or
 * colour boundary, or leave a reading out to see a dash, a missing row or an absent gauge.
 */
#include "ui/metrics/HeroConfig.h"

#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarnel {
namespace {

HeroConfig::Inputs inputs()
{
    HeroConfig::Inputs in;
    in.now = currentDate();
    in.snapshot.thermal = ThermalState::nominal;
    return in;
}

// The marker for a missing row differs from the dash a row shows for an unknown value, so tests
// can tell the two apart.
QString row(const HeroConfig& c, const QString& label)
{
    for (const auto& [l, v] : c.rows)
        if (l == label)
            return v;
    return QStringLiteral("<none>");
}

TEST(HeroConfig, ProcessorBusyIsCappedAndTheThermalRowSaysWhenItIsUnknown)
{
    auto in = inputs();
    // 80% and 45% add up to 125%, which the headline caps at 100 while the note keeps both parts
    // as they are.
    in.snapshot.cpu.user = 0.8;
    in.snapshot.cpu.system = 0.45;
    in.snapshot.cpu.load1 = 3.456;
    // 27 h 4 min reads as 1d 3h: once days are shown, the minutes are dropped.
    in.snapshot.cpu.bootDate = in.now - std::chrono::hours(27) - std::chrono::minutes(4);
    auto c = HeroConfig::make(Metric::cpu, in);
    EXPECT_EQ(c.value, "100");
    EXPECT_EQ(c.unit, "%");
    EXPECT_EQ(c.gaugeNote, "User 80% \u00B7 System 45%");
    EXPECT_EQ(row(c, "Average today"), "\u2014");
    EXPECT_EQ(row(c, "Load"), "3.46");
    EXPECT_EQ(row(c, "Thermal"), "Normal");
    EXPECT_EQ(row(c, "Up"), "1d 3h");
    EXPECT_FALSE(c.legend);
    EXPECT_EQ(c.maxValue, 1);
    EXPECT_EQ(c.format(0.456), "46%");
    in.snapshot.thermal = ThermalState::serious;
    EXPECT_EQ(row(HeroConfig::make(Metric::cpu, in), "Thermal"), "Hot, slowing down");
    in.snapshot.thermal.reset();
    EXPECT_EQ(row(HeroConfig::make(Metric::cpu, in), "Thermal"), "\u2014");
}

TEST(HeroConfig, MemoryWithoutATotalAndTheTightShareRounding)
{
    auto in = inputs();
    // The memory total is still unset. The gauge is present all the same, with every part at 0, so
    // a missing total must not turn the shares into NaN.
    auto c = HeroConfig::make(Metric::memory, in);
    ASSERT_TRUE(c.gauge);
    for (const auto& part : *c.gauge)
        EXPECT_EQ(part.first, 0);
    EXPECT_TRUE(c.gaugeNote->startsWith("0% in use"));
    EXPECT_TRUE(row(c, "Free").startsWith("0 ")) << row(c, "Free").toStdString();
    EXPECT_EQ(row(c, "Tight this week"), "<none>");
    // Shares round to whole percents, and what would round to 0 reads Never: 0.4999% falls below
    // the half, while 0.5% already gives 1%.
    const std::pair<double, const char*> shares[] = { { 0.004999, "Never" }, { 0.005, "1% of the time" },
        { 0.126, "13% of the time" } };
    for (const auto& [share, text] : shares) {
        in.figures.memoryTightWeek = share;
        EXPECT_EQ(row(HeroConfig::make(Metric::memory, in), "Tight this week"), text) << share;
    }
    in.snapshot.memory.pressure = MemoryPressure::critical;
    // Pressure is cut to a whole percent, not rounded: 87.9 shows as 87, unlike the shares above.
    in.snapshot.memory.pressurePercent = 87.9;
    c = HeroConfig::make(Metric::memory, in);
    ASSERT_TRUE(c.chip);
    EXPECT_EQ(c.chip->text, "Critical \u00B7 87%");
    EXPECT_EQ(c.chip->color, Palette::hot());
}

TEST(HeroConfig, DiskGaugeTurnsHotAbove95Percent)
{
    auto in = inputs();
    auto c = HeroConfig::make(Metric::disk, in);
    // No volumes are listed yet, so there is no gauge at all, and the used space is a dash rather
    // than 0.
    EXPECT_FALSE(c.gauge);
    EXPECT_EQ(row(c, "Used"), "\u2014");
    EXPECT_TRUE(c.caption.startsWith("Free of 0"));
    VolumeInfo root;
    root.path = "/";
    root.isRoot = true;
    root.total = 1000;
    // With 50 of 1000 available the disk is exactly 95% full and keeps its normal colour; 40 makes
    // it 96% and hot. The limit itself is not yet hot.
    for (const auto& [available, color] : { std::pair { 50, Palette::disk() }, std::pair { 40, Palette::hot() } }) {
        root.available = available;
        in.snapshot.disk.volumes = { root };
        c = HeroConfig::make(Metric::disk, in);
        ASSERT_TRUE(c.gauge);
        EXPECT_EQ(c.gauge->front().second, color) << available;
    }
    ASSERT_TRUE(c.legend);
    EXPECT_EQ(c.legend->first, "Writing");
    EXPECT_EQ(c.secondaryColumn, HistoryStore::Column::diskRead);
}

// Used space is total less free blocks, as df and the space lens count it: the blocks an ext4
// disk keeps for root are free, named apart, and not counted as used.
TEST(HeroConfig, DiskUsedCountsAsTheSpaceLensDoesAndNamesTheReservedBlocks)
{
    auto in = inputs();
    VolumeInfo root;
    root.path = "/";
    root.isRoot = true;
    // Used is 270.55 − 233.25 = 37.30 GB, or 13.8% of the total, shown as 14%. The reserved part
    // is free less available: 233.25 − 219.72 = 13.53 GB.
    root.total = 270'550'000'000;
    root.free = 233'250'000'000;
    root.available = 219'720'000'000;
    in.snapshot.disk.volumes = { root };
    const auto c = HeroConfig::make(Metric::disk, in);
    EXPECT_EQ(row(c, "Used"), "37.30 GB \u00B7 14%");
    EXPECT_EQ(row(c, "Reserved for root"), "13.53 GB");
    EXPECT_EQ(root.usedBytes(), 37'300'000'000);
    ASSERT_TRUE(c.gauge);
    EXPECT_DOUBLE_EQ(c.gauge->front().first, root.usedShare());

    root.free = root.available; // nothing kept for root: no such row
    in.snapshot.disk.volumes = { root };
    EXPECT_EQ(row(HeroConfig::make(Metric::disk, in), "Reserved for root"), "<none>");
}

TEST(HeroConfig, GraphicsWithoutNameOrUtilisation)
{
    auto c = HeroConfig::make(Metric::gpu, inputs());
    EXPECT_EQ(c.caption, "Graphics");
    EXPECT_EQ(c.value, "\u2014");
    // The unit stays even when the value is a dash.
    EXPECT_EQ(c.unit, "%");
    EXPECT_FALSE(c.gauge);
    auto in = inputs();
    in.snapshot.gpu.utilization = 0.93;
    c = HeroConfig::make(Metric::gpu, in);
    EXPECT_EQ(c.value, "93");
    EXPECT_EQ(c.gauge->front().second, Palette::hot());
}

TEST(HeroConfig, BatteryLevelColours)
{
    auto in = inputs();
    in.snapshot.battery.present = true;
    // Both limits belong to the lower band: 10 is still hot and 20 still has the disk colour.
    // Battery levels run from 0 to 100, not 0 to 1 as the processor share does.
    const std::pair<double, DynamicColor> levels[] = { { 10, Palette::hot() }, { 20, Palette::disk() },
        { 21, Palette::battery() } };
    for (const auto& [percent, color] : levels) {
        in.snapshot.battery.percent = percent;
        const auto c = HeroConfig::make(Metric::battery, in);
        ASSERT_TRUE(c.gauge);
        EXPECT_EQ(c.gauge->front().second, color) << percent;
        EXPECT_EQ(c.maxValue, 100);
    }
}

TEST(HeroConfig, AComputerWithoutBatteryOrPowerFiguresReadsADash)
{
    auto in = inputs();
    AppUsage a;
    a.identity.id = "a";
    // The app is listed but has no power figure, so the Apps row is a dash, not 0 W.
    in.snapshot.apps = { a };
    auto c = HeroConfig::make(Metric::battery, in);
    EXPECT_EQ(c.caption, "Using now");
    EXPECT_EQ(c.value, "\u2014");
    EXPECT_EQ(row(c, "Apps"), "\u2014");
    // With no system reading, the apps' power serves as the headline. 1.25 shows as 1.2, not 1.3.
    in.snapshot.apps[0].power = 1.25;
    in.snapshot.apps[0].powerEstimated = true;
    c = HeroConfig::make(Metric::battery, in);
    EXPECT_EQ(c.value, "1.2");
    EXPECT_EQ(row(c, "Apps"), "1.2 W");
    // Once the whole system's power is known, it takes the headline over from the apps' sum.
    in.snapshot.sensors.systemPower = 38.24;
    EXPECT_EQ(HeroConfig::make(Metric::battery, in).value, "38.2");
}

TEST(HeroConfig, NetworkFormatFollowsTheUnitTakenWhenBuilt)
{
    auto in = inputs();
    in.snapshot.network.inRate = 1'000'000;
    const auto bytes = HeroConfig::make(Metric::network, in);
    in.bits = true;
    const auto bits = HeroConfig::make(Metric::network, in);
    // Both formatters run after in.bits was switched on, yet they must differ: each config keeps
    // the unit it was built with and does not look back at the inputs.
    EXPECT_NE(bytes.format(1'000'000), bits.format(1'000'000));
    EXPECT_NE(bytes.unit, bits.unit);
    EXPECT_EQ(bits.legend->second, "Uploading");
    // Values that are not numbers never reach a number text.
    EXPECT_EQ(bits.format(std::numeric_limits<double>::quiet_NaN()), "\u2014");
    EXPECT_EQ(HeroFormat::fractionPercent(std::numeric_limits<double>::infinity()), "\u2014");
}

} // namespace
} // namespace tarnel
