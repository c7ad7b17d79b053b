#include "platform/UserIdRange.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(UserIdRange, ReadsLoginDefsAndKeepsTheDefaultsOtherwise)
{
    struct Case {
        const char* name;
        std::string text;
        uint32_t first;
        uint32_t last;
    };
    const std::vector<Case> cases {
        { "Debian's", "# comment\nUID_MIN\t\t\t 1000\nUID_MAX\t\t\t60000\nSYS_UID_MAX 999\n", 1000, 60000 },
        { "moved range", "UID_MIN 500\nUID_MAX 30000\n", 500, 30000 },
        { "none set", "MAIL_DIR /var/mail\n", 1000, 60000 },
        { "commented out and garbage", "#UID_MIN 5\nUID_MIN lots\nUID_MAX\n", 1000, 60000 },
        { "upside down", "UID_MIN 70000\nUID_MAX 100\n", 1000, 60000 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto range = UserIdRange::parse(c.text);
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.last, c.last);
    }
    const UserIdRange debian;
    EXPECT_FALSE(debian.isUser(0));
    EXPECT_FALSE(debian.isUser(999));
    EXPECT_TRUE(debian.isUser(1000));
    EXPECT_FALSE(debian.isUser(65534));
    EXPECT_EQ(UserIdRange::read("/nonexistent/login.defs").first, 1000u);
}
