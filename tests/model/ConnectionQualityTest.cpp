/*
 * Checks how raw network readings become grades, signal bars, gauge fractions and display text.
 * Wi-Fi readings go through signalQuality first, and its result feeds signalGrade and, in the
 * app's terms, the number of lit bars. Ping readings are graded directly, but jitter and loss
 * first pass usableJitter and knownLoss, which return nothing when the reading can't be relied on.
 * Most tables sit right at a threshold and include NaN, so a changed comparison shows up as a
 * failed row.
 */
#include "model/ConnectionQuality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnel {
namespace {

// NaN compares false with every number, so the order of comparisons in a function decides where it
// ends up. The tables fix that result.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(ConnectionQuality, GradesIncludeTheirUpperBoundAndSendNotANumberToTheLastRow)
{
    // One value is graded on both scales, which have different limits: 30 ms is still excellent as
    // latency but only good as jitter, and 120 ms is fair as latency but poor as jitter.
    struct Case {
        double value;
        ConnectionGrade latency;
        ConnectionGrade jitter;
    };
    const Case cases[] = {
        { 10, ConnectionGrade::excellent, ConnectionGrade::excellent },
        { 30, ConnectionGrade::excellent, ConnectionGrade::good },
        { 30.01, ConnectionGrade::good, ConnectionGrade::fair },
        { 50, ConnectionGrade::good, ConnectionGrade::fair },
        { 50.1, ConnectionGrade::good, ConnectionGrade::poor },
        { 60, ConnectionGrade::good, ConnectionGrade::poor },
        { 120, ConnectionGrade::fair, ConnectionGrade::poor },
        { 120.5, ConnectionGrade::poor, ConnectionGrade::poor },
        { NaN, ConnectionGrade::poor, ConnectionGrade::poor },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(latencyGrade(c.value), c.latency) << c.value;
        EXPECT_EQ(jitterGrade(c.value), c.jitter) << c.value;
    }
    // Loss is never "good": none, a little, or 2 % and more (and not a number) is poor.
    EXPECT_EQ(lossGrade(0), ConnectionGrade::excellent);
    // Loss is a fraction, not a percentage: 0.0199 is 1.99 % and still fair, 0.02 is 2 % and
    // already poor.
    EXPECT_EQ(lossGrade(0.0199), ConnectionGrade::fair);
    EXPECT_EQ(lossGrade(0.02), ConnectionGrade::poor);
    EXPECT_EQ(lossGrade(NaN), ConnectionGrade::poor);
}

TEST(ConnectionQuality, SignalQualityUsesTheNoiseFloorAndGradesByMargin)
{
    auto wifi = [](int64_t rssi, int64_t noise) {
        WiFiStats w;
        w.rssi = rssi;
        w.noise = noise;
        return w;
    };
    // The margin is signal minus noise: -60 - (-90) = 30 dB. The expected values fit (margin - 10)
    // / 30, here 20 / 30 = 0.667. With the -95 floor below, the margin is 45 and the quality 35 /
    // 30 = 1.1667, so the result is not capped at 1.
    EXPECT_NEAR(signalQuality(wifi(-60, -90)), 0.667, 0.001);
    EXPECT_EQ(signalGrade(signalQuality(wifi(-60, -90))), ConnectionGrade::good);
    // A noise figure of 0 is no figure: the floor is −95 dBm.
    EXPECT_NEAR(signalQuality(wifi(-50, 0)), 1.1667, 0.001);
    EXPECT_EQ(signalGrade(signalQuality(wifi(-50, 0))), ConnectionGrade::excellent);
    // Pairs on both sides of a grade limit: a margin of 33 gives 23 / 30 = 0.767 and is excellent,
    // 32 gives 0.733 and is good. In the same way 18 gives 0.267 (fair) and 17 gives 0.233 (poor).
    const std::pair<int64_t, ConnectionGrade> margins[] = { { 33, ConnectionGrade::excellent }, { 32, ConnectionGrade::good },
        { 25, ConnectionGrade::good }, { 18, ConnectionGrade::fair }, { 17, ConnectionGrade::poor },
        { 10, ConnectionGrade::poor } };
    for (const auto& [margin, grade] : margins)
        EXPECT_EQ(signalGrade(signalQuality(wifi(-90 + margin, -90))), grade) << margin;
    // A margin of 10 dB is the zero point of the scale.
    EXPECT_EQ(signalQuality(wifi(-80, -90)), 0);
    EXPECT_EQ(signalGrade(NaN), ConnectionGrade::poor);
}

TEST(ConnectionQuality, SignalBarsLightByQuality)
{
    // Each quarter reached lights another bar, and anything above zero lights the first: 0.01
    // gives 1 bar, 0.25 gives 2. Zero, negative and NaN light none, and 1.17 stays at 4.
    const std::pair<double, int> cases[] = { { 1.17, 4 }, { 0.75, 4 }, { 0.74, 3 }, { 0.5, 3 }, { 0.25, 2 }, { 0.01, 1 },
        { 0, 0 }, { -0.3, 0 }, { NaN, 0 } };
    for (const auto& [quality, lit] : cases)
        EXPECT_EQ(litSignalBars(quality), lit) << quality;
}

TEST(ConnectionQuality, JitterCountsOnlyAfterTenAnswers)
{
    PingStats stats;
    stats.jitter = 12.5;
    // Nine answers plus the lost probe below make ten history entries, which shows that answers
    // are counted and not entries.
    for (int i = 0; i < 9; ++i)
        stats.history.push_back(20.0);
    stats.history.push_back(std::nullopt); // a lost probe is no answer
    EXPECT_EQ(usableJitter(stats), std::nullopt);
    EXPECT_EQ(jitterNote(usableJitter(stats)), "Measuring\u2026");
    // This is the tenth answer. From here the stored 12.5 is passed on unchanged; it is not worked
    // out again from the history.
    stats.history.push_back(21.0);
    EXPECT_EQ(usableJitter(stats), 12.5);
    EXPECT_EQ(usableJitter(std::nullopt), std::nullopt);
    const std::pair<double, const char*> notes[] = { { 30, "Steady" }, { 30.5, "Some variation" }, { 50, "Some variation" },
        { 50.1, "Uneven, calls may stutter" } };
    for (const auto& [ms, note] : notes)
        EXPECT_EQ(jitterNote(ms), note) << ms;
}

TEST(ConnectionQuality, GaugeFractions)
{
    // The loss gauge keeps a sliver of 0.02 at no loss and has no upper cap: 0.3 / 0.2 = 1.5. The
    // jitter gauge starts at 0 and stops at 1: 40 / 80 = 0.5, while 200 / 80 would be 2.5.
    EXPECT_DOUBLE_EQ(lossGaugeFraction(0), 0.02);
    EXPECT_DOUBLE_EQ(lossGaugeFraction(0.3), 1.5);
    EXPECT_DOUBLE_EQ(lossGaugeFraction(NaN), 0.02);
    EXPECT_DOUBLE_EQ(jitterGaugeFraction(40), 0.5);
    EXPECT_DOUBLE_EQ(jitterGaugeFraction(200), 1);
    EXPECT_DOUBLE_EQ(jitterGaugeFraction(NaN), 0);
}

TEST(ConnectionQuality, Texts)
{
    // The number of decimals follows the value before rounding: 9.96 is below 10, keeps one
    // decimal and reads "10.0 ms", while 10 itself reads "10 ms". Missing and non-finite values
    // become a dash.
    const std::pair<std::optional<double>, const char*> latencies[] = { { 0.44, "0.4 ms" }, { 9.96, "10.0 ms" },
        { 10, "10 ms" }, { 123.5, "124 ms" }, { std::nullopt, "\u2014" }, { NaN, "\u2014" },
        { std::numeric_limits<double>::infinity(), "\u2014" } };
    for (const auto& [ms, text] : latencies)
        EXPECT_EQ(latencyText(ms), text);
    const std::pair<double, const char*> losses[] = { { 0, "0%" }, { 0.004, "0.4%" }, { 0.0999, "10.0%" }, { 0.1, "10%" },
        { 0.25, "25%" }, { NaN, "\u2014" } };
    for (const auto& [fraction, text] : losses)
        EXPECT_EQ(lossText(fraction), text);
    // The unit is also picked before rounding, so 999.6 stays in Mb/s and reads "1000 Mb/s"; only
    // from 1000 on does it become "1.0 Gb/s".
    const std::pair<double, const char*> rates[] = { { 866.7, "867 Mb/s" }, { 999.6, "1000 Mb/s" }, { 1000, "1.0 Gb/s" },
        { 1200, "1.2 Gb/s" }, { NaN, "\u2014" } };
    for (const auto& [rate, text] : rates)
        EXPECT_EQ(linkRateText(rate), text);
}

TEST(ConnectionQuality, WifiDetailJoinsTheKnownParts)
{
    WiFiStats w;
    w.standard = "Wi-Fi 6";
    w.band = "5 GHz";
    w.channel = 36;
    EXPECT_EQ(wifiDetailText(w, true), "Wi-Fi 6 \u00B7 5 GHz \u00B7 channel 36");
    EXPECT_EQ(wifiDetailText(w, false), "Wi-Fi 6 \u00B7 5 GHz");
    // With only a channel known, the text must have no stray separator, and it is empty when the
    // flag leaves the channel out.
    WiFiStats channelOnly;
    channelOnly.channel = 11;
    EXPECT_EQ(wifiDetailText(channelOnly, false), "");
    EXPECT_EQ(wifiDetailText(channelOnly, true), "channel 11");
}

TEST(ConnectionQuality, ATargetThatAnswersNothingWhileTrafficFlowsHasUnknownLoss)
{
    struct Case {
        const char* name;
        PingStats stats;
        double inRate;
        std::optional<double> expected;
    };
    // The vector holds 50 empty optionals, which stand for 50 probes without an answer.
    const std::vector<std::optional<double>> lost(50);
    const Case cases[] {
        { "answers, some lost", { "t", 20.0, std::nullopt, 0.1, 50, {} }, 50000, 0.1 },
        { "answers nothing, traffic flows", { "t", std::nullopt, std::nullopt, 1.0, 50, lost }, 50000, std::nullopt },
        { "answers nothing, link quiet", { "t", std::nullopt, std::nullopt, 1.0, 50, lost }, 10, 1.0 },
        { "nothing finished yet", { "t", std::nullopt, std::nullopt, 0, 0, {} }, 50000, 0.0 },
        { "an old answer still counts", { "t", 30.0, std::nullopt, 1.0, 50, lost }, 50000, 1.0 },
    };
    // Total loss is doubted only when incoming traffic shows that the link works: at 50000 the
    // result is unknown, at 10 it stays 1.0. A latency of 30.0 from an earlier answer shows that
    // the target does reply, so its loss of 1.0 counts even with traffic.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkStats network;
        network.inRate = c.inRate;
        EXPECT_EQ(knownLoss(c.stats, network), c.expected);
    }
    // EXPECT_FALSE tests that the optional is empty. A known loss of 0.0 would fail here, because
    // an optional holding zero still has a value.
    EXPECT_FALSE(knownLoss(std::nullopt, NetworkStats {}));
}

} // namespace
} // namespace tarnel
