/*
 * Builds netlink attributes by hand and feeds them to the parsers for interface, station and
 * survey replies, which all fill in the same link object, each adding its own part. Further tests
 * give the parsers malformed input and map frequencies to bands and channels. Only the last one
 * asks the running system.
 */
#include "platform/Nl80211.h"

#include <gtest/gtest.h>

#include <cstring>

#include <linux/netlink.h>
#include <linux/nl80211.h>

namespace tarnel {
namespace {

// Copies the value as it lies in memory, in the byte order of the host, which is what these
// attributes use. It suits plain numbers only.
template <typename T>
std::string bytes(T value)
{
    return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// The length in the header covers header and payload but not the padding: "net" gives a length of
// 7, and the result is then filled with zeros to 8 bytes. Passing the output of other calls as the
// payload nests attributes.
std::string attr(uint16_t type, const std::string& payload)
{
    nlattr header { uint16_t(NLA_HDRLEN + payload.size()), type };
    std::string out = bytes(header) + payload;
    out.resize(NLA_ALIGN(out.size()), '\0');
    return out;
}

TEST(Nl80211, ReadsInterfaceStationAndSurveyReplies)
{
    Nl80211Link link;
    parseInterfaceAttributes(attr(NL80211_ATTR_IFINDEX, bytes<uint32_t>(3)) + attr(NL80211_ATTR_SSID, "Home Net")
            + attr(NL80211_ATTR_WIPHY_FREQ, bytes<uint32_t>(5180)),
        link);
    EXPECT_EQ(link.ssid, "Home Net");
    EXPECT_EQ(link.frequencyMHz, 5180u);

    // Both rate fields count in units of 100 kbit/s and disagree on purpose: the 16-bit one says
    // 65.0 Mbit/s, the 32-bit one 866.7, and the wider one must win.
    std::string rate = attr(NL80211_RATE_INFO_BITRATE, bytes<uint16_t>(650))
        + attr(NL80211_RATE_INFO_BITRATE32, bytes<uint32_t>(8667)) + attr(NL80211_RATE_INFO_VHT_MCS, bytes<uint8_t>(9));
    std::string info = attr(NL80211_STA_INFO_SIGNAL, bytes<int8_t>(-52)) + attr(NL80211_STA_INFO_TX_BITRATE, rate);
    EXPECT_TRUE(parseStationAttributes(attr(NL80211_ATTR_STA_INFO, info), link));
    EXPECT_EQ(link.signal, -52);
    EXPECT_DOUBLE_EQ(*link.txBitrateMbps, 866.7);
    EXPECT_EQ(link.mode, Nl80211Link::Mode::vht);
    // Without station information the parser returns false, which tells the caller that this reply
    // held none.
    EXPECT_FALSE(parseStationAttributes(attr(NL80211_ATTR_IFINDEX, bytes<uint32_t>(3)), link));

    std::string other = attr(NL80211_SURVEY_INFO_FREQUENCY, bytes<uint32_t>(2412))
        + attr(NL80211_SURVEY_INFO_NOISE, bytes<int8_t>(-80));
    parseSurveyAttributes(attr(NL80211_ATTR_SURVEY_INFO, other), link);
    EXPECT_FALSE(link.noise) << "not the channel in use";
    // The in-use mark is an attribute with no payload, so its presence alone counts.
    std::string inUse = attr(NL80211_SURVEY_INFO_NOISE, bytes<int8_t>(-92)) + attr(NL80211_SURVEY_INFO_IN_USE, "");
    parseSurveyAttributes(attr(NL80211_ATTR_SURVEY_INFO, inUse), link);
    EXPECT_EQ(link.noise, -92);
}

TEST(Nl80211, StopsAtAttributesThatDoNotFit)
{
    Nl80211Link link;
    std::string good = attr(NL80211_ATTR_SSID, "net");
    // The explicit length is needed because the text holds zero bytes, at which a plain literal
    // would end. The name read before the bad attribute must be kept.
    std::string broken = good + std::string("\xff\x00\x05\x00", 4); // claims 255 bytes
    parseInterfaceAttributes(broken, link);
    EXPECT_EQ(link.ssid, "net");
    parseInterfaceAttributes(std::string("\x02\x00", 2), link); // shorter than a header
    parseInterfaceAttributes(attr(NL80211_ATTR_WIPHY_FREQ, "x"), link); // value too short
    EXPECT_FALSE(link.frequencyMHz);
}

TEST(Nl80211, MapsFrequenciesToBandsAndChannels)
{
    // Channels are 5 MHz apart, counted from a base for each band: (2412 - 2407) / 5 is 1, (5180 -
    // 5000) / 5 is 36 and (6115 - 5950) / 5 is 33. Channel 14 at 2484 MHz lies off that grid and
    // needs a case of its own. A frequency outside the three bands has neither band nor channel.
    struct Case {
        uint32_t mhz;
        std::optional<std::string> band;
        std::optional<int> channel;
    } cases[] = {
        { 2412, "2.4 GHz", 1 }, { 2484, "2.4 GHz", 14 }, { 5180, "5 GHz", 36 }, { 5825, "5 GHz", 165 },
        { 5955, "6 GHz", 1 }, { 6115, "6 GHz", 33 }, { 60480, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mhz);
        EXPECT_EQ(wifiBand(c.mhz), c.band);
        EXPECT_EQ(wifiChannel(c.mhz), c.channel);
    }
}

TEST(Nl80211, AnInterfaceWithoutWiFiHasNoLink)
{
    // Loopback exists but is not wireless, and the second name does not exist; both give an empty
    // result.
    EXPECT_FALSE(readNl80211Link("lo"));
    EXPECT_FALSE(readNl80211Link("no-such-interface"));
}

} // namespace
} // namespace tarnel
