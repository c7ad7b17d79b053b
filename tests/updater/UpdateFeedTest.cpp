/*
 * Pins down how outside text becomes typed values: the feed's JSON, the feed address, the delay
 * setting, decimal integers and system versions. The functions take strings and give back values,
 * so tables of cases are enough, with no network or files. They treat bad input differently: a
 * release or an integer comes back empty, a bad feed address falls back to the built-in one if
 * there is a host, and a bad delay becomes the default.
 */
#include "updater/UpdateFeed.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnel {
namespace {

TEST(UpdateFeed, DecodesOnlyAnObjectWithTheRequiredKeysAndTypes)
{
    struct Case {
        const char* name;
        const char* body;
        bool decodes;
    };
    // Unknown keys are ignored and optional ones may be null, but an optional key of the wrong
    // type still refuses the whole release. The build 18446744073709551615 is the largest unsigned
    // 64-bit number; it does not fit a signed one and must be refused instead of wrapping to -1.
    const Case cases[] = {
        { "complete", R"({"version":"1.5","build":42,"url":"https://h/t.tar.gz","sha256":"ab","signature":"c2ln",
            "minimumSystemVersion":"2.31","notes":["a","b"],"extra":{"x":1}})", true },
        { "optional keys null", R"({"version":"1.5","build":42,"url":"https://h/a","sha256":"ab",
            "minimumSystemVersion":null,"notes":null,"signature":null})", true },
        { "build as text", R"({"version":"1.5","build":"42","url":"https://h/a","sha256":"ab"})", false },
        { "build with a fraction", R"({"version":"1.5","build":42.5,"url":"https://h/a","sha256":"ab"})", false },
        { "build past 64 bits", R"({"version":"1.5","build":18446744073709551615,"url":"https://h/a","sha256":"ab"})",
            false },
        { "no version", R"({"build":42,"url":"https://h/a","sha256":"ab"})", false },
        { "key in another case", R"({"Version":"1.5","build":42,"url":"https://h/a","sha256":"ab"})", false },
        { "url not an address", R"({"version":"1.5","build":42,"url":"not a url","sha256":"ab"})", false },
        { "notes not all text", R"({"version":"1.5","build":42,"url":"https://h/a","sha256":"ab","notes":[1]})",
            false },
        { "minimum as a number", R"({"version":"1.5","build":42,"url":"https://h/a","sha256":"ab",
            "minimumSystemVersion":2})", false },
        { "a list", R"([{"version":"1.5","build":42,"url":"https://h/a","sha256":"ab"}])", false },
        { "not JSON", "<html>", false },
        { "empty", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeRelease(c.body).has_value(), c.decodes);
    }
    // The complete case has to stay first in the table, since its body is decoded again here to
    // check the fields.
    const auto release = decodeRelease(cases[0].body);
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "1.5");
    EXPECT_EQ(release->build, 42);
    EXPECT_EQ(release->signature, "c2ln");
    EXPECT_EQ(release->minimumSystemVersion, "2.31");
    EXPECT_EQ(release->notes, (std::vector<std::string> { "a", "b" }));
}

TEST(UpdateFeed, FeedAddressIsHttpsOnlyAndItsQueryBecomesTheTimeItem)
{
    // A valid address is used as given, even when there is a built-in host.
    EXPECT_EQ(resolveFeedAddress("https://feed.test/u.json", "updates.test"), "https://feed.test/u.json");
    // The scheme is compared without regard to case, yet the address comes back unchanged.
    EXPECT_EQ(resolveFeedAddress("HTTPS://feed.test/u.json", ""), "HTTPS://feed.test/u.json");
    // Anything else falls back to the built-in feed, or to none without a host.
    EXPECT_EQ(resolveFeedAddress("http://feed.test/u.json", "updates.test"), "https://updates.test/tarnel/update.json");
    EXPECT_EQ(resolveFeedAddress("file:///tmp/u.json", ""), std::nullopt);
    EXPECT_EQ(resolveFeedAddress("", ""), std::nullopt);
    EXPECT_EQ(resolveFeedAddress(std::nullopt, ""), std::nullopt);
    EXPECT_EQ(downloadPageAddress("updates.test"), "https://updates.test/tarnel/");

    // The whole query is replaced, not extended: a=1&b=2 is gone and t holds the time passed in. A
    // port in the address is kept, as the next case shows.
    EXPECT_EQ(feedRequestAddress("https://feed.test/u.json?a=1&b=2", 1'700'000'000),
        "https://feed.test/u.json?t=1700000000");
    EXPECT_EQ(feedRequestAddress("https://127.0.0.1:8443/feed.json", 5), "https://127.0.0.1:8443/feed.json?t=5");
    // An address that cannot be taken apart fails the check.
    EXPECT_EQ(feedRequestAddress("https://", 5), std::nullopt);
    EXPECT_EQ(feedRequestAddress("https://exa mple/", 5), std::nullopt);
}

TEST(UpdateFeed, DelayIsAFiniteWholeNumberClampedToADay)
{
    struct Case {
        std::optional<std::string> value;
        double seconds;
    };
    // A missing or malformed value gives 45, and surrounding spaces count as malformed. A proper
    // number is clamped to the range from 0 to 86400, so -3 becomes 0 and 90000 becomes 86400.
    // Because inf and nan are not finite they give the default, while 1e300 is finite and is
    // clamped.
    const Case cases[] = {
        { std::nullopt, 45 }, { "5", 5 }, { "0.5", 0.5 }, { " 5", 45 }, { "5 ", 45 }, { "five", 45 }, { "", 45 },
        { "0", 0 }, { "-3", 0 }, { "inf", 45 }, { "nan", 45 }, { "1e300", 86'400 }, { "90000", 86'400 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)"));
        EXPECT_EQ(parseUpdateDelay(c.value), c.seconds);
    }
}

TEST(UpdateFeed, DecimalIntegersAndMinimumVersions)
{
    EXPECT_EQ(parseDecimalInteger("42"), 42);
    EXPECT_EQ(parseDecimalInteger("+42"), 42);
    EXPECT_EQ(parseDecimalInteger("-42"), -42);
    // The smallest 64-bit value has no positive counterpart: its digits without the minus sign are
    // one too large and are refused below. Parsing the digits first and negating afterwards would
    // therefore overflow.
    EXPECT_EQ(parseDecimalInteger("-9223372036854775808"), INT64_MIN);
    for (const char* bad : { "", "+", "4 2", "42a", "0x10", "9223372036854775808", " 1" })
        EXPECT_EQ(parseDecimalInteger(bad), std::nullopt) << bad;

    struct Case {
        std::optional<std::string> minimum;
        const char* system;
        bool satisfied;
    };
    // Parts are compared as numbers, and parts that are no number drop out. So 2.x.40 counts as
    // 2.40, which is above 2.36, while 2.x.4 counts as 2.4 and is met by 2.4. A minimum with no
    // number left in it demands nothing.
    const Case cases[] = {
        { std::nullopt, "2.36", true }, { "99", "2.36", false }, { "2.36", "2.36", true }, { "2.37", "2.36", false },
        { "2", "2.36", true }, { "2.x.4", "2.4", true }, { "2.x.40", "2.36", false }, { "", "2.36", true },
        { ".", "2.36", true }, { "2..36", "2.36", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minimum.value_or("(none)"));
        UpdateRelease release;
        release.minimumSystemVersion = c.minimum;
        EXPECT_EQ(minimumSystemSatisfied(release, c.system), c.satisfied);
    }
    // The value depends on the machine, so only its presence can be checked.
    EXPECT_FALSE(runningSystemVersion().empty());
}

} // namespace
} // namespace tarnel
