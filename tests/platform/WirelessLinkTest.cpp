/*
 * Checks the parsing of the kernel's wireless table from text, then runs a source against a
 * made-up sys tree that is changed while the source lives.
 */
#include "platform/WirelessLink.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

TEST(WirelessLink, ReadsLinksAndTheRadioSwitch)
{
    auto links = parseProcNetWireless(
        "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
        " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
        " wlan0: 0000   54.  -56.  -256        0      0      0      0      0        0\n"
        "  wlp2s0: 0000   40.  -70.  -95.        0      0      0      0      0        0\n");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].interface, "wlan0");
    EXPECT_EQ(links[0].level, -56);
    // A noise of -256 is taken as no reading and leaves the field empty, while -95 is kept; the
    // dot after a number is dropped.
    EXPECT_FALSE(links[0].noise);
    EXPECT_EQ(links[1].noise, -95);

    test::TempDir sys;
    // The blocked bluetooth switch is there to be passed over: counting its soft 1 would make the
    // first radioBlocked check true.
    sys.write("class/rfkill/rfkill0/type", "bluetooth\n");
    sys.write("class/rfkill/rfkill0/soft", "1\n");
    sys.write("class/rfkill/rfkill1/type", "wlan\n");
    sys.write("class/rfkill/rfkill1/soft", "0\n");
    sys.write("class/rfkill/rfkill1/hard", "0\n");
    sys.write("class/net/wlan0/wireless/x", "");
    sys.write("class/net/wlan0/device/x", "");
    sys.write("class/net/eth0/device/x", "");
    WirelessLinkSource source("/nonexistent", sys.path());
    EXPECT_FALSE(source.radioBlocked());
    EXPECT_TRUE(source.links().empty());
    EXPECT_TRUE(source.isWireless("wlan0"));
    EXPECT_FALSE(source.isWireless("eth0"));
    EXPECT_TRUE(source.isPhysical("eth0"));
    EXPECT_FALSE(source.isPhysical("tun0"));
    // Soft stays 0, so the hard switch alone must block, and the same source must notice the
    // change on its next call.
    sys.write("class/rfkill/rfkill1/hard", "1\n");
    EXPECT_TRUE(source.radioBlocked());
}

} // namespace
} // namespace tarnel
