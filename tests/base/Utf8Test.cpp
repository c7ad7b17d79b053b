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

TEST(Utf8, BidirectionalControlsAreReplacedAndNothingElse)
{
    const std::string R = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        { "right-to-left override", "evil\u202Egnp.exe", "evil" + R + "gnp.exe" },
        { "isolates and marks", "\u2066a\u2069\u200E\u200F\u061C", R + "a" + R + R + R + R },
        { "embeddings and pop", "\u202Ax\u202B\u202C\u202D", R + "x" + R + R + R },
        { "neighbours kept", "\u200D\u2028\u206A\u0627", "\u200D\u2028\u206A\u0627" },
        { "plain", "caf\xC3\xA9", "caf\xC3\xA9" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withoutBidiControls(c.input), c.expected);
    }
}
