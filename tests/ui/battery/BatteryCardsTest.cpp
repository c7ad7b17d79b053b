/*
 * Checks the battery display from its wording up to its widgets. The text tests feed hand-made
 * charger flows and battery figures to the formatting functions. The card tests pass outlooks to
 * the widgets and read back the texts and child cards they hold. One test runs the whole path:
 * power supply files in a temporary directory go through the reader, then the outlook, then the
 * cards. Figures that are missing are checked as closely as those that are present.
 */
#include "model/Format.h"
#include "model/Snapshot.h"
#include "readers/BatteryReader.h"
#include "sampling/BatteryOutlook.h"

#include "support/TempDir.h"
#include "ui/battery/BatteryCardTexts.h"
#include "ui/battery/BatteryCards.h"
#include "ui/battery/PanelBatterySection.h"
#include "ui/kit/Card.h"
#include "ui/kit/Chip.h"
#include "ui/kit/Sparkline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <iterator>
#include <set>

namespace tarnel {
namespace {

using namespace batterytexts;

// Builds the outlook from a snapshot with a fixed date, so estimates do not depend on when the
// test runs. Power and usual use stay absent unless a test passes them.
BatteryOutlook outlookOf(BatteryStats battery, std::optional<double> power = std::nullopt,
    std::optional<BatteryHistory::Usual> usual = std::nullopt)
{
    Snapshot s;
    s.date = Date(std::chrono::seconds(1'800'000'000));
    s.battery = std::move(battery);
    s.sensors.systemPower = power;
    return BatteryOutlook::make(s, {}, usual);
}

TEST(BatteryTexts, ChargerAtItsLimit)
{
    // 90 W of a rated 96 W already counts as at the limit. The computer's share is what the
    // battery leaves over: 90 - 40 = 50 W.
    ChargerFlow flow { .rated = 96, .delivering = 90, .toBattery = 40, .fromBattery = 0 };
    EXPECT_EQ(chargerFigure(flow).value, wattsText(90));
    EXPECT_EQ(chargerFigure(flow).unit, "of 96 W");
    EXPECT_TRUE(chargerAtLimit(flow));
    EXPECT_EQ(*machineWatts(flow), 50);
    BatteryStats b;
    b.charger = ChargerInfo { .name = "USB-C Power Adapter", .manufacturer = std::nullopt, .watts = 96, .voltage = 20, .current = 4.5 };
    // The note shortens the adapter's name to "USB-C" and leaves out the wattage.
    EXPECT_EQ(chargerNote(b), "USB-C \u00B7 20 V \u00B7 4.5 A");
    const std::string tooltip = chargerTooltip(b, flow);
    EXPECT_NE(tooltip.find("Offers this computer up to 96 W."), std::string::npos);
    EXPECT_NE(tooltip.find("Delivering " + wattsText(90) + " now: " + wattsText(50) + " runs the computer, "
                  + wattsText(40) + " charges the battery."),
        std::string::npos);

    // A rating of 0 means unknown: the figure stands without an "of" part, and the charger can't
    // be at its limit.
    ChargerFlow unrated { .rated = 0, .delivering = 30 };
    EXPECT_EQ(chargerFigure(unrated).value, wattsText(30));
    EXPECT_EQ(chargerFigure(unrated).unit, "");
    EXPECT_FALSE(chargerAtLimit(unrated));
    // With no measured delivery the figure falls back to the rating, and the computer's share
    // stays empty instead of becoming 0.
    ChargerFlow idle { .rated = 96, .delivering = std::nullopt };
    EXPECT_EQ(chargerFigure(idle).value, "96 W");
    EXPECT_FALSE(machineWatts(idle));
    // 0.2 W into the battery is too little to mention. The full stop in the searched text proves
    // it: with a charging share the sentence goes on with a comma, as in the first flow.
    ChargerFlow trickle { .rated = 60, .delivering = 20, .toBattery = 0.2 };
    EXPECT_NE(chargerTooltip(b, trickle).find(" runs the computer."), std::string::npos);
    // Here the battery helps while plugged in: the charger gives 29 of its 30 W and the battery
    // adds 4 W.
    ChargerFlow short4 { .rated = 30, .delivering = 29, .fromBattery = 4 };
    EXPECT_NE(chargerTooltip(b, short4).find("The battery adds " + wattsText(4) + " the charger can't supply."),
        std::string::npos);
}

TEST(BatteryTexts, HealthRoundsTheValueAndCutsTheTooltip)
{
    BatteryStats b;
    b.health = 87.6;
    b.cycleCount = 960;
    b.designCapacity = 5000;
    // 4380.7 of 5000 is 87.6%, the same as health. The card rounds it to 88% while the tooltip
    // cuts it to 87%, so the two texts differ by design.
    b.fullCapacity = 4380.7;
    EXPECT_EQ(healthValue(b), "88%");
    EXPECT_EQ(healthChip(b), "Normal");
    EXPECT_NE(healthTooltip(b).find("87% of new"), std::string::npos);
    EXPECT_NE(healthNote(b)->find(" of "), std::string::npos);
    // Without a rated cycle count there is nothing to divide by, so the result is empty. With 1000
    // rated cycles, 960 gives 0.96.
    EXPECT_FALSE(cyclesFraction(b));
    b.ratedCycles = 1000;
    EXPECT_DOUBLE_EQ(*cyclesFraction(b), 0.96);
    b.ratedCycles = 0; // says nothing: no division
    EXPECT_FALSE(cyclesFraction(b));
    EXPECT_EQ(cyclesText(b).find(" of "), std::string::npos);

    BatteryStats none;
    EXPECT_EQ(healthValue(none), "\u2014");
    EXPECT_FALSE(healthChip(none));
    EXPECT_FALSE(healthNote(none));
    // NaN is treated like a missing value and must not reach the card as a number.
    none.health = std::nan("");
    EXPECT_EQ(healthValue(none), "\u2014");
    // The service flag alone is enough for a chip, even though health is still NaN.
    none.needsService = true;
    EXPECT_EQ(healthChip(none), "Service");
}

TEST(BatteryTexts, TimeCardFormNoteAndTooltip)
{
    struct Case {
        const char* name;
        BatteryStats battery;
        TimeForm form;
        const char* note;
    };
    // Starts from a half-charged battery that is present, then applies the change last, so a case
    // can also take a base value away, as the one that resets fullCapacity does.
    auto with = [](auto change) {
        BatteryStats b;
        b.present = true;
        b.percent = 50;
        b.fullCapacity = 5000;
        change(b);
        return b;
    };
    // The form follows the power state: charging gives untilFull, running off AC gives timeLeft,
    // and the rest, a full battery included, give ifUnplugged. The note then says where the figure
    // comes from, or why there is none yet.
    const std::vector<Case> cases {
        { "charging", with([](auto& b) { b.isCharging = true; b.minutesRemaining = 45; }), TimeForm::untilFull, "Around " },
        { "charging, no estimate", with([](auto& b) { b.isCharging = true; }), TimeForm::untilFull, "Working it out\u2026" },
        { "on battery, no drain", with([](auto& b) { b.onAC = false; }), TimeForm::timeLeft, "Measuring the drain\u2026" },
        { "on battery, system estimate", with([](auto& b) { b.onAC = false; b.minutesRemaining = 200; }),
            TimeForm::timeLeft, "Linux estimate" },
        { "on battery, drain", with([](auto& b) { b.onAC = false; b.recentDrain = 1; }), TimeForm::timeLeft,
            "At the last 5 minutes' rate" },
        { "draining without a rate", with([](auto& b) { b.amperage = -0.2; b.fullCapacity.reset(); }),
            TimeForm::ifUnplugged, "Needs a little time on battery" },
        { "charged", with([](auto& b) { b.percent = 100; b.fullyCharged = true; }), TimeForm::ifUnplugged,
            "Needs a little time on battery" },
    };
    for (const auto& c : cases) {
        const auto o = outlookOf(c.battery);
        EXPECT_EQ(timeForm(o), c.form) << c.name;
        // rfind from position 0 makes this a prefix check, so "Around " passes whatever time
        // follows it. The formatter is replaced by a fixed one to keep locale and time zone out.
        EXPECT_EQ(timeNote(o, c.form, Date {}, [](Date) { return std::string("14:55"); }).rfind(c.note, 0), 0u)
            << c.name;
    }

    BatteryStats b = with([](auto& b) { b.onAC = false; b.minutesRemaining = 200; });
    // The usual drop of 7.5% an hour is rounded to "8%" in the tooltip. Hours become seconds for
    // durationText, hence 6.5 * 3600.
    BatteryHistory::Usual usual { .percentPerHour = 7.5, .watts = std::nullopt, .hours = 6.5, .days = 14 };
    const auto o = outlookOf(b, std::nullopt, usual);
    const std::string tip = timeExplanation(o);
    EXPECT_NE(tip.find("usually drops 8% an hour (" + durationText(6.5 * 3600) + " on battery in the last 14 days)."),
        std::string::npos);
    EXPECT_NE(tip.find("Linux estimates " + minutesText(200) + "."), std::string::npos);
    // Compared whole, not searched: with neither usual use nor a system estimate, this sentence
    // must be the entire tooltip.
    EXPECT_EQ(timeExplanation(outlookOf(with([](auto& b) { b.onAC = false; }))),
        "Typical use needs a little more time on battery before it can be worked out.");
}

TEST(BatteryCards, ACardIsMadeAgainOnlyWhenWhatItShowsChanges)
{
    BatteryStats b;
    b.present = true;
    b.onAC = false;
    b.percent = 64;
    b.cycleCount = 412;
    b.temperature = 31;
    BatteryCards cards;
    cards.setOutlook(outlookOf(b, 11), { 10, 11 });
    // Collects the cards by address, since what matters is whether the same widget survives an
    // update, not whether it looks the same.
    auto shown = [&] {
        auto list = cards.findChildren<Card*>();
        return std::set<Card*>(list.begin(), list.end());
    };
    const auto first = shown();
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(cards.findChildren<Sparkline*>().size(), 1);

    // A new point on the power line: the same cards, the line moved.
    cards.setOutlook(outlookOf(b, 11), { 10, 11, 12.5 });
    EXPECT_EQ(shown(), first);
    EXPECT_EQ(cards.findChildren<Sparkline*>().front()->values(), (std::vector<double> { 10, 11, 12.5 }));

    // A warmer battery: only the health card is made again, and shows it.
    b.temperature = 44;
    cards.setOutlook(outlookOf(b, 11), { 10, 11, 12.5 });
    const auto after = shown();
    std::vector<Card*> kept;
    // Both inputs are std::set, so they are in the same sorted order, which set_intersection
    // needs. Pointers from the first set may belong to cards since replaced, so they are only
    // compared, never followed.
    std::set_intersection(first.begin(), first.end(), after.begin(), after.end(), std::back_inserter(kept));
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_TRUE(cards.texts().contains(QString::fromStdString(temperatureText(TemperatureUnit::celsius, false, 44))));
    EXPECT_FALSE(cards.texts().contains(QString::fromStdString(temperatureText(TemperatureUnit::celsius, false, 31))));
}

TEST(BatteryCards, ReaderOnAFixtureTreeDrivesTheCards)
{
    // An unsigned current with the battery discharging: the reader gives a negative current.
    test::TempDir sys;
    // Mirrors the sysfs layout, where voltage is in microvolts and current in microamperes:
    // 15400000 is 15.4 V and 1200000 is 1.2 A. Each value ends in a newline, as the kernel writes
    // it.
    const std::string bat = "class/power_supply/BAT0/";
    for (auto [file, text] : std::initializer_list<std::pair<const char*, const char*>> { { "type", "Battery" },
             { "present", "1" }, { "status", "Discharging" }, { "capacity", "64" }, { "voltage_now", "15400000" },
             { "current_now", "1200000" }, { "charge_full", "3900000" }, { "charge_full_design", "4500000" },
             { "cycle_count", "412" } })
        sys.write(bat + file, std::string(text) + "\n");
    sys.write("class/power_supply/AC/type", "Mains\n");
    sys.write("class/power_supply/AC/online", "0\n");
    // The estimate callback returns nothing, which keeps the host's UPower out of the test. The
    // time note must therefore rest on the drain, not on "Linux estimate".
    BatteryReader reader(sys.path(), systemReaderClock(), [] { return std::optional<systembus::UPowerEstimate>(); });
    const auto battery = reader.read();
    ASSERT_TRUE(battery.present);
    ASSERT_TRUE(battery.amperage);
    EXPECT_LT(*battery.amperage, 0);

    BatteryCards cards;
    // No power points are passed, so the cards are expected to say they are still collecting.
    cards.setOutlook(outlookOf(battery), {});
    const auto texts = cards.texts();
    EXPECT_TRUE(texts.contains("Power Draw"));
    EXPECT_TRUE(texts.contains("Time Left"));
    EXPECT_TRUE(texts.contains("At the last 5 minutes' rate"));
    EXPECT_TRUE(texts.contains("Collecting\u2026"));

    // An empty root: a desktop. The cards read "—" and say nothing made up.
    test::TempDir empty;
    BatteryReader none(empty.path(), systemReaderClock(), [] { return std::optional<systembus::UPowerEstimate>(); });
    // Reuses the cards that just showed a real battery, so this also checks that the old texts are
    // gone.
    cards.setOutlook(outlookOf(none.read()), {});
    const auto absent = cards.texts();
    EXPECT_GE(absent.count("\u2014"), 3);
    EXPECT_FALSE(absent.contains("Normal"));

    PanelBatterySection section;
    // The section must show 75%, the lower of the two earbuds, with the case at 40. It has to
    // appear even though the machine itself has no battery.
    BluetoothBattery buds { "Earbuds", "audio-headphones", { { "Left", 80 }, { "Right", 75 }, { "Case", 40 } } };
    section.setData(outlookOf(none.read()), { buds }, {});
    EXPECT_TRUE(section.texts().contains("75%"));
    EXPECT_TRUE(section.texts().contains("No battery"));
}

} // namespace
} // namespace tarnel
