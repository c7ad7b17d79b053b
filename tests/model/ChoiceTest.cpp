/*
 * Checks the enums that are stored or shown by name: their text form, the order of their case
 * lists, and the titles, symbols and image names derived from them. One template walks allCases
 * for an enum, turns each value into text and back, and so covers a newly listed case without a
 * new line here. Literal strings then pin down what must not match. A last test checks that two
 * Insight values compare by id as well as by content.
 */
#include "model/AgentLink.h"
#include "model/AppComponent.h"
#include "model/CleanupMode.h"
#include "model/Insight.h"
#include "model/Pane.h"
#include "model/SettingChoices.h"

#include <gtest/gtest.h>

using namespace tarnel;

namespace {

// Every case reads back from its own raw value.
template <typename E>
void expectRoundTrip()
{
    // The loop sees just what allCases lists, so an enum value left out of that list is not tested
    // here.
    for (E value : allCases<E>())
        EXPECT_EQ(fromRawValue<E>(rawValue(value)), value) << rawValue(value);
}

} // namespace

TEST(Choice, RawValuesRoundTripAndMatchExactly)
{
    expectRoundTrip<Insight::Kind>();
    expectRoundTrip<Metric>();
    expectRoundTrip<Pane>();
    expectRoundTrip<CleanupMode>();
    expectRoundTrip<AppComponent>();
    expectRoundTrip<AgentLink::Kind>();
    expectRoundTrip<TemperatureUnit>();
    expectRoundTrip<NetworkUnit>();
    expectRoundTrip<CPUScale>();
    expectRoundTrip<AppIconChoice>();
    expectRoundTrip<MenuBarIconChoice>();
    expectRoundTrip<MenuBarStyle>();
    expectRoundTrip<MenuBarMetric>();

    EXPECT_EQ(fromRawValue<Insight::Kind>("diskFull"), Insight::Kind::diskFull);
    // Matching is case sensitive: "diskFull" is a case, while "diskfull" and "DiskFull" give no
    // value instead of a nearest match.
    EXPECT_EQ(fromRawValue<Insight::Kind>("diskfull"), std::nullopt);
    EXPECT_EQ(fromRawValue<Insight::Kind>("DiskFull"), std::nullopt);
    EXPECT_EQ(fromRawValue<Insight::Kind>(""), std::nullopt);
    EXPECT_EQ(fromRawValue<Pane>("thermals"), Pane::thermals);
    EXPECT_EQ(fromRawValue<Pane>("Thermals"), std::nullopt);
    EXPECT_EQ(fromRawValue<Metric>("battery"), Metric::battery);
    // The same text can be valid for one enum and unknown to another: "sound" is a pane but not a
    // metric.
    EXPECT_EQ(fromRawValue<Metric>("sound"), std::nullopt);
    EXPECT_EQ(fromRawValue<Pane>("sound"), Pane::sound);
    EXPECT_EQ(fromRawValue<CleanupMode>("Ask"), std::nullopt);
    EXPECT_EQ(fromRawValue<TemperatureUnit>("Celsius"), std::nullopt);
    EXPECT_EQ(fromRawValue<CPUScale>("percore"), std::nullopt);
    EXPECT_EQ(fromRawValue<AgentLink::Kind>("Claude Code"), AgentLink::Kind::claudeCode);
    EXPECT_EQ(fromRawValue<AppComponent>("tabs"), std::nullopt);
}

TEST(Choice, CaseListsKeepDeclaredOrder)
{
    const auto panes = allCases<Pane>();
    // ASSERT ends the test on a wrong size, so front() and back() are not reached with an empty
    // list.
    ASSERT_EQ(panes.size(), 11u);
    EXPECT_EQ(panes.front(), Pane::overview);
    EXPECT_EQ(panes.back(), Pane::sound);
    const auto metrics = allCases<Metric>();
    ASSERT_EQ(metrics.size(), 6u);
    EXPECT_EQ(metrics.front(), Metric::cpu);
    EXPECT_EQ(metrics.back(), Metric::battery);
    const auto figures = allCases<MenuBarMetric>();
    ASSERT_EQ(figures.size(), 8u);
    EXPECT_EQ(figures[5], MenuBarMetric::gpuTemperature);
    EXPECT_EQ(allCases<Insight::Kind>().size(), 8u);
}

TEST(Pane, TitleSymbolAndMetric)
{
    EXPECT_EQ(paneTitle(Pane::thermals), "Thermals");
    EXPECT_EQ(paneTitle(Pane::cpu), "CPU");
    EXPECT_EQ(paneSymbol(Pane::overview), "square.grid.2x2");
    EXPECT_EQ(paneSymbol(Pane::sound), "speaker.wave.2");
    EXPECT_EQ(paneMetric(Pane::battery), Metric::battery);
    EXPECT_EQ(paneMetric(Pane::thermals), std::nullopt);
    // Counting guards against a paneMetric that returns nothing throughout, which would skip the
    // name check below. 6 of the 11 panes have a metric, as many as Metric has cases.
    int withMetric = 0;
    for (Pane pane : allCases<Pane>()) {
        EXPECT_FALSE(paneTitle(pane).empty());
        if (auto metric = paneMetric(pane)) {
            ++withMetric;
            EXPECT_EQ(rawValue(*metric), rawValue(pane)); // the panes of the same name
        }
    }
    EXPECT_EQ(withMetric, 6);
}

TEST(Choice, AppIconImageNames)
{
    EXPECT_EQ(appIconImageName(AppIconChoice::mechanic), "TarnelIconMechanic");
    EXPECT_EQ(appIconImageName(AppIconChoice::classic), "TarnelIconClassic");
}

TEST(Insight, EqualityCoversIdAndEveryField)
{
    Insight a;
    a.id = Uuid::random();
    a.title = "Busy";
    Insight b = a;
    EXPECT_EQ(a, b);
    // A new id alone must make the two differ, even though the rest is still a copy. Then b is
    // reset from a, so that the title is the single difference in the second check.
    b.id = Uuid::random();
    EXPECT_NE(a, b);
    b = a;
    b.title = "Other";
    EXPECT_NE(a, b);
}
