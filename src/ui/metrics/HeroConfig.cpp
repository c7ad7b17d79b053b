/*
 * Turns a sample of the computer's state, history figures and the unit setting into a plain value
 * describing what a metric's card shows. The overload taking a model gathers these inputs and
 * passes the sample by reference; the one taking only inputs uses the sample stored in them. Both
 * end in the private overload, whose switch fills the value metric by metric. Optional fields a
 * metric does not set stay empty, which is how a gauge, badge or second series is left out. The
 * HeroFormat functions write a dash for a non-finite value and double as the chart's value format.
 */
#include "app/AppModel.h"

#include "ui/metrics/HeroConfig.h"

#include "model/Format.h"
#include "model/PowerNow.h"
#include "model/Preferences.h"
#include "sampling/BatteryOutlook.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/Palette.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tarnel {

namespace {

// Also compared against in fractionPercent, so wholePercent has to return exactly this text for a
// value without a number.
const QString Dash = QStringLiteral("\u2014");

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// Puts a space between number and unit, for places that write the figure as one text; the big
// figure keeps the two parts in separate fields.
QString joined(const NumberAndUnit& text)
{
    return qs(text.number + " " + text.unit);
}

// "%.0f" of max(v, 0) × 100; "—" when not a number.
QString wholePercent(double fraction)
{
    // Infinity is caught here as well as NaN, before the clamp and the multiplication.
    if (!std::isfinite(fraction))
        return Dash;
    // Negative input reads 0, but there is no upper limit: 0.256 gives "26" and 1.2 gives "120". A
    // caller that must not pass 100 caps the value first, as the processor case does.
    return qs(fixedText(std::max(fraction, 0.0) * 100, 0));
}

// An absent state reads as a dash rather than as "Normal". The return after the switch covers a
// value that matches none of the enumerators.
QString thermalWord(const std::optional<ThermalState>& state)
{
    if (!state)
        return Dash;
    switch (*state) {
    case ThermalState::nominal: return QStringLiteral("Normal");
    case ThermalState::fair: return QStringLiteral("Warm");
    case ThermalState::serious: return QStringLiteral("Hot, slowing down");
    case ThermalState::critical: return QStringLiteral("Very hot, slowing down");
    }
    return Dash;
}

// Takes a percentage from 0 to 100, not a fraction. Both limits belong to the lower band: 10 is
// still the hot colour, 10.5 and 20 the disk colour, 20.5 the battery colour. The order of the
// tests matters, since a charge of 5 would also pass the second one.
const DynamicColor& chargeColor(double percent)
{
    if (percent <= 10)
        return Palette::hot();
    if (percent <= 20)
        return Palette::disk();
    return Palette::battery();
}

// The charged phase alone needs a second look at the battery, to tell a full one from one that is
// merely charged. Draining and not charging share a caption.
QString batteryCaption(const BatteryOutlook& outlook)
{
    switch (outlook.phase) {
    case BatteryPhase::onBattery: return QStringLiteral("On battery");
    case BatteryPhase::charging: return QStringLiteral("Charging");
    case BatteryPhase::charged:
        return outlook.battery.fullyCharged ? QStringLiteral("Fully charged") : QStringLiteral("Charged");
    case BatteryPhase::held: return QStringLiteral("Charging on hold");
    case BatteryPhase::paused: return QStringLiteral("Charging paused");
    case BatteryPhase::draining:
    case BatteryPhase::notCharging: return QStringLiteral("Not charging");
    }
    return QStringLiteral("Not charging");
}

} // namespace

namespace HeroFormat {

QString fractionPercent(double value)
{
    const QString whole = wholePercent(value);
    // The sign is added only to a real number, so a missing value reads as a bare dash and not as
    // a dash with a percent sign.
    return whole == Dash ? Dash : whole + QStringLiteral("%");
}

// For series kept as 0 to 100, such as the battery charge: 42 becomes 0.42 and reads "42%". NaN
// survives the division and still ends as a dash.
QString percentValue(double value)
{
    return fractionPercent(value / 100);
}

QString bytes(double value)
{
    if (!std::isfinite(value))
        return Dash;
    return qs(bytesText(value, false));
}

QString rate(double value, bool bits)
{
    if (!std::isfinite(value))
        return Dash;
    // The value is in the unit formatRate expects for both settings; `bits` only changes how it is
    // written.
    return joined(formatRate(value, bits));
}

QString watts(double value)
{
    if (!std::isfinite(value))
        return Dash;
    return qs(wattsText(value));
}

} // namespace HeroFormat

HeroConfig HeroConfig::make(Metric metric, const Inputs& inputs)
{
    return make(metric, inputs, inputs.snapshot);
}

// Reads the sample from `s` alone. With the model overload `inputs.snapshot` is left at its
// default, so using it here would show an empty sample.
HeroConfig HeroConfig::make(Metric metric, const Inputs& inputs, const Snapshot& s)
{
    const HistoryFigures& figures = inputs.figures;
    HeroConfig c;
    // No case below replaces this identity. It is set because calling an empty std::function
    // throws, so whoever applies `scale` needs no check.
    c.scale = [](double v) { return v; };
    switch (metric) {
    case Metric::cpu: {
        // User and system are measured shares whose sum can pass 1: 0.7 and 0.4 give 1.1, shown as
        // 100. The note below still writes the two parts uncapped. A NaN sum stays NaN through
        // std::min and becomes a dash.
        const double busy = std::min(s.cpu.user + s.cpu.system, 1.0);
        c.caption = QStringLiteral("Now");
        c.value = wholePercent(busy);
        c.unit = QStringLiteral("%");
        c.gauge = cpuGaugeParts(s.cpu.user, s.cpu.system);
        c.gaugeNote = QStringLiteral("User ") + wholePercent(s.cpu.user) + QStringLiteral("% \u00B7 System ")
            + wholePercent(s.cpu.system) + QStringLiteral("%");
        QString up = Dash;
        // A default date means the start time is not known, and a clock set back can put `now`
        // before it. Both keep the dash instead of showing a huge or negative duration.
        if (s.cpu.bootDate > Date {} && inputs.now >= s.cpu.bootDate)
            up = qs(compactDurationText(std::chrono::duration<double>(inputs.now - s.cpu.bootDate).count()));
        c.rows = {
            { QStringLiteral("Average today"),
                figures.cpuAverageToday ? HeroFormat::fractionPercent(*figures.cpuAverageToday) : Dash },
            { QStringLiteral("Load"), qs(fixedText(s.cpu.load1, 2)) },
            { QStringLiteral("Thermal"), thermalWord(s.thermal) },
            { QStringLiteral("Up"), up },
        };
        // The keys repeat the row labels word for word, so a renamed row needs its key renamed
        // too.
        c.terms = { { QStringLiteral("Load"), Glossary::Term::load }, { QStringLiteral("Thermal"), Glossary::Term::thermal } };
        c.liveKey = LiveKey::cpu;
        c.column = HistoryStore::Column::cpu;
        c.maxValue = 1;
        c.format = HeroFormat::fractionPercent;
        break;
    }
    case Metric::memory: {
        const MemoryStats& m = s.memory;
        // Each part is converted before adding, so the sum cannot overflow an integer type. Cached
        // memory is kept out of the used figure.
        const double used = double(m.app) + double(m.wired) + double(m.compressed);
        const double total = double(m.total);
        const double cached = double(m.cached);
        // At least 1, so the gauge shares below never divide by zero when the total is not known.
        const double d = std::max(total, 1.0);
        c.caption = QStringLiteral("In use of ") + joined(formatBytes(total, false));
        const NumberAndUnit figure = formatBytes(used, false);
        c.value = qs(figure.number);
        c.unit = qs(figure.unit);
        // Every part is a share of the total. With 16 GB in all, 6 app, 2 wired, 1 compressed and
        // 4 cached, the parts are 0.375, 0.125, 0.0625 and 0.25. The first three add up to 0.5625,
        // the "56% in use" of the note, and the rest of the track is free memory.
        c.gauge = std::vector<std::pair<double, DynamicColor>> {
            { double(m.app) / d, Palette::memoryApp() },
            { double(m.wired) / d, Palette::memoryWired() },
            { double(m.compressed) / d, Palette::memoryCompressed() },
            { cached / d, Palette::tertiaryText().withOpacity(0.55) },
        };
        c.gaugeTrack = Palette::memoryFree();
        // The test on the total avoids 0 / 0, which would be NaN and read as a dash instead of 0.
        c.gaugeNote = wholePercent(total > 0 ? used / total : 0) + QStringLiteral("% in use \u00B7 ")
            + joined(formatBytes(cached, false)) + QStringLiteral(" cached");
        // The normal look is the starting point, and any pressure other than warning or critical
        // keeps it.
        QString word = QStringLiteral("Normal");
        DynamicColor color = Palette::battery();
        std::string symbol = "checkmark";
        if (m.pressure == MemoryPressure::warning) {
            word = QStringLiteral("Elevated");
            color = Palette::disk();
            symbol = "exclamationmark.triangle.fill";
        } else if (m.pressure == MemoryPressure::critical) {
            word = QStringLiteral("Critical");
            color = Palette::hot();
            symbol = "exclamationmark.triangle.fill";
        }
        // Converting a double outside the range of int64_t is undefined, hence the clamp before
        // the cast. The fraction is cut off, not rounded: 37.9 reads "37%", where wholePercent
        // would give 38.
        const QString percent = std::isfinite(m.pressurePercent)
            ? QString::number(int64_t(std::trunc(std::clamp(m.pressurePercent, -1e12, 1e12)))) + QStringLiteral("%")
            : Dash;
        c.chip = Chip { word + QStringLiteral(" \u00B7 ") + percent, color, symbol };
        c.chipTerm = Glossary::Term::pressure;
        // Used and cached are measured apart and may together exceed the total; free then reads 0
        // and not a negative size. In the 16 GB example it is 16 - 9 - 4 = 3.
        const double free = used + cached < total ? total - used - cached : 0;
        c.rows = {
            { QStringLiteral("Free"), joined(formatBytes(free, false)) },
            { QStringLiteral("Cached"), joined(formatBytes(cached, false)) },
            { QStringLiteral("Swap"), joined(formatBytes(double(m.swapUsed), false)) },
        };
        // Without a figure for the week the row is left out. A share below 0.005 reads "Never";
        // from there on the text is at least 1%, so a short tight spell is not rounded away to 0%.
        // A share of 0.126 gives 13%, and anything above 1 is held at 100%.
        if (const auto& tight = figures.memoryTightWeek) {
            QString text;
            if (!std::isfinite(*tight))
                text = Dash;
            else if (*tight < 0.005)
                text = QStringLiteral("Never");
            else
                text = QString::number(std::max<int64_t>(1, int64_t(std::llround(std::min(*tight, 1.0) * 100))))
                    + QStringLiteral("% of the time");
            c.rows.emplace_back(QStringLiteral("Tight this week"), text);
        }
        c.terms = { { QStringLiteral("Free"), Glossary::Term::free }, { QStringLiteral("Cached"), Glossary::Term::cached },
            { QStringLiteral("Swap"), Glossary::Term::swap }, { QStringLiteral("Tight this week"), Glossary::Term::pressure } };
        c.liveKey = LiveKey::memory;
        c.column = HistoryStore::Column::memUsed;
        // The memory series is in bytes, so its upper value is the installed total and not 1.
        c.maxValue = total;
        c.format = HeroFormat::bytes;
        break;
    }
    case Metric::disk: {
        // There may be no root volume. The sizes then fall back to 0, the gauge and its note are
        // left out, and the "Used" row shows a dash.
        const auto volume = s.disk.rootVolume();
        const double total = volume ? double(volume->total) : 0;
        const double available = volume ? double(volume->available) : 0;
        const double usedBytes = volume ? double(volume->usedBytes()) : 0;
        const double f = volume ? volume->usedShare() : 0;
        c.caption = QStringLiteral("Free of ") + qs(bytesText(total, true));
        const NumberAndUnit figure = formatBytes(available, true);
        c.value = qs(figure.number);
        c.unit = qs(figure.unit);
        if (volume) {
            // The test is strict: a disk exactly 95% full keeps its usual colour.
            c.gauge = std::vector<std::pair<double, DynamicColor>> { { f, f > 0.95 ? Palette::hot() : Palette::disk() } };
            c.gaugeNote = qs(fractionPercentText(f)) + QStringLiteral(" full");
        }
        // "Used" has to stay first, because the row for reserved space is inserted right after it.
        c.rows = {
            { QStringLiteral("Used"),
                volume ? qs(bytesText(usedBytes, true)) + QStringLiteral(" \u00B7 ") + wholePercent(f) + QStringLiteral("%")
                       : Dash },
            { QStringLiteral("Written today"), qs(bytesText(figures.diskWrittenToday, true)) },
        };
        // Free blocks kept for root are free, yet not free to the user: they are named where
        // the disk keeps any, between what is used and what is available.
        if (volume && volume->reservedBytes() > 0)
            c.rows.insert(c.rows.begin() + 1,
                { QStringLiteral("Reserved for root"), qs(bytesText(double(volume->reservedBytes()), true)) });
        // The legend's first text belongs to `liveKey` and `column`, the second to the secondary
        // pair. Swapping one without the others would mislabel the lines. `maxValue` stays empty,
        // as a rate has no fixed upper value.
        c.liveKey = LiveKey::diskWrite;
        c.secondaryKey = LiveKey::diskRead;
        c.column = HistoryStore::Column::diskWrite;
        c.secondaryColumn = HistoryStore::Column::diskRead;
        c.legend = std::pair { QStringLiteral("Writing"), QStringLiteral("Reading") };
        c.format = [](double v) { return HeroFormat::rate(v, false); };
        break;
    }
    case Metric::network: {
        // Copied into a local so that the format function below captures it by value; the returned
        // configuration outlives `inputs`.
        const bool bits = inputs.bits;
        c.caption = QStringLiteral("Downloading");
        const NumberAndUnit figure = formatRate(s.network.inRate, bits);
        c.value = qs(figure.number);
        c.unit = qs(figure.unit);
        c.rows = {
            { QStringLiteral("Today"), qs(bytesText(figures.networkToday, true)) },
            { QStringLiteral("Last 30 days"), qs(bytesText(figures.network30Days, true)) },
            { QStringLiteral("This session"),
                qs(bytesText(double(s.network.sessionIn) + double(s.network.sessionOut), true)) },
        };
        c.liveKey = LiveKey::netIn;
        c.secondaryKey = LiveKey::netOut;
        c.column = HistoryStore::Column::netIn;
        c.secondaryColumn = HistoryStore::Column::netOut;
        c.legend = std::pair { QStringLiteral("Downloading"), QStringLiteral("Uploading") };
        c.format = [bits](double v) { return HeroFormat::rate(v, bits); };
        break;
    }
    case Metric::gpu: {
        c.caption = s.gpu.name.empty() ? QStringLiteral("Graphics") : qs(s.gpu.name);
        c.unit = QStringLiteral("%");
        // A missing or non-finite reading gives a dash and no gauge, so it cannot be taken for an
        // idle processor. The hot colour starts at 0.9 inclusive.
        if (const auto& u = s.gpu.utilization; u && std::isfinite(*u)) {
            c.value = wholePercent(*u);
            c.gauge = std::vector<std::pair<double, DynamicColor>> { { *u, *u >= 0.9 ? Palette::hot() : Palette::gpu() } };
        } else {
            c.value = Dash;
        }
        c.rows = {
            { QStringLiteral("Average today"),
                figures.gpuAverageToday ? HeroFormat::fractionPercent(*figures.gpuAverageToday) : Dash },
            { QStringLiteral("Peak today"), figures.gpuPeakToday ? HeroFormat::fractionPercent(*figures.gpuPeakToday) : Dash },
        };
        c.liveKey = LiveKey::gpu;
        c.column = HistoryStore::Column::gpu;
        c.maxValue = 1;
        c.format = HeroFormat::fractionPercent;
        break;
    }
    case Metric::battery: {
        // A computer with a battery gets its charge, one without gets its power draw. The two
        // branches differ in unit, series, column and format, so these have to be changed
        // together.
        if (s.battery.present) {
            const BatteryOutlook outlook = BatteryOutlook::make(s, inputs.livePower, inputs.usual);
            // From 0 to 100, unlike the fractions of the other gauges. At 18 the figure reads
            // "18", the gauge is filled to 0.18 in the disk colour, and the chart's upper value is
            // 100.
            const double p = s.battery.percent;
            c.caption = batteryCaption(outlook);
            c.value = wholePercent(p / 100);
            c.unit = QStringLiteral("%");
            c.gauge = std::vector<std::pair<double, DynamicColor>> { { p / 100, chargeColor(p) } };
            if (const auto detail = outlook.detail(inputs.now))
                c.gaugeNote = qs(*detail);
            // An empty symbol name becomes an absent one, so the badge is not asked to draw a
            // nameless symbol.
            if (const auto warning = outlook.warning())
                c.chip = Chip { qs(warning->text),
                    warning->tone == BatteryOutlook::Tone::poor ? Palette::poor() : Palette::fair(),
                    warning->symbol.empty() ? std::nullopt : std::optional(warning->symbol) };
            for (const auto& [label, value] : outlook.figures())
                c.rows.emplace_back(qs(label), qs(value));
            c.liveKey = LiveKey::battery;
            c.column = HistoryStore::Column::battery;
            c.maxValue = 100;
            c.format = HeroFormat::percentValue;
        } else {
            // Nothing measured reads "—": an unmeasured computer must not claim 0.0 W.
            const PowerNow power = desktopPowerNow(s);
            c.caption = QStringLiteral("Using now");
            c.value = power.whole ? qs(fixedText(*power.whole, 1)) : Dash;
            c.unit = QStringLiteral("W");
            c.rows = { { QStringLiteral("Apps"), power.apps ? qs(wattsText(*power.apps)) : Dash } };
            c.liveKey = LiveKey::power;
            c.column = HistoryStore::Column::power;
            c.format = HeroFormat::watts;
        }
        break;
    }
    }
    return c;
}

HeroConfig HeroConfig::make(Metric metric, AppModel& model, const Preferences& preferences)
{
    // The model's sample is read where it is: a copy would take its lists of
    // apps and processes too, which the hero never shows.
    const Snapshot& snapshot = model.snapshot();
    // `snapshot` inside these inputs stays at its default on purpose; the private overload
    // receives the model's own sample as its third argument.
    Inputs inputs;
    inputs.figures = model.historyFigures();
    inputs.bits = preferences.networkUnit() == NetworkUnit::bits;
    inputs.now = currentDate();
    // The live power series and the usual use are read only in the battery branch, so other
    // metrics skip the work. The refresh comes before usual(), so that the value is read after the
    // history had its chance to update.
    if (metric == Metric::battery && snapshot.battery.present) {
        auto& history = BatteryHistory::shared();
        history.refresh();
        inputs.livePower = model.series(LiveKey::power);
        inputs.usual = history.usual();
    }
    return make(metric, inputs, snapshot);
}

} // namespace tarnel
