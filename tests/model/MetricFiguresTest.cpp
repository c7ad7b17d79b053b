/*
 * Checks the figures shown for apps and for the whole computer: history ranges, the text of a
 * metric's value, the choice of the top app, and current power. The same metric has two text
 * forms, one for a history range and one for a live sample, and both read the user's settings from
 * a Preferences object. Power keeps "not measured" apart from a measured zero, both in the per-app
 * text and in the totals.
 */
#include "model/AppValueText.h"
#include "model/HistoryRange.h"
#include "model/PowerNow.h"
#include "model/Preferences.h"
#include "model/Snapshot.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <limits>

namespace tarnel {
namespace {

TEST(HistoryRange, RawValuesTitlesAndSpans)
{
    struct Case {
        HistoryRange range;
        const char* raw;
        const char* title;
        const char* shortTitle;
        double seconds;
    };
    const Case cases[] = {
        { HistoryRange::live, "live", "Right Now", "Now", 300 },
        { HistoryRange::hour1, "hour1", "Last Hour", "1 h", 3600 },
        { HistoryRange::hours12, "hours12", "Last 12 Hours", "12 h", 43200 },
        { HistoryRange::hours24, "hours24", "Last 24 Hours", "24 h", 86400 },
        { HistoryRange::days7, "days7", "Last 7 Days", "7 d", 604800 },
        { HistoryRange::days30, "days30", "Last 30 Days", "30 d", 2592000 },
    };
    std::size_t i = 0;
    // The rows must be in the order of allHistoryRanges, because i moves along that list together
    // with the table.
    for (const auto& c : cases) {
        EXPECT_EQ(allHistoryRanges[i++], c.range);
        EXPECT_EQ(historyRangeRawValue(c.range), c.raw);
        EXPECT_EQ(historyRangeFromRaw(c.raw), c.range);
        EXPECT_EQ(historyRangeTitle(c.range), c.title);
        EXPECT_EQ(historyRangeShortTitle(c.range), c.shortTitle);
        EXPECT_EQ(historyRangeSpan(c.range), c.seconds);
    }
    // Neither a short title such as "24 h" nor other capitals are accepted as a raw value.
    for (const char* other : { "24 h", "Hours24", "HOURS24", "", "days" })
        EXPECT_EQ(historyRangeFromRaw(other), std::nullopt) << other;
}

class MetricTexts : public ::testing::Test {
protected:
    // Members are built in the order they are declared and destroyed in reverse, so the folder
    // exists before preferences uses it and outlives it. Each test gets a new fixture, so a
    // setting changed in one does not reach the next.
    test::TempDir dir;
    Preferences preferences { dir.path() / "defaults.json", Preferences::Environment {} };
};

AppUsage app(const std::string& id, double cpu, AppIdentity::Kind kind = AppIdentity::Kind::app)
{
    AppUsage a;
    a.identity.id = id;
    a.identity.name = id;
    a.identity.kind = kind;
    a.cpu = cpu;
    return a;
}

TEST_F(MetricTexts, RangeValuesAverageAllButDiskAndNetwork)
{
    // CPU use is counted in cores: 2.5 of 10 cores is 25 %. With the per-core scale set further
    // down, the same 2.5 is not divided and reads 250 %.
    EXPECT_EQ(rangeValueText(2.5, Metric::cpu, 10, preferences), "25.0% avg");
    EXPECT_EQ(rangeValueText(2.5, Metric::cpu, 0, preferences), "250.0% avg"); // no core count: 1
    // 1.5 times 2 to the power 30 is 1,610,612,736 bytes, which reads 1.61 GB in decimal units.
    EXPECT_EQ(rangeValueText(1.5 * (1 << 30), Metric::memory, 8, preferences), "1.61 GB avg");
    EXPECT_EQ(rangeValueText(2.5e9, Metric::disk, 8, preferences), "2.50 GB");
    EXPECT_EQ(rangeValueText(2.5e9, Metric::network, 8, preferences), "2.50 GB");
    // GPU use is a fraction: 0.0004 is 0.04 % and rounds to "0%", while 0.002 is 0.2 %.
    EXPECT_EQ(rangeValueText(0.0004, Metric::gpu, 8, preferences), "0% avg");
    EXPECT_EQ(rangeValueText(0.002, Metric::gpu, 8, preferences), "0.2% avg");
    EXPECT_EQ(rangeValueText(1.2, Metric::battery, 8, preferences), "1.2 W avg");
    preferences.setCpuScale(CPUScale::perCore);
    EXPECT_EQ(rangeValueText(2.5, Metric::cpu, 10, preferences), "250.0% avg");
    // The network unit setting does not reach history totals.
    preferences.setNetworkUnit(NetworkUnit::bits);
    EXPECT_EQ(rangeValueText(2.5e9, Metric::network, 8, preferences), "2.50 GB");
}

TEST_F(MetricTexts, LiveValuesFollowTheSettings)
{
    Snapshot s;
    s.cpu.logicalCores = 10;
    AppUsage a = app("a", 2.5);
    a.netIn = 1000;
    a.power = 1.2;
    a.powerEstimated = true;
    EXPECT_EQ(appValueText(a, Metric::cpu, s, preferences), "25.0%");
    // The app has a power of 1.2, but the snapshot's own app list is still empty. That list
    // decides whether power was measured at all, so the text is a dash.
    EXPECT_EQ(appValueText(a, Metric::battery, s, preferences), "\u2014") << "a sample without any app's power";
    s.apps = { a };
    EXPECT_EQ(appValueText(a, Metric::battery, s, preferences), "\u2248 1.2 W");
    // s.apps holds a copy, so this changes only the app being formatted. The "about" sign follows
    // that app's own flag.
    a.powerEstimated = false;
    EXPECT_EQ(appValueText(a, Metric::battery, s, preferences), "1.2 W");
    // The text is kept before the unit changes, so the check needs only a difference and no fixed
    // wording.
    const std::string bytes = appValueText(a, Metric::network, s, preferences);
    preferences.setNetworkUnit(NetworkUnit::bits);
    EXPECT_NE(appValueText(a, Metric::network, s, preferences), bytes);
}

TEST(TopApp, SkipsTheSystemGroupAndKeepsTheEarlierOnATie)
{
    using Kind = AppIdentity::Kind;
    EXPECT_EQ(topLiveApp({}, Metric::cpu), std::nullopt);
    EXPECT_EQ(topLiveApp({ app("system", 9, Kind::system) }, Metric::cpu), std::nullopt);
    // The result is an index into the full list, with the skipped system entry still counted: b is
    // at 2 and c, with the same 3, at 3, so the answer is 2.
    EXPECT_EQ(topLiveApp({ app("system", 9, Kind::system), app("a", 1), app("b", 3), app("c", 3) }, Metric::cpu), 2u);
    // An app with no use at all can still be the top one; only a list without a suitable app gives
    // nothing.
    EXPECT_EQ(topLiveApp({ app("a", 0), app("b", 0) }, Metric::cpu), 0u);
    // The id "system" decides before the path is looked at. Otherwise a desktop file makes it an
    // app, and no path makes it a tool.
    EXPECT_EQ(historyAppKind("system", "/usr/share/applications/x.desktop"), Kind::system);
    EXPECT_EQ(historyAppKind("firefox", "/usr/share/applications/firefox.desktop"), Kind::app);
    EXPECT_EQ(historyAppKind("node", std::nullopt), Kind::tool);
}

TEST(PowerNow, NothingMeasuredIsAbsentNotZero)
{
    Snapshot s;
    // The numbers here are CPU use, so neither app has a power figure yet.
    s.apps = { app("a", 0.1), app("b", 0.2) };
    EXPECT_EQ(desktopPowerNow(s).whole, std::nullopt);
    EXPECT_EQ(desktopPowerNow(s).apps, std::nullopt);
    // An estimate of 0 W is a figure.
    s.apps[0].powerEstimated = true;
    EXPECT_EQ(desktopPowerNow(s).whole, 0.0);
    EXPECT_EQ(desktopPowerNow(s).apps, 0.0);
    // The sum is now 0 + 2.5, the estimated zero of the first app included.
    s.apps[1].power = 2.5;
    EXPECT_EQ(desktopPowerNow(s).whole, 2.5);
    // The machine's own figure wins over the apps' sum; a broken one does not.
    s.sensors.systemPower = 14.0;
    EXPECT_EQ(desktopPowerNow(s).whole, 14.0);
    EXPECT_EQ(desktopPowerNow(s).apps, 2.5);
    // NaN is treated like a missing reading, so the total goes back to the apps' 2.5.
    s.sensors.systemPower = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(desktopPowerNow(s).whole, 2.5);
}

} // namespace
} // namespace tarnel
