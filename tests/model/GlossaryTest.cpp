#include "model/Glossary.h"

#include <gtest/gtest.h>

#include <set>

namespace tarnel {
namespace {

using Glossary::processExplanation;

TEST(GlossaryTest, ProcessExplanationRulesInOrder)
{
    const auto mdworker = processExplanation("mdworker");
    const auto helper = processExplanation("Code Helper");
    ASSERT_TRUE(mdworker && helper);
    struct Case {
        const char* name;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        { "mdworker_shared", mdworker },
        { "mdworker_shared.extra", mdworker },
        { "mdworker_1234", mdworker },
        { "com.apple.WebKit.WebContent",
            "Part of a web page shown by Safari or an app that displays web content." },
        { "Google Chrome Helper (Renderer)",
            "Draws the web pages of the app it belongs to; browsers start one for groups of tabs." },
        { "Slack Helper (GPU)", "Does the graphics work of the app it belongs to." },
        { "Code Helper (Plugin)", "Runs extensions or plug-ins for the app it belongs to." },
        { "Electron Helper", helper },
        { "Helper Tool", std::nullopt },
        { "finder", std::nullopt },
        { "bash", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(processExplanation(c.name), c.expected);
    }
    EXPECT_EQ(processExplanation("XprotectService"), processExplanation("XProtect"));
    EXPECT_EQ(processExplanation("airportd"), std::optional<std::string_view>("Runs Wi-Fi."));
}

TEST(GlossaryTest, EveryKnownProcessHasItsOwnEntry)
{
    const char* names[] = { "kernel_task", "launchd", "WindowServer", "mds", "mds_stores", "mdworker",
        "mdworker_shared", "corespotlightd", "photoanalysisd", "mediaanalysisd", "backupd", "backupd-helper",
        "cloudd", "bird", "fileproviderd", "syspolicyd", "trustd", "coreaudiod", "bluetoothd", "softwareupdated",
        "nsurlsessiond", "Spotlight", "loginwindow", "Dock", "SystemUIServer", "ControlCenter",
        "NotificationCenter", "configd", "airportd", "powerd", "thermalmonitord", "sharingd", "rapportd", "logd",
        "opendirectoryd", "distnoted", "secd", "tccd", "suggestd", "accountsd", "useractivityd", "remindd",
        "sharedfilelistd", "diskarbitrationd", "apfsd", "revisiond", "XprotectService", "XProtect",
        "universalaccessd", "WindowManager", "Finder" };
    EXPECT_EQ(std::size(names), 51u);
    std::set<std::string_view> sentences;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto sentence = processExplanation(name);
        ASSERT_TRUE(sentence.has_value());
        EXPECT_FALSE(sentence->empty());
        sentences.insert(*sentence);
    }
    // Two pairs share their sentence; every other name has one of its own.
    EXPECT_EQ(sentences.size(), 49u);
}

TEST(GlossaryTest, TermsRoundTripTheirRawValues)
{
    EXPECT_EQ(Glossary::termFromRawValue("packetloss"), std::nullopt);
    auto packetLoss = Glossary::termFromRawValue("packetLoss");
    ASSERT_TRUE(packetLoss.has_value());
    EXPECT_EQ(*packetLoss, Glossary::Term::packetLoss);
    EXPECT_EQ(Glossary::title(*packetLoss), "Packet loss");
    for (int i = 0; i <= static_cast<int>(Glossary::Term::signal); ++i) {
        auto term = static_cast<Glossary::Term>(i);
        SCOPED_TRACE(Glossary::rawValue(term));
        EXPECT_EQ(Glossary::termFromRawValue(Glossary::rawValue(term)), term);
        EXPECT_FALSE(Glossary::title(term).empty());
        EXPECT_FALSE(Glossary::text(term).empty());
    }
    EXPECT_EQ(Glossary::title(Glossary::Term::signal), "Wi-Fi signal");
}

} // namespace
} // namespace tarnel
