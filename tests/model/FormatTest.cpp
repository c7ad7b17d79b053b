/*
 * Checks the functions that turn numbers into display text: sizes, rates, power, percentages,
 * temperatures, durations, lists and counts. Sizes and rates come back as a number and a unit,
 * while the others return finished strings. The rows sit on both sides of the points where a unit
 * or the number of decimals changes, and they include negative and non-finite input. Counts depend
 * on a locale, so that test passes its own and does not rely on the machine's settings.
 */
#include "model/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnel {
namespace {

struct BytesCase {
    double bytes;
    bool smallUnits;
    const char* number;
    const char* unit;
};

TEST(FormatTest, FormatBytesStepsUnitsAtTheBoundaries)
{
    // A binary gigabyte, used to show that memory is still divided by powers of 1000: 8 * Gi is
    // 8,589,934,592 bytes and reads 8.59 GB.
    const double Gi = 1024.0 * 1024 * 1024;
    // A unit changes once the rounded number would reach 1000: 999.4 stays "999" bytes, while
    // 999.5 becomes "1" KB. KB and MB have no decimals, so 1,500,000 reads "2" MB, and GB and
    // above have two. PB is the last unit, so 3e18 runs on to "3000.00". Negative values and NaN
    // read as zero in the smallest unit allowed.
    const BytesCase cases[] = {
        { 0, true, "0", "bytes" },
        { 512, true, "512", "bytes" },
        { 999.4, true, "999", "bytes" },
        { 999.5, true, "1", "KB" },
        { 1'500'000, true, "2", "MB" },
        { 2'500'000'000, true, "2.50", "GB" },
        { 1.5e12, true, "1.50", "TB" },
        { 3e18, true, "3000.00", "PB" },
        // Memory figures step in thousands too, and never read below MB.
        { 400'000, false, "0", "MB" },
        { 600'000, false, "1", "MB" },
        { 300'000'000, false, "300", "MB" },
        { 999'400'000, false, "999", "MB" },
        { 999'600'000, false, "1.00", "GB" },
        { 8 * Gi, false, "8.59", "GB" },
        { -5, false, "0", "MB" },
        { std::nan(""), true, "0", "bytes" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << (c.smallUnits ? " size" : " memory"));
        EXPECT_EQ(formatBytes(c.bytes, c.smallUnits), (NumberAndUnit { c.number, c.unit }));
    }
}

TEST(FormatTest, BytesTextDropsTheFractionBeforeFormatting)
{
    // Dropping the fraction first changes the result near a limit: 999.9 becomes 999 and stays in
    // bytes, where rounding would give 1 KB. 1536.7 becomes 1536, or 1.536 KB, and reads "2 KB".
    EXPECT_EQ(bytesText(1536.7, true), "2 KB");
    EXPECT_EQ(bytesText(999.9, true), "999 bytes");
    EXPECT_EQ(bytesText(-3, true), "0 bytes");
    EXPECT_EQ(bytesText(1'234'000'000, true), "1.23 GB");
    EXPECT_EQ(bytesText(std::numeric_limits<double>::infinity(), true), "\u2014");
    // 2 to the power 64 is one more than an unsigned 64-bit integer can hold, so this size must
    // not pass through such an integer unchecked.
    EXPECT_EQ(bytesText(std::ldexp(1.0, 64), true), "18446.74 PB");
}

struct RateCase {
    double rate;
    bool bits;
    const char* number;
    const char* unit;
};

TEST(FormatTest, FormatRateNeverGoesBelowKilo)
{
    // The input is in bytes per second even when bits are asked for: 1,000,000 times 8 reads "8.0"
    // Mb/s, and 100 times 8 is 800 bits, which rounds to "1" kb/s. From mega up there is one
    // decimal below 100 and none above, judged before rounding, so 99.96 MB/s reads "100.0". GB/s
    // is the largest unit in the byte rows.
    const RateCase cases[] = {
        { 400, false, "0", "kB/s" },
        { 800, false, "1", "kB/s" },
        { 12'345, false, "12", "kB/s" },
        { 999'400, false, "999", "kB/s" },
        { 999'500, false, "1.0", "MB/s" },
        { 45'600'000, false, "45.6", "MB/s" },
        { 99'960'000, false, "100.0", "MB/s" },
        { 456'000'000, false, "456", "MB/s" },
        { 2.5e9, false, "2.5", "GB/s" },
        { 3e12, false, "3000", "GB/s" },
        { 1'000'000, true, "8.0", "Mb/s" },
        { 100, true, "1", "kb/s" },
        { -10, false, "0", "kB/s" },
        { std::nan(""), true, "0", "kb/s" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << (c.bits ? " bits" : " bytes"));
        EXPECT_EQ(formatRate(c.rate, c.bits), (NumberAndUnit { c.number, c.unit }));
    }
}

TEST(FormatTest, OneLineFormatters)
{
    // The text field is filled while the table is built, so all formatters have run before the
    // loop compares the first row.
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    // Durations are cut, not rounded: 7199 s is still "1 hour", and hours run on until 48, so
    // 172,799 s is "47 hours" and one second more is "2 days". Anything under a minute, even a
    // negative value, reads "1 min" in durationText, while the compact form shows "0m". 45.4 °C
    // times 1.8 plus 32 is 113.72, shown as 114 °F. For percentages and watts infinity gives a
    // dash, but NaN in a percentage reads "0%".
    const Case cases[] = {
        { "watts 0.25", wattsText(0.25), "250 mW" },
        { "watts -2", wattsText(-2), "0 mW" },
        { "watts 0.995", wattsText(0.995), "1.0 W" },
        { "watts 3.46", wattsText(3.46), "3.5 W" },
        { "watts 120.4", wattsText(120.4), "120 W" },
        { "percent 0.04", percentText(0.04), "0%" },
        { "percent 0.05", percentText(0.05), "0.1%" },
        { "percent 12.34", percentText(12.34), "12.3%" },
        { "percent nan", percentText(std::nan("")), "0%" },
        { "percent inf", percentText(std::numeric_limits<double>::infinity()), "\u2014" },
        { "watts inf", wattsText(std::numeric_limits<double>::infinity()), "\u2014" },
        { "fraction 0.994", fractionPercentText(0.994), "99.4%" },
        { "fraction 0.995", fractionPercentText(0.995), "99.5%" },
        { "fraction 0.99", fractionPercentText(0.99), "99%" },
        { "fraction 1", fractionPercentText(1.0), "100%" },
        { "fraction 1.5", fractionPercentText(1.5), "150%" },
        { "fraction -0.1", fractionPercentText(-0.1), "0%" },
        { "fraction nan", fractionPercentText(std::nan("")), "0%" },
        { "celsius", temperatureText(TemperatureUnit::celsius, false, 45.4), "45\u00B0C" },
        { "fahrenheit", temperatureText(TemperatureUnit::fahrenheit, false, 45.4), "114\u00B0F" },
        { "bare", temperatureText(TemperatureUnit::celsius, true, 45.4), "45\u00B0" },
        { "duration 30", durationText(30), "1 min" },
        { "duration -5", durationText(-5), "1 min" },
        { "duration 600", durationText(600), "10 min" },
        { "duration 3600", durationText(3600), "1 hour" },
        { "duration 7199", durationText(7199), "1 hour" },
        { "duration 7200", durationText(7200), "2 hours" },
        { "duration 172799", durationText(172'799), "47 hours" },
        { "duration 172800", durationText(172'800), "2 days" },
        { "duration nan", durationText(std::nan("")), "\u2014" },
        { "duration inf", durationText(std::numeric_limits<double>::infinity()), "\u2014" },
        { "compact 59", compactDurationText(59), "0m" },
        { "compact 3660", compactDurationText(3660), "1h 1m" },
        { "compact 90000", compactDurationText(90'000), "1d 1h" },
        { "compact inf", compactDurationText(std::numeric_limits<double>::infinity()), "\u2014" },
        { "temperature nan", temperatureText(TemperatureUnit::celsius, false, std::nan("")), "\u2014" },
        { "minutes 5", minutesText(5), "5m" },
        { "minutes 65", minutesText(65), "1h 05m" },
        { "minutes 600", minutesText(600), "10h 00m" },
        { "minutes -65", minutesText(-65), "-5m" },
        { "h+m 0", hoursAndMinutesText(0), "0 minutes" },
        { "h+m 1", hoursAndMinutesText(1), "1 minute" },
        { "h+m 60", hoursAndMinutesText(60), "1 hour" },
        { "h+m 61", hoursAndMinutesText(61), "1 hour 1 minute" },
        { "h+m 120", hoursAndMinutesText(120), "2 hours" },
        { "h+m 150", hoursAndMinutesText(150), "2 hours 30 minutes" },
        { "list none", naturalList({}), "" },
        { "list one", naturalList({ "a" }), "a" },
        { "list two", naturalList({ "a", "b" }), "a and b" },
        { "list three", naturalList({ "a", "b", "c" }), "a, b and c" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, c.expected);
    }
}

// An English-like grouping, so the test does not depend on which locales are installed.
struct CommaGrouping : std::numpunct<char> {
    char do_thousands_sep() const override { return ','; }
    // The string holds the character with value 3, not the digit '3'. The last group size repeats,
    // so 1234567 becomes 1,234,567.
    std::string do_grouping() const override { return "\3"; }
};

TEST(FormatTest, CountTextGroupsByLocaleAndPicksTheNoun)
{
    // The locale takes ownership of the facet and deletes it with its last copy, so the bare new
    // needs no delete.
    std::locale english(std::locale::classic(), new CommaGrouping);
    EXPECT_EQ(countText(1, "server", std::nullopt, english), "1 server");
    EXPECT_EQ(countText(3, "server", std::nullopt, english), "3 servers");
    EXPECT_EQ(countText(1234, "file", std::nullopt, english), "1,234 files");
    EXPECT_EQ(countText(1'234'567, "file", std::nullopt, english), "1,234,567 files");
    EXPECT_EQ(countText(-1234, "degree", std::nullopt, english), "-1,234 degrees");
    // Without a plural the noun gets an "s"; "process" needs its own form, as "processs" would be
    // wrong.
    EXPECT_EQ(countText(2, "process", "processes", english), "2 processes");
    EXPECT_EQ(countText(0, "app", std::nullopt, std::locale::classic()), "0 apps");
    // The classic locale has no thousands grouping, so the same count of 1234 has no comma here.
    EXPECT_EQ(countText(1234, "file", std::nullopt, std::locale::classic()), "1234 files");
}

} // namespace
} // namespace tarnel
