/*
 * Checks that a range of user ids is read from login.defs text by key, with 1000 to 60000 standing
 * in when the text or the file gives no usable range.
 */
#include "platform/UserIdRange.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(UserIdRange, ReadsTheRangeOfPersonIdsByName)
{
    struct Case {
        const char* name;
        const char* text;
        // A value counts whole or not at all: stopping at the e of 1e3 would give 1, not 1000. A
        // reversed pair such as 5000 and 4000 drops both ends.
        uint32_t first;
        uint32_t last;
    } cases[] = {
        { "Debian's file", "# comment UID_MIN 5\nMAIL_DIR /var/mail\nUID_MIN\t\t\t 1000\nUID_MAX\t\t\t60000\n#SYS_UID_MIN 100\n", 1000, 60000 },
        { "a site's own range", "UID_MAX 29999\r\nUID_MIN 2000\r\n", 2000, 29999 },
        { "empty", "", 1000, 60000 },
        { "not numbers", "UID_MIN 1e3\nUID_MAX -1\nUID_MIN\n", 1000, 60000 },
        { "commented out and garbage", "#UID_MIN 5\nUID_MIN lots\nUID_MAX\n", 1000, 60000 },
        { "a longer key", "SUB_UID_MIN 100000\nUID_MINIMUM 7\n", 1000, 60000 },
        { "a range that ends before it starts", "UID_MIN 5000\nUID_MAX 4000\n", 1000, 60000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const UserIdRange range = parseUserIdRange(c.text);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.last, c.last);
    }
    EXPECT_EQ(readUserIdRange("/nonexistent/login.defs").last, 60000u);
    EXPECT_FALSE(UserIdRange {}.isPerson(UserIdRange::NobodyId));
    // The lower bound is inclusive: 999 is out, 1000 is in.
    EXPECT_FALSE(UserIdRange {}.isPerson(999));
    EXPECT_TRUE(UserIdRange {}.isPerson(1000));
}

} // namespace
} // namespace tarnel
