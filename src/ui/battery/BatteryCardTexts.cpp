/*
 * Turns battery and charger readings into short strings, figures and tooltips. The functions keep
 * no state; each works only from its arguments. timeForm() decides which question about time
 * applies, and timeTitle(), timeFigure() and timeNote() must be given the same form for their
 * texts to fit together. Missing readings become a dash, a different sentence or no value at all.
 */
#include "ui/battery/BatteryCardTexts.h"

#include "model/Format.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace tarnel::batterytexts {

namespace {

constexpr const char* Dash = "\u2014";
constexpr const char* Middot = " \u00B7 ";

std::string format(const char* pattern, double a, double b = 0)
{
    // snprintf() cuts off and terminates anything past 63 bytes. Both numbers are passed each
    // time; a pattern with one conversion ignores the second.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

// A whole number with the locale's digit grouping.
std::string grouped(double value)
{
    const std::string text = countText(int64_t(value), "x", std::string_view("x"));
    // The number was formatted with the unit "x", and the last two characters, the space and the
    // x, are cut off: "4,321 x" leaves "4,321". The cast above drops any fraction.
    return text.substr(0, text.size() - 2);
}

bool usable(std::optional<double> value) { return value && std::isfinite(*value); }

} // namespace

std::optional<double> machineWatts(const ChargerFlow& flow)
{
    if (!flow.delivering)
        return std::nullopt;
    // What the charger delivers less what goes into the battery, plus what the battery gives: 60
    // delivered with 20 to the battery is 40. The clamp keeps readings that disagree, such as 10
    // delivered and 12 charging, from reducing the battery's share.
    return flow.fromBattery + std::max(*flow.delivering - flow.toBattery, 0.0);
}

Figure chargerFigure(const ChargerFlow& flow)
{
    const std::string rating = format("%.0f", flow.rated) + " W";
    // A rating of 0 counts as unknown. With 96 rated and a known delivery, the delivery is the
    // figure and "of 96 W" goes with it; without a delivery, "96 W" stands alone.
    if (flow.rated > 0)
        return flow.delivering ? Figure { wattsText(*flow.delivering), "of " + rating } : Figure { rating, "" };
    return flow.delivering ? Figure { wattsText(*flow.delivering), "" } : Figure { Dash, "" };
}

bool chargerAtLimit(const ChargerFlow& flow)
{
    // With 100 rated the limit begins at 90. Without the check for a positive rating, 0 of 0 would
    // count as being at the limit.
    return flow.rated > 0 && flow.delivering && *flow.delivering >= 0.9 * flow.rated;
}

std::string chargerNote(const BatteryStats& battery)
{
    const auto& charger = battery.charger;
    if (charger && charger->voltage && charger->current)
        return chargerLabel(charger, true) + Middot + format("%.0f V \u00B7 %.1f A", *charger->voltage, *charger->current);
    return chargerLabel(charger, false);
}

std::string chargerTooltip(const BatteryStats& battery, const ChargerFlow& flow)
{
    std::string first = chargerLabel(battery.charger, false);
    if (battery.charger && battery.charger->name && battery.charger->manufacturer)
        first += ", " + *battery.charger->manufacturer;
    std::vector<std::string> lines { first };
    if (flow.rated > 0)
        lines.push_back("Offers this computer up to " + format("%.0f", flow.rated) + " W.");
    if (flow.delivering) {
        std::string line = "Delivering " + wattsText(*flow.delivering) + " now: "
            + wattsText(std::max(*flow.delivering - flow.toBattery, 0.0)) + " runs the computer";
        // A battery flow under 0.3 W is left out of the sentence: with 60 delivered and 0.2 to the
        // battery, it ends after the computer's 59.8.
        line += flow.toBattery >= 0.3 ? ", " + wattsText(flow.toBattery) + " charges the battery." : ".";
        lines.push_back(line);
    }
    if (flow.fromBattery >= 0.3)
        lines.push_back("The battery adds " + wattsText(flow.fromBattery) + " the charger can't supply.");
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

TimeForm timeForm(const BatteryOutlook& outlook)
{
    if (outlook.phase == BatteryPhase::charging)
        return TimeForm::untilFull;
    // A draining battery without a measured rate falls through to ifUnplugged.
    if (outlook.phase == BatteryPhase::onBattery
        || (outlook.phase == BatteryPhase::draining && outlook.atThisRate))
        return TimeForm::timeLeft;
    return TimeForm::ifUnplugged;
}

std::string timeTitle(TimeForm form)
{
    switch (form) {
    case TimeForm::untilFull:
        return "Until Full";
    case TimeForm::timeLeft:
        return "Time Left";
    case TimeForm::ifUnplugged:
        break;
    }
    return "If Unplugged";
}

Figure timeFigure(const BatteryOutlook& o, TimeForm form, Date, const BatteryOutlook::ShortTime&)
{
    std::optional<int64_t> minutes;
    switch (form) {
    case TimeForm::untilFull:
        minutes = o.untilFull;
        break;
    case TimeForm::timeLeft:
        // The order of preference must match timeNote(), whose sentence says where the shown
        // number came from: the measured rate wins over the system's estimate here, and typical
        // use over the present load below.
        minutes = o.atThisRate ? o.atThisRate : o.systemEstimate;
        break;
    case TimeForm::ifUnplugged:
        minutes = o.typical ? o.typical : o.atThisRate;
        break;
    }
    return { minutes ? minutesText(*minutes) : Dash, "" };
}

std::string timeNote(const BatteryOutlook& o, TimeForm form, Date now, const BatteryOutlook::ShortTime& shortTime)
{
    switch (form) {
    case TimeForm::untilFull:
        // With 90 minutes to go at 14:00, shortTime() is handed 15:30; the caller supplies it and
        // so decides how the clock time looks.
        if (o.untilFull)
            return "Around " + shortTime(now + std::chrono::minutes(*o.untilFull));
        return "Working it out\u2026";
    case TimeForm::timeLeft:
        if (o.atThisRate)
            return "At the last 5 minutes' rate";
        return o.systemEstimate ? "Linux estimate" : "Measuring the drain\u2026";
    case TimeForm::ifUnplugged:
        if (o.typical)
            return "At your usual use on battery";
        return o.atThisRate ? "At the current load" : "Needs a little time on battery";
    }
    return {};
}

std::string timeExplanation(const BatteryOutlook& o)
{
    if (timeForm(o) == TimeForm::untilFull)
        return o.typicalFull ? "A full charge lasts about " + minutesText(*o.typicalFull) + " at your usual use on battery."
                             : "";
    std::vector<std::string> lines;
    if (o.atThisRate) {
        const bool draining = o.phase == BatteryPhase::onBattery || o.phase == BatteryPhase::draining;
        lines.push_back(std::string("At ") + (draining ? "the last 5 minutes' drain" : "the computer's load over the last 5 minutes")
            + ": " + minutesText(*o.atThisRate) + ".");
    }
    // The second sentence quotes both values, so both are needed. One of the two branches runs
    // each time, so this path never returns an empty text. std::round() takes 12.5 to 13, where
    // "%.0f" alone would usually give 12.
    if (!o.typical || !o.usual)
        lines.push_back("Typical use needs a little more time on battery before it can be worked out.");
    else
        lines.push_back("At your usual use: " + minutesText(*o.typical) + ". On battery the charge usually drops "
            + format("%.0f", std::round(o.usual->percentPerHour)) + "% an hour (" + durationText(o.usual->hours * 3600)
            + " on battery in the last " + std::to_string(o.usual->days) + " days).");
    if (o.systemEstimate)
        lines.push_back("Linux estimates " + minutesText(*o.systemEstimate) + ".");
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string healthValue(const BatteryStats& battery)
{
    if (!usable(battery.health))
        return Dash;
    return format("%.0f", std::max(*battery.health / 100, 0.0) * 100) + "%";
}

std::optional<std::string> healthChip(const BatteryStats& battery)
{
    if (battery.needsService)
        return "Service";
    if (usable(battery.health))
        return "Normal";
    return std::nullopt;
}

std::optional<std::string> healthNote(const BatteryStats& battery)
{
    // The nominal capacity is preferred and the full capacity is the fallback; with neither, or
    // with no design capacity to compare against, there is no note.
    const auto current = usable(battery.nominalCapacity) ? battery.nominalCapacity : battery.fullCapacity;
    if (!usable(battery.designCapacity) || !usable(current))
        return std::nullopt;
    return "Holds " + grouped(*current) + " of " + grouped(*battery.designCapacity) + " mAh";
}

std::optional<double> cyclesFraction(const BatteryStats& battery)
{
    // A rating of 0 says nothing; it is not a division.
    if (!battery.ratedCycles || *battery.ratedCycles <= 0)
        return std::nullopt;
    // Not capped: 250 of 1000 cycles gives 0.25, and 1100 gives 1.1.
    return double(battery.cycleCount) / double(*battery.ratedCycles);
}

std::string cyclesText(const BatteryStats& battery)
{
    // A value from cyclesFraction() proves that ratedCycles is set and positive, so it can be
    // dereferenced below; healthTooltip() relies on the same check.
    if (!cyclesFraction(battery))
        return grouped(double(battery.cycleCount));
    return grouped(double(battery.cycleCount)) + " of " + grouped(double(*battery.ratedCycles));
}

std::string healthTooltip(const BatteryStats& battery)
{
    std::vector<std::string> lines;
    if (usable(battery.health))
        lines.push_back("Maximum capacity " + std::to_string(int64_t(*battery.health)) + "% of new.");
    if (cyclesFraction(battery))
        lines.push_back(std::to_string(battery.cycleCount) + " charge cycles of the "
            + grouped(double(*battery.ratedCycles)) + " the battery is rated for.");
    if (battery.needsService)
        lines.push_back("The battery should be serviced.");
    std::string text;
    for (const auto& line : lines)
        text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::string powerNote(const BatteryOutlook& outlook)
{
    // The watts are optional within the usual figures, so both levels are tested before the value
    // is read.
    if (outlook.usual && outlook.usual->watts)
        return "Usually " + wattsText(*outlook.usual->watts) + " on battery";
    return "Whole computer";
}

} // namespace tarnel::batterytexts
