/*
 * Checks the words and figures shown for a battery outlook. Outlooks are filled in by hand instead
 * of being computed, so a test controls exactly which estimates are present and which are missing.
 * Headline, detail, caption, figures and warning are then compared as finished text. Clock times
 * go through a formatter that the test passes in. The last two tests cover the limits on minute
 * estimates and the label made from a charger's data.
 */
#include "sampling/BatteryOutlook.h"

#include "HistoryTestSupport.h"

#include <gtest/gtest.h>

namespace tarnel {
namespace {

using Figures = std::vector<std::pair<std::string, std::string>>;

// Clock times as "HH:MM" in UTC, so the test does not depend on the zone.
std::string utcTime(Date date)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count();
    // The second modulo keeps the result in 0 to 86399 for dates before 1970 too, where % gives a
    // negative remainder: -60 becomes 86340, which is 23:59.
    const auto day = ((seconds % 86'400) + 86'400) % 86'400;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", int(day / 3600), int(day % 3600 / 60));
    return text;
}

// Zero watts stands for an unknown rating, so a test names only the parts that its label or
// warning depends on.
ChargerInfo charger(std::optional<std::string> name, std::optional<std::string> maker = std::nullopt,
    int64_t watts = 0, bool insufficient = false)
{
    ChargerInfo info;
    info.name = std::move(name);
    info.manufacturer = std::move(maker);
    info.watts = watts;
    info.insufficient = insufficient;
    return info;
}

// Sets the phase and marks the battery present; estimates, power and flow stay empty until a test
// fills them.
BatteryOutlook outlook(BatteryPhase phase)
{
    BatteryOutlook made;
    made.phase = phase;
    made.battery.present = true;
    return made;
}

TEST(BatteryOutlookTest, OnBatteryTellsTimeLeftAndWhenItRunsOut)
{
    const Date oneOClock = test::at(1'700'053'200); // 13:00 UTC
    auto o = outlook(BatteryPhase::onBattery);
    // 135 minutes after 13:00 is 15:15. The estimate from the present rate takes the lead, and the
    // typical time appears only among the figures.
    o.atThisRate = 135;
    o.typical = 300;
    o.power = 9.5;
    EXPECT_EQ(o.headline(), "On battery \u00B7 2h 15m left");
    EXPECT_EQ(o.detail(oneOClock, utcTime), "Empty around 15:15 at this rate");
    EXPECT_EQ(o.timeCaption(), "2h 15m left");
    EXPECT_EQ(o.figures(), (Figures { { "At this rate", "2h 15m" }, { "Typical use", "5h 00m" }, { "Drawing", "9.5 W" } }));

    // Without a rate the system's own estimate steps in. The wording changes with it: the detail
    // drops "at this rate" and the first figure becomes "Time left".
    o.atThisRate.reset();
    o.systemEstimate = 45;
    EXPECT_EQ(o.detail(oneOClock, utcTime), "Empty around 13:45");
    EXPECT_EQ(o.figures().front(), (std::pair<std::string, std::string> { "Time left", "45m" }));

    // With nothing known the figures keep their labels and show a dash, while headline, detail and
    // caption leave the time out.
    o.systemEstimate.reset();
    o.typical.reset();
    o.power.reset();
    EXPECT_EQ(o.headline(), "On battery");
    EXPECT_FALSE(o.detail(oneOClock, utcTime));
    EXPECT_EQ(o.timeCaption(), "");
    EXPECT_EQ(o.figures(), (Figures { { "At this rate", "\u2014" }, { "Typical use", "\u2014" }, { "Drawing", "\u2014" } }));
}

TEST(BatteryOutlookTest, EachPhaseHasItsWords)
{
    const Date now = test::at(1'700'053'200);
    struct Case {
        const char* name;
        BatteryOutlook outlook;
        std::string headline;
        std::optional<std::string> detail;
    };
    auto held = outlook(BatteryPhase::held);
    // A fraction, to show that the percent is rounded to 80 in both the headline and the detail.
    held.battery.percent = 79.6;
    auto charging = outlook(BatteryPhase::charging);
    charging.untilFull = 30;
    auto charged = outlook(BatteryPhase::charged);
    charged.battery.fullyCharged = true;
    auto cannot = outlook(BatteryPhase::notCharging);
    // Changes only the detail: the headline is the same "Not charging" as for a battery that can
    // charge.
    cannot.battery.chargeCapable = false;
    const std::vector<Case> cases {
        { "held", held, "On hold at 80%", "Holding at 80% to spare the battery" },
        { "charging", charging, "Charging \u00B7 full in 30m", "Full around 13:30" },
        { "charging without a time", outlook(BatteryPhase::charging), "Charging", std::nullopt },
        { "fully charged", charged, "Fully charged", std::nullopt },
        { "charged", outlook(BatteryPhase::charged), "Charged", std::nullopt },
        { "paused", outlook(BatteryPhase::paused), "Paused for temperature", "Waiting on the battery's temperature" },
        { "draining", outlook(BatteryPhase::draining), "Not charging", std::nullopt },
        { "cannot charge", cannot, "Not charging", "Runs the computer but can't charge" },
        { "not charging", outlook(BatteryPhase::notCharging), "Not charging", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.outlook.headline(), c.headline);
        EXPECT_EQ(c.outlook.detail(now, utcTime), c.detail);
    }
}

TEST(BatteryOutlookTest, DrawingSubtractsWhatGoesIntoTheBattery)
{
    auto o = outlook(BatteryPhase::charging);
    o.power = 99;
    // The four values are rated, delivered, into the battery and out of it. Of 60 W delivered 20 W
    // go into the battery, so the computer draws 40 W, and the 99 W in power are not used.
    o.flow = ChargerFlow { 96, 60, 20, 0 };
    EXPECT_EQ(o.figures(), (Figures { { "Until full", "\u2014" }, { "Charging at", "20.0 W" }, { "Drawing", "40.0 W" } }));
    // 30 W delivered less 40 W into the battery would be negative. The figure shows the 5 W that
    // come out of the battery, not a value below zero.
    o.flow = ChargerFlow { 96, 30, 40, 5 };
    EXPECT_EQ(o.figures().back().second, "5.0 W");
    // Without a delivered power there is nothing to subtract from, so the plain power reading is
    // shown.
    o.flow->delivering.reset();
    EXPECT_EQ(o.figures().back().second, "99.0 W");

    auto draining = outlook(BatteryPhase::draining);
    draining.typical = 90;
    EXPECT_EQ(draining.figures(),
        (Figures { { "If unplugged", "1h 30m" }, { "Charger gives", "\u2014" }, { "Drawing", "\u2014" } }));
    // A charged battery has no "Charger gives" figure, and here the time unplugged comes from the
    // present rate, as no typical time is set.
    auto charged = outlook(BatteryPhase::charged);
    charged.atThisRate = 20;
    EXPECT_EQ(charged.figures(), (Figures { { "If unplugged", "20m" }, { "Drawing", "\u2014" } }));
}

TEST(BatteryOutlookTest, TheFirstWarningThatHoldsWins)
{
    using Warning = BatteryOutlook::Warning;
    auto o = outlook(BatteryPhase::charging);
    o.battery.chargingSlowly = true;
    EXPECT_EQ(o.warning(), (Warning { "Slow charger", BatteryOutlook::Tone::fair, "tortoise.fill" }));
    // chargingSlowly is still set, so this shows that the service warning comes before the slow
    // charger one.
    o.battery.needsService = true;
    EXPECT_EQ(o.warning(),
        (Warning { "Service recommended", BatteryOutlook::Tone::poor, "exclamationmark.triangle.fill" }));
    EXPECT_EQ(outlook(BatteryPhase::draining).warning()->text, "Charger too weak");
    auto weak = outlook(BatteryPhase::onBattery);
    // The flag on the charger is enough by itself; the phase need not be draining.
    weak.battery.charger = charger(std::nullopt, std::nullopt, 0, true);
    EXPECT_EQ(weak.warning()->text, "Charger too weak");
    EXPECT_FALSE(outlook(BatteryPhase::onBattery).warning());
}

TEST(BatteryOutlookTest, MinuteEstimates)
{
    // 0.6 would round to 1 and is still refused. At the other end 5940 minutes, which is 99 h, is
    // the first value that is too long. NaN must give nothing as well, since it cannot be turned
    // into a whole number of minutes.
    EXPECT_FALSE(BatteryOutlook::validMinutes(0.6));
    EXPECT_EQ(BatteryOutlook::validMinutes(1.5), 2);
    EXPECT_EQ(BatteryOutlook::validMinutes(5939.4), 5939);
    EXPECT_FALSE(BatteryOutlook::validMinutes(5940));
    EXPECT_FALSE(BatteryOutlook::validMinutes(std::numeric_limits<double>::quiet_NaN()));

    BatteryStats battery;
    battery.percent = 50;
    // 25 Wh at 0.3 W would last 5000 minutes, which is within the limit, so it is the low power
    // that rules this out.
    EXPECT_FALSE(BatteryOutlook::estimateMinutes(0.3, 50, battery, 1));
    EXPECT_FALSE(BatteryOutlook::estimateMinutes(10, std::nullopt, battery, 1));
    // Half of 50 Wh at 10 W lasts 2.5 h.
    EXPECT_EQ(BatteryOutlook::estimateMinutes(10, 50, battery, 1), 150);
}

TEST(BatteryOutlookTest, ChargerLabels)
{
    struct Case {
        const char* name;
        std::optional<ChargerInfo> charger;
        bool compact;
        std::string expected;
    };
    // The compact form takes one known ending off the name: " Power Adapter" goes as a whole, but
    // once " Adapter" is gone from the dock's name, " Charger" stays. Without a name the label is
    // built from watts and maker, whichever are known.
    const std::vector<Case> cases {
        { "none", std::nullopt, true, "Power adapter" },
        { "compact name", charger("96W USB-C Power Adapter"), true, "96W USB-C" },
        { "full name", charger("96W USB-C Power Adapter"), false, "96W USB-C Power Adapter" },
        { "only the first ending", charger("Dock Charger Adapter"), true, "Dock Charger" },
        { "maker with watts", charger(std::nullopt, "Acme", 65), true, "65 W Acme" },
        { "maker alone", charger(std::nullopt, "Acme"), true, "Acme" },
        { "watts alone", charger(std::nullopt, std::nullopt, 30), true, "30 W adapter" },
        { "nothing known", ChargerInfo {}, false, "Power adapter" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chargerLabel(c.charger, c.compact), c.expected);
    }
}

} // namespace
} // namespace tarnel
