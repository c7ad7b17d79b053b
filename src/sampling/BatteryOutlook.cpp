/*
 * Puts the battery's state into words: headline, detail line, time left, table of figures and
 * warning. Each text is chosen by `phase` and filled from the time estimates, with a dash or a
 * shorter wording where a figure is absent. The estimates are minutes already worked out;
 * estimateMinutes() and validMinutes() compute such values and reject unusable ones.
 * chargerLabel() stands apart and names the power adapter from whatever is known about it.
 */
#include "sampling/BatteryOutlook.h"

#include "platform/TimeLocale.h"
#include "sampling/Wording.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarnel {

namespace {

constexpr const char* Dash = "\u2014";
constexpr const char* WarningSymbol = "exclamationmark.triangle.fill";

std::string minutes(std::optional<int64_t> value) { return value ? wording::minutesText(*value) : Dash; }

std::string watts(std::optional<double> value) { return value ? wording::wattsText(*value) : Dash; }

} // namespace

// An empty clock text becomes the dash, so a sentence built around it never ends in a gap.
std::string BatteryOutlook::localShortTime(Date date)
{
    std::string text = shortTimeText(date, timeLocaleName());
    return text.empty() ? Dash : text;
}

std::string BatteryOutlook::headline() const
{
    // The estimate at the present rate wins; the system's own one only fills in for it.
    const auto left = atThisRate ? atThisRate : systemEstimate;
    switch (phase) {
    case BatteryPhase::onBattery:
        return left ? "On battery \u00B7 " + wording::minutesText(*left) + " left" : "On battery";
    case BatteryPhase::charging:
        return untilFull ? "Charging \u00B7 full in " + wording::minutesText(*untilFull) : "Charging";
    case BatteryPhase::charged:
        return battery.fullyCharged ? "Fully charged" : "Charged";
    case BatteryPhase::held:
        // A negative percentage is shown as 0.
        return "On hold at " + wording::fixedText(std::max(battery.percent, 0.0), 0) + "%";
    case BatteryPhase::paused:
        return "Paused for temperature";
    case BatteryPhase::draining:
    case BatteryPhase::notCharging:
        return "Not charging";
    }
    // Reached only by a value outside the cases above. The switch has no default, so compilers can
    // warn when a new phase is not handled.
    return {};
}

std::optional<std::string> BatteryOutlook::detail(Date now, const ShortTime& shortTime) const
{
    // The caller supplies the clock format; only the sum is made here: 95 minutes from 14:10 is
    // passed on as 15:45.
    auto clock = [&](int64_t minutesAhead) {
        return shortTime(now + std::chrono::duration_cast<Date::duration>(std::chrono::minutes(minutesAhead)));
    };
    switch (phase) {
    case BatteryPhase::onBattery:
        // Only the estimate from the present rate is worded "at this rate"; the system's estimate
        // makes no such claim.
        if (atThisRate)
            return "Empty around " + clock(*atThisRate) + " at this rate";
        if (systemEstimate)
            return "Empty around " + clock(*systemEstimate);
        return std::nullopt;
    case BatteryPhase::charging:
        if (untilFull)
            return "Full around " + clock(*untilFull);
        return std::nullopt;
    case BatteryPhase::charged:
    case BatteryPhase::draining:
        return std::nullopt;
    case BatteryPhase::held:
        return "Holding at " + wording::fixedText(std::max(battery.percent, 0.0), 0) + "% to spare the battery";
    case BatteryPhase::paused:
        return "Waiting on the battery's temperature";
    case BatteryPhase::notCharging:
        if (!battery.chargeCapable)
            return "Runs the computer but can't charge";
        return std::nullopt;
    }
    return std::nullopt;
}

// Draining counts as time left here, just as on battery, although headline() says only "Not
// charging" for it. An empty text means that there is nothing to show.
std::string BatteryOutlook::timeLeftText() const
{
    switch (phase) {
    case BatteryPhase::onBattery:
    case BatteryPhase::draining:
        if (const auto minutes = atThisRate ? atThisRate : systemEstimate)
            return wording::minutesText(*minutes) + " left";
        return {};
    case BatteryPhase::charging:
        return untilFull ? wording::minutesText(*untilFull) + " to full" : std::string();
    case BatteryPhase::charged:
    case BatteryPhase::held:
    case BatteryPhase::paused:
    case BatteryPhase::notCharging:
        break;
    }
    return {};
}

// Gives the same text as timeLeftText() in each phase, so a change of wording here has to be made
// there as well.
std::string BatteryOutlook::timeCaption() const
{
    const auto left = atThisRate ? atThisRate : systemEstimate;
    switch (phase) {
    case BatteryPhase::onBattery:
    case BatteryPhase::draining:
        return left ? wording::minutesText(*left) + " left" : "";
    case BatteryPhase::charging:
        return untilFull ? wording::minutesText(*untilFull) + " to full" : "";
    default:
        return "";
    }
}

std::vector<std::pair<std::string, std::string>> BatteryOutlook::figures() const
{
    // What the computer itself uses: the charger's delivery less what goes into the battery, plus
    // what comes out of it. 60 W delivered with 20 W into the battery make 40 W, and so do 30 W
    // delivered with 10 W from the battery. The lower limit of 0 matters when the battery's share
    // reads higher than the delivery. Without a delivery figure `power` stands.
    std::optional<double> drawing = power;
    if (flow && flow->delivering)
        drawing = std::max(*flow->delivering - flow->toBattery, 0.0) + flow->fromBattery;
    std::vector<std::pair<std::string, std::string>> out;
    switch (phase) {
    case BatteryPhase::draining:
        // The label changes with the source: a time at the present rate is "Time left", while
        // typical use only tells what would happen if unplugged.
        if (atThisRate)
            out.emplace_back("Time left", minutes(atThisRate));
        else
            out.emplace_back("If unplugged", minutes(typical));
        out.emplace_back("Charger gives", watts(flow ? flow->delivering : std::nullopt));
        break;
    case BatteryPhase::charging:
        out.emplace_back("Until full", minutes(untilFull));
        out.emplace_back("Charging at", watts(flow ? std::optional(flow->toBattery) : std::nullopt));
        break;
    case BatteryPhase::onBattery:
        // The first row is kept even without an estimate, showing a dash, so this phase has the
        // same number of rows either way.
        if (atThisRate)
            out.emplace_back("At this rate", minutes(atThisRate));
        else if (systemEstimate)
            out.emplace_back("Time left", minutes(systemEstimate));
        else
            out.emplace_back("At this rate", Dash);
        out.emplace_back("Typical use", minutes(typical));
        break;
    case BatteryPhase::charged:
    case BatteryPhase::held:
    case BatteryPhase::paused:
    case BatteryPhase::notCharging:
        // Here typical use comes before the present rate, the reverse of the order on battery.
        out.emplace_back("If unplugged", minutes(typical ? typical : atThisRate));
        break;
    }
    out.emplace_back("Drawing", watts(drawing));
    return out;
}

std::optional<BatteryOutlook::Warning> BatteryOutlook::warning() const
{
    // Only one warning is returned, so the order of the tests is their rank: service hides a weak
    // charger, and a weak charger hides a slow one.
    if (battery.needsService)
        return Warning { "Service recommended", Tone::poor, WarningSymbol };
    if (phase == BatteryPhase::draining || (battery.charger && battery.charger->insufficient))
        return Warning { "Charger too weak", Tone::fair, WarningSymbol };
    if (phase == BatteryPhase::charging && battery.chargingSlowly)
        return Warning { "Slow charger", Tone::fair, "tortoise.fill" };
    return std::nullopt;
}

std::optional<int64_t> BatteryOutlook::validMinutes(double minutes)
{
    // The range is tested before rounding: 0.9 is rejected although it would round to 1, and
    // 5939.6 passes and becomes 5940. Values that are not finite must go first, as converting them
    // to an integer is undefined.
    if (!std::isfinite(minutes) || minutes < 1 || minutes >= 5940)
        return std::nullopt;
    return int64_t(std::round(minutes));
}

std::optional<int64_t> BatteryOutlook::estimateMinutes(
    std::optional<double> watts, std::optional<double> energyWh, const BatteryStats& battery, double factor)
{
    // Tiny draws would give absurdly long times. Written as a negated comparison, the test also
    // rejects a draw that is not a number.
    if (!watts || !(*watts > 0.3) || !energyWh)
        return std::nullopt;
    // `energyWh` is taken as the energy at 100 percent, and `factor` scales the draw. At 50
    // percent of 60 Wh, 10 W and a factor of 1, 30 Wh last 3 hours, so 180 minutes. An empty
    // battery gives 0 and a factor of 0 gives infinity; validMinutes() turns both into no
    // estimate.
    return validMinutes(battery.percent * *energyWh / 100 / (factor * *watts) * 60);
}

// Goes from the most to the least specific: the adapter's name, its manufacturer with the watts if
// known, the watts alone, then a general term.
std::string chargerLabel(const std::optional<ChargerInfo>& charger, bool compact)
{
    if (!charger)
        return "Power adapter";
    if (charger->name) {
        std::string name = *charger->name;
        if (compact) {
            // The longest ending has to come first and only one is removed: "USB-C Power Adapter"
            // becomes "USB-C", whereas trying " Adapter" first would leave "USB-C Power".
            for (const std::string_view ending : { " Power Adapter", " Adapter", " Charger" }) {
                if (name.ends_with(ending)) {
                    name.erase(name.size() - ending.size());
                    break;
                }
            }
        }
        return name;
    }
    if (charger->manufacturer) {
        if (charger->watts >= 1)
            return std::to_string(charger->watts) + " W " + *charger->manufacturer;
        return *charger->manufacturer;
    }
    if (charger->watts > 0)
        return std::to_string(charger->watts) + " W adapter";
    return "Power adapter";
}

} // namespace tarnel
