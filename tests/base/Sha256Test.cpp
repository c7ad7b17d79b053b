#include "base/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnel {
namespace {

TEST(Sha256, KnownDigestsAndPiecewiseFeedingAgree)
{
    struct Case {
        const char* name;
        std::string input;
        const char* hex;
    };
    const Case cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sha256Hex(sha256Of(c.input)), c.hex);
        Sha256 hasher;
        for (char ch : c.input)
            sha256Digest(std::string_view(&ch, 1), hasher);
        EXPECT_EQ(sha256Hex(hasher.finish()), c.hex);
    }
}

} // namespace
} // namespace tarnel
