#include "base/Uuid.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(Uuid, RandomTextParsesBack)
{
    const Uuid a = Uuid::random();
    const Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    const std::string text = a.text();
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text[14], '4'); // version 4
    EXPECT_EQ(Uuid::parse(text), a);
    std::string lower = text;
    for (auto& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Uuid::parse(lower), a);
    for (const char* bad : { "", "not-a-uuid", "E621E1F8C36C495A93FC0C247A3E6E5F0000",
             "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F8-C36C-495A-93FC0-C247A3E6E5F" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Uuid::parse(bad), std::nullopt);
    }
    EXPECT_EQ(Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")->text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}
