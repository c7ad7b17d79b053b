/*
 * Checks the controller protocol from the bottom up: four-character codes, the raw request layout,
 * the decoding of typed values, and then whole reads through SMC over a fake key table. The later
 * tests count transport calls as well as comparing values, because caching can only be seen in the
 * number of calls.
 */
#include "readers/SMC.h"

#include "SMCKeyTable.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tarnel;
using tarnel::test::floatBytes;
using tarnel::test::SMCKeyTable;

TEST(SMC, KeyCodesFoldBytesMostSignificantFirst)
{
    // The first character lands in the top byte: '#' is 0x23, 'K' 0x4B, 'E' 0x45 and 'Y' 0x59.
    EXPECT_EQ(fourCharCode("#KEY"), 0x234B4559u);
    EXPECT_EQ(fourCharCode("ABCDE"), fourCharCode("BCDE")); // only the last four bytes stay
    EXPECT_EQ(fourCharText(0x234B4559u), "#KEY");
}

TEST(SMC, RequestLayoutIsEightyBytesAtTheRightOffsets)
{
    SMCRequest request;
    request.key = 0x01020304;
    request.dataSize = 7;
    request.command = SMCRequest::ReadKey;
    request.index = 9;
    auto raw = request.encode();
    uint32_t size = 0;
    // Copied out rather than read through a cast pointer, which could break alignment and aliasing
    // rules.
    std::memcpy(&size, raw.data() + 28, 4);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(raw[42], 5);
    EXPECT_EQ(raw[44], 9); // host order on a little-endian machine
    SMCRequest back = SMCRequest::decode(raw);
    EXPECT_EQ(back.key, request.key);
    EXPECT_EQ(back.index, 9u);
}

TEST(SMC, DecodesEveryTypeAndRejectsShortOrUnknownValues)
{
    struct Case {
        const char* type;
        std::vector<uint8_t> bytes;
        std::optional<double> value;
    };
    // Multi-byte values are big-endian. The sp78 bytes 28 80 are 10368, and 10368 / 256 = 40.5; FF
    // 00 is signed, so -256 / 256 = -1. For fpe2, 1F 40 is 8000, and 8000 / 4 = 2000. Too few
    // bytes or an unknown type must give no value rather than 0.
    const Case cases[] = {
        { "sp78", { 0x28, 0x80 }, 40.5 }, { "sp78", { 0xFF, 0x00 }, -1.0 }, { "fpe2", { 0x1F, 0x40 }, 2000 },
        { "si16", { 0xFF, 0xFE }, -2 }, { "ui16", { 0xFF, 0xFE }, 65534 }, { "ui8 ", { 0xFF }, 255 },
        { "ui32", { 0, 0, 1, 0 }, 256 }, { "flt ", floatBytes(42.25f), 42.25 }, { "ui16", { 0x01 }, std::nullopt },
        { "flag", { 1 }, std::nullopt }, { "flt ", { 1, 2 }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(SMC::decode(fourCharCode(c.type), c.bytes), c.value);
    }
}

TEST(SMC, ReadsKeysThroughTheCacheAndListsThem)
{
    auto calls = std::make_shared<int>(0);
    std::vector<uint8_t> long40(40, 0);
    long40[0] = 0x28;
    auto table = std::make_unique<SMCKeyTable>(std::vector<std::pair<std::string, SMCKeyTable::Key>> {
                                                { "#KEY", { "ui32", { 0, 0, 0, 4 } } },
                                                { "TC0P", { "sp78", { 0x28, 0x80 } } },
                                                { "BIG!", { "sp78", long40, 40 } },
                                                { "ZERO", { "sp78", {}, 0 } },
                                            },
        calls);
    // Moving the unique_ptr transfers ownership without moving the table, so this pointer still
    // reaches it while smc holds it.
    SMCKeyTable* raw = table.get();
    auto smc = SMC::open(std::move(table));
    ASSERT_TRUE(smc);
    EXPECT_EQ(smc->readKey("TC0P"), 40.5);
    int afterFirst = *calls;
    EXPECT_EQ(smc->readKey("TC0P"), 40.5);
    EXPECT_EQ(*calls, afterFirst + 1); // size and type come from the cache
    EXPECT_EQ(smc->readKey("BIG!"), 40.0); // the first 32 bytes of a 40-byte key
    // A key that exists but has no bytes reads the same as one that is absent.
    EXPECT_FALSE(smc->readKey("ZERO"));
    EXPECT_FALSE(smc->readKey("NONE"));
    EXPECT_EQ(smc->allKeys(), (std::vector<std::string> { "#KEY", "TC0P", "BIG!", "ZERO" }));
    // Index 1 is "TC0P". Its failure must skip that one name and let the listing go on to the keys
    // behind it.
    raw->m_failIndex = 1;
    EXPECT_EQ(smc->allKeys(), (std::vector<std::string> { "#KEY", "BIG!", "ZERO" }));
}

TEST(SMC, NoControllerOrNoKeyCount)
{
    EXPECT_FALSE(SMC::open());
    auto calls = std::make_shared<int>(0);
    auto smc = SMC::open(std::make_unique<SMCKeyTable>(std::vector<std::pair<std::string, SMCKeyTable::Key>> {
                                                        { "#KEY", { "ui32", { 0, 0, 0, 0 } } } },
        calls));
    EXPECT_TRUE(smc->allKeys().empty());
    EXPECT_EQ(*calls, 2); // key information and the read of "#KEY", nothing more
}
