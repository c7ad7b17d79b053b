/*
 * Formats one fixed instant under several locale names and compares the short time text, 12-hour
 * or 24-hour, with the expected bytes.
 */
#include "platform/TimeLocale.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(TimeLocale, ShortTimesFollowTheLocale)
{
    // 1,700,058,900 leaves 52,500 seconds after whole days of 86,400, which is 14 hours and 35
    // minutes.
    const auto twentyFiveToThree = std::chrono::system_clock::time_point(std::chrono::seconds(1'700'058'900)); // 14:35 UTC
    struct Case {
        const char* locale;
        const char* expected;
    } cases[] = {
        { "de_DE.UTF-8", "14:35" },
        { "en_GB.UTF-8", "14:35" },
        { "en_US.UTF-8", "2:35\u202FPM" }, // the locale's narrow space before the day period
        { "en_US", "2:35\u202FPM" },
        { "C", "14:35" },
        { "C.UTF-8", "14:35" },
        { "POSIX", "14:35" },
        { "", "14:35" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(shortTimeText(twentyFiveToThree, c.locale, "UTC"), c.expected);
    }
}

} // namespace
} // namespace tarnel
