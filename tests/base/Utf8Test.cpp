#include "base/Utf8.h"

#include <gtest/gtest.h>

using namespace tarnel;

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters)
{
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::string R = "\xEF\xBF\xBD";
    const Case cases[] = {
        { "ascii", "abc", "abc" },
        { "valid multibyte", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
        { "lone high byte", "a\xFF" "b", "a" + R + "b" },
        { "truncated three-byte at end", "a\xE2\x82", "a" + R },
        { "overlong slash", "\xC0\xAF", R + R },
        { "surrogate", "\xED\xA0\x80", R + R + R },
        { "above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R },
        { "stray continuation", "\x80" "x", R + "x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toValidUtf8(c.input), c.expected);
    }
}
