/*
 * Turns sampled machine figures into the texts, colors, fractions and bar values that the
 * overview's cards, tiles and menus display, without creating a widget itself. The central path
 * starts from the model's current snapshot, adds today's history and the live series, and ends in
 * one filled card per metric. Separate functions work out the memory split, the largest apps,
 * grouped insights and sensor tiles from data passed in by the caller. Nothing is kept between
 * calls apart from constant tables, so a caller asks again to get newer figures. The one function
 * that changes anything outside its result is the one that mutes an app, which writes to the
 * preferences.
 */
#include "app/AppModel.h"
#include "ui/main/OverviewContent.h"

#include "model/ConnectionQuality.h"
#include "model/Format.h"
#include "model/PowerNow.h"
#include "model/Preferences.h"
#include "sampling/BatteryOutlook.h"
#include "ui/kit/Palette.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <map>

namespace tarnel {

namespace {

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

// Takes a fraction, not a percentage: 0.42 becomes "42". A negative fraction becomes 0, but
// nothing caps the upper end, so a caller that may exceed 1 has to limit it first, as the CPU card
// does.
QString percentNumber(double fraction)
{
    return qt(fixedText(std::max(fraction, 0.0) * 100, 0));
}

QString percentOf(double fraction)
{
    return percentNumber(fraction) + QStringLiteral("%");
}

QString numberAndUnit(const NumberAndUnit& figure)
{
    return qt(figure.number + " " + figure.unit);
}

// Keeps the order of the points, since the bars are drawn from position alone.
std::vector<double> values(const std::vector<SeriesPoint>& series)
{
    std::vector<double> out;
    out.reserve(series.size());
    for (const SeriesPoint& point : series)
        out.push_back(point.value);
    return out;
}

// Stands in for a figure that is not known, so that a missing reading does not look like a real
// zero.
const QString Dash = QStringLiteral("\u2014");

// Every word with its first letter upper case and the rest lower case.
QString capitalizedWords(const std::string& text)
{
    // Lowering everything first makes the result independent of how the source is written: "TIME
    // LEFT" and "time left" both give "Time Left".
    QString out = qt(text).toLower();
    bool start = true;
    for (QChar& c : out) {
        if (start && c.isLetter())
            c = c.toUpper();
        // Only white space opens a new word. A word that starts with a digit or sign keeps its
        // letters lower case, because the flag is already cleared when the first letter arrives.
        start = c.isSpace();
    }
    return out;
}

// The battery's outlook from what the sample says.
BatteryOutlook outlookOf(const BatteryStats& battery)
{
    BatteryOutlook outlook;
    outlook.battery = battery;
    // The order of the tests decides: charging wins whatever the power source says, then running
    // without AC, and only a battery on AC that isn't charging is split into charged or not
    // charging. A level of 99.5 or more counts as charged even if the battery does not report
    // itself full. The phases held, paused and draining are not produced here.
    if (battery.isCharging)
        outlook.phase = BatteryPhase::charging;
    else if (!battery.onAC)
        outlook.phase = BatteryPhase::onBattery;
    else if (battery.fullyCharged || battery.percent >= 99.5)
        outlook.phase = BatteryPhase::charged;
    else
        outlook.phase = BatteryPhase::notCharging;
    outlook.power = battery.powerDraw;
    if (battery.minutesRemaining) {
        // The sample has a single minutes figure whose meaning depends on the direction: time
        // until full while charging, time left while on battery. In the other phases it has no
        // meaning and is dropped.
        const auto minutes = BatteryOutlook::validMinutes(static_cast<double>(*battery.minutesRemaining));
        if (outlook.phase == BatteryPhase::charging)
            outlook.untilFull = minutes;
        else if (outlook.phase == BatteryPhase::onBattery)
            outlook.systemEstimate = minutes;
    }
    return outlook;
}

QString batteryCaption(const BatteryOutlook& outlook)
{
    // There is no default branch, so a compiler that checks switches over enums can point out a
    // phase added later. The empty text after the switch only serves a value outside the listed
    // ones.
    switch (outlook.phase) {
    case BatteryPhase::onBattery:
        return QStringLiteral("On battery");
    case BatteryPhase::charging:
        return QStringLiteral("Charging");
    case BatteryPhase::charged:
        // Reaching the charged phase by level alone reads "Charged"; "Fully charged" needs the
        // battery's own flag.
        return outlook.battery.fullyCharged ? QStringLiteral("Fully charged") : QStringLiteral("Charged");
    case BatteryPhase::held:
        return QStringLiteral("Charging on hold");
    case BatteryPhase::paused:
        return QStringLiteral("Charging paused");
    case BatteryPhase::draining:
    case BatteryPhase::notCharging:
        return QStringLiteral("Not charging");
    }
    return {};
}

} // namespace

QString metricName(Metric metric)
{
    switch (metric) {
    case Metric::cpu: return QStringLiteral("CPU");
    case Metric::memory: return QStringLiteral("Memory");
    case Metric::disk: return QStringLiteral("Disk");
    case Metric::network: return QStringLiteral("Network");
    case Metric::gpu: return QStringLiteral("GPU");
    case Metric::battery: return QStringLiteral("Battery");
    }
    return {};
}

std::string metricSymbol(Metric metric)
{
    switch (metric) {
    case Metric::cpu: return "cpu";
    case Metric::memory: return "memorychip";
    case Metric::disk: return "internaldrive";
    case Metric::network: return "network";
    case Metric::gpu: return "cube";
    case Metric::battery: return "battery.75percent";
    }
    return {};
}


namespace overview {

// Adds the points pairwise by position, without looking at when they were taken, so both series
// have to start at the same moment. The surplus of the longer one is cut off its end: {1, 2, 3}
// and {4, 5} give {5, 7}.
std::vector<double> summedSeries(const std::vector<SeriesPoint>& a, const std::vector<SeriesPoint>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = a[i].value + b[i].value;
    return out;
}

std::optional<QString> wholeRpm(double rpm)
{
    // Beyond 2^63 (or not a number at all) a conversion to a whole number is undefined.
    if (!std::isfinite(rpm) || rpm >= 9.2e18 || rpm <= -9.2e18)
        return std::nullopt;
    // Cuts off the decimals rather than rounding, so 1234.9 becomes 1234, written with the digit
    // grouping of the default locale.
    return QLocale().toString(static_cast<qlonglong>(std::trunc(rpm)));
}

// Anything below 1, negative readings included, counts as a stopped fan. A reading that is not a
// number, or too large for a whole number, gives the dash instead of a made-up speed.
QString fanSpeedText(const FanInfo& fan)
{
    if (std::isnan(fan.rpm))
        return Dash;
    if (fan.rpm < 1)
        return QStringLiteral("Off");
    const auto whole = wholeRpm(fan.rpm);
    return whole ? *whole + QStringLiteral(" rpm") : Dash;
}

// The limits are in Celsius, so callers pass the raw reading even when the text beside it is in
// another unit. Both limits belong to the upper band: 70 already gets the middle color and 88 the
// hot one.
const DynamicColor& temperatureColor(double celsius)
{
    if (celsius >= 88)
        return Palette::hot();
    if (celsius >= 70)
        return Palette::disk();
    return Palette::battery();
}

// Fills a card from three sources: the snapshot for the present, the history for today's totals
// and averages, and the live series for the bars. Whatever a branch does not set keeps its
// default, which is how a card goes without a gauge, badge or title of its own. The statistics are
// listed as label, text, an optional color, the fraction for a small bar and that bar's color.
MetricCardContent metricCard(Metric metric, AppModel& model, const Preferences& preferences, bool interactive)
{
    const Snapshot& snapshot = model.snapshot();
    const HistoryFigures& history = model.historyFigures();
    MetricCardContent card;
    card.metric = metric;
    card.interactive = interactive;
    switch (metric) {
    case Metric::cpu: {
        const double u = snapshot.cpu.user;
        const double s = snapshot.cpu.system;
        card.caption = QStringLiteral("Now");
        // User and system time are sampled as separate shares, and their sum may come out slightly
        // above 1. The cap keeps the big figure at 100 at most, while the gauge below gets both
        // parts unchanged.
        card.value = percentNumber(std::min(u + s, 1.0));
        card.unit = QStringLiteral("%");
        // From 90 percent total load both gauge parts change color together, because the system
        // part is a half-transparent copy of the same color. The statistic columns keep the normal
        // CPU color.
        const DynamicColor c = u + s >= 0.9 ? Palette::hot() : Palette::cpu();
        card.gauge = std::vector<std::pair<double, DynamicColor>> { { u, c }, { s, c.withOpacity(0.5) } };
        card.bars = values(model.series(LiveKey::cpu));
        card.maxValue = 1;
        const auto& average = history.cpuAverageToday;
        card.stats = {
            { QStringLiteral("User"), percentOf(u), {}, u, Palette::cpu() },
            { QStringLiteral("System"), percentOf(s), {}, s, Palette::cpu().withOpacity(0.5) },
            { QStringLiteral("Average Today"), average ? percentOf(*average) : Dash, {}, average, Palette::cpu() },
        };
        break;
    }
    case Metric::memory: {
        const MemoryStats& memory = snapshot.memory;
        // A total of zero is replaced by 1 only for the divisions and the bar scale, which would
        // otherwise divide by zero. The caption still formats the real total.
        const double total = memory.total ? static_cast<double>(memory.total) : 1.0;
        // Cached memory is left out of the figure in use. Each count is converted before adding,
        // so the sum cannot wrap around as 64-bit integers could.
        const double used = static_cast<double>(memory.app) + static_cast<double>(memory.wired)
            + static_cast<double>(memory.compressed);
        const auto totalText = formatBytes(static_cast<double>(memory.total), false);
        const auto usedText = formatBytes(used, false);
        card.caption = QStringLiteral("In Use of ") + numberAndUnit(totalText);
        card.value = qt(usedText.number);
        card.unit = qt(usedText.unit);
        switch (memory.pressure) {
        case MemoryPressure::normal:
            card.badge = MetricCardContent::Badge { QStringLiteral("Normal"), Palette::battery(), "checkmark" };
            break;
        case MemoryPressure::warning:
            card.badge = MetricCardContent::Badge { QStringLiteral("Elevated"), Palette::disk(),
                "exclamationmark.triangle.fill" };
            break;
        case MemoryPressure::critical:
            card.badge = MetricCardContent::Badge { QStringLiteral("Critical"), Palette::hot(),
                "exclamationmark.triangle.fill" };
            break;
        }
        const double app = static_cast<double>(memory.app) / total;
        const double wired = static_cast<double>(memory.wired) / total;
        const double compressed = static_cast<double>(memory.compressed) / total;
        card.gauge = std::vector<std::pair<double, DynamicColor>> { { app, Palette::memoryApp() },
            { wired, Palette::memoryWired() }, { compressed, Palette::memoryCompressed() } };
        card.bars = values(model.series(LiveKey::memory));
        // The bars are scaled against the whole memory in bytes, not against a fraction as on the
        // CPU and GPU cards, so the live series has to be in bytes too.
        card.maxValue = total;
        auto bytes = [](uint64_t value) { return numberAndUnit(formatBytes(static_cast<double>(value), false)); };
        card.stats = {
            { QStringLiteral("App"), bytes(memory.app), Palette::memoryApp(), app, {} },
            { QStringLiteral("Wired"), bytes(memory.wired), Palette::memoryWired(), wired, {} },
            { QStringLiteral("Compressed"), bytes(memory.compressed), Palette::memoryCompressed(), compressed, {} },
        };
        break;
    }
    case Metric::gpu: {
        const GPUStats& gpu = snapshot.gpu;
        // The utilization may be missing. The figure is then a dash and the gauge is left out,
        // since an empty gauge would look like an idle GPU.
        const auto g = gpu.utilization;
        card.caption = gpu.name.empty() ? QStringLiteral("Graphics") : qt(gpu.name);
        card.value = g ? percentNumber(*g) : Dash;
        card.unit = QStringLiteral("%");
        if (g)
            card.gauge = std::vector<std::pair<double, DynamicColor>> {
                { *g, *g >= 0.9 ? Palette::hot() : Palette::gpu() } };
        card.bars = values(model.series(LiveKey::gpu));
        card.maxValue = 1;
        // GPU memory is measured against the machine's whole memory: 4 GB in use of 16 GB gives a
        // bar of 0.25. The fallback of 1 again avoids a division by zero.
        const double total = snapshot.memory.total ? static_cast<double>(snapshot.memory.total) : 1.0;
        std::optional<double> memoryShare;
        if (gpu.memoryInUse)
            memoryShare = static_cast<double>(*gpu.memoryInUse) / total;
        card.stats = {
            { QStringLiteral("Memory"),
                gpu.memoryInUse ? numberAndUnit(formatBytes(static_cast<double>(*gpu.memoryInUse), false)) : Dash, {},
                memoryShare, Palette::gpu() },
            { QStringLiteral("Average"), history.gpuAverageToday ? percentOf(*history.gpuAverageToday) : Dash, {},
                history.gpuAverageToday, Palette::gpu() },
            { QStringLiteral("Peak"), history.gpuPeakToday ? percentOf(*history.gpuPeakToday) : Dash, {},
                history.gpuPeakToday, Palette::gpu() },
        };
        break;
    }
    case Metric::disk: {
        // Without a root volume the sizes fall back to zero and the card gets neither gauge nor
        // note, because a share of nothing cannot be worked out.
        const auto volume = snapshot.disk.rootVolume();
        const double total = volume ? static_cast<double>(volume->total) : 0;
        const double available = volume ? static_cast<double>(volume->available) : 0;
        const auto availableText = formatBytes(available, true);
        card.caption = QStringLiteral("Free of ") + qt(bytesText(total, true));
        card.value = qt(availableText.number);
        card.unit = qt(availableText.unit);
        if (volume) {
            const double f = volume->usedShare();
            card.gauge = std::vector<std::pair<double, DynamicColor>> { { f, f > 0.95 ? Palette::hot() : Palette::disk() } };
            card.gaugeNote = qt(fractionPercentText(f)) + QStringLiteral(" full");
        }
        // Reading and writing are merged into one row of bars. No maximum is set for them, as a
        // transfer rate has no natural upper end; the network and power cards leave it out for the
        // same reason.
        card.bars = summedSeries(model.series(LiveKey::diskRead), model.series(LiveKey::diskWrite));
        card.stats = {
            { QStringLiteral("Reading"), numberAndUnit(formatRate(snapshot.disk.readRate, false)), {}, {}, {} },
            { QStringLiteral("Writing"), numberAndUnit(formatRate(snapshot.disk.writeRate, false)), {}, {}, {} },
            { QStringLiteral("Written Today"), qt(bytesText(history.diskWrittenToday, true)), {}, {}, {} },
        };
        break;
    }
    case Metric::network: {
        // The user's choice of bits or bytes applies to the two rates only. The totals for today
        // and the last seven days are amounts of data and go through the byte formatter
        // regardless.
        const bool bits = preferences.networkUnit() == NetworkUnit::bits;
        const auto in = formatRate(snapshot.network.inRate, bits);
        card.caption = QStringLiteral("Downloading");
        card.value = qt(in.number);
        card.unit = qt(in.unit);
        card.bars = values(model.series(LiveKey::netIn));
        card.stats = {
            { QStringLiteral("Uploading"), numberAndUnit(formatRate(snapshot.network.outRate, bits)), {}, {}, {} },
            { QStringLiteral("Today"), qt(bytesText(history.networkToday, true)), {}, {}, {} },
        };
        // The third column shows the ping when a latency was measured and otherwise the total of
        // the last seven days, so the card has three columns either way.
        std::optional<double> latency;
        if (snapshot.quality && snapshot.quality->internet)
            latency = snapshot.quality->internet->latency;
        if (latency) {
            const double ms = *latency;
            const DynamicColor& color = ms <= 60 ? Palette::good() : ms <= 120 ? Palette::fair() : Palette::poor();
            // The bar is full at 150 ms and capped there: 75 ms fills half of it in the middle
            // color, while 300 ms still gives 1 in the worst color.
            card.stats.push_back({ QStringLiteral("Ping"), qt(latencyText(ms)), {}, std::min(ms / 150, 1.0), color });
        } else {
            card.stats.push_back({ QStringLiteral("Last 7 Days"), qt(bytesText(history.network7Days, true)), {}, {}, {} });
        }
        break;
    }
    case Metric::battery: {
        const BatteryStats& battery = snapshot.battery;
        if (battery.present) {
            const BatteryOutlook outlook = outlookOf(battery);
            // The battery level runs from 0 to 100, unlike the CPU and GPU shares. That is why it
            // is divided by 100 for the text and gauge, and why the bars get 100 as their maximum.
            const double p = battery.percent;
            card.caption = batteryCaption(outlook);
            card.value = percentNumber(p / 100);
            card.unit = QStringLiteral("%");
            const DynamicColor& color = p <= 10 ? Palette::hot() : p <= 20 ? Palette::disk() : Palette::battery();
            card.gauge = std::vector<std::pair<double, DynamicColor>> { { p / 100, color } };
            card.bars = values(model.series(LiveKey::battery));
            card.maxValue = 100;
            // The outlook decides which figures suit the current phase, and the first two become
            // columns. Missing ones are replaced by "Remaining" with a dash and by the power draw,
            // so together with the health the card keeps three columns.
            const auto rows = outlook.figures();
            card.stats.push_back(rows.empty() ? CardStat { QStringLiteral("Remaining"), Dash, {}, {}, {} }
                                              : CardStat { capitalizedWords(rows[0].first), qt(rows[0].second), {}, {}, {} });
            if (rows.size() >= 2)
                card.stats.push_back({ capitalizedWords(rows[1].first), qt(rows[1].second), {}, {}, {} });
            else
                card.stats.push_back({ QStringLiteral("Power Draw"),
                    battery.powerDraw ? qt(wattsText(*battery.powerDraw)) : Dash, {}, {}, {} });
            std::optional<double> health;
            // Health is sampled as a percentage, so 92 becomes 0.92 before it serves as both text
            // and bar.
            if (battery.health)
                health = *battery.health / 100;
            card.stats.push_back({ QStringLiteral("Health"), health ? percentOf(*health) : Dash, {}, health,
                Palette::battery() });
        } else {
            // Without the machine's own figure or any app's, there is nothing to add up: the
            // card says so rather than claim 0 W.
            const PowerNow power = desktopPowerNow(snapshot);
            const std::optional<double>& w = power.whole;
            // On a machine without a battery this place in the grid shows power instead, so the
            // title replaces the metric's usual name.
            card.title = QStringLiteral("Power");
            card.caption = QStringLiteral("Using Now");
            card.value = w ? qt(fixedText(*w, 1)) : Dash;
            card.unit = QStringLiteral("W");
            card.bars = values(model.series(LiveKey::power));
            const auto& t = snapshot.sensors.cpuTemperature;
            CardStat cpu { QStringLiteral("CPU"), Dash, {}, {}, {} };
            if (t) {
                cpu.value = qt(temperatureText(preferences.temperatureUnit(), false, *t));
                // Maps 20 to 105 degrees Celsius onto an empty to full bar: 62.5 gives 0.5. The
                // result is not limited here, so a reading below 20 comes out negative.
                cpu.fraction = (*t - 20) / 85;
                cpu.barColor = temperatureColor(*t);
            }
            CardStat fans { QStringLiteral("Fans"), Dash, {}, {}, Palette::cpu() };
            if (!snapshot.sensors.fans.empty()) {
                // There is room for one fan only, so the first in the list stands for all of them;
                // the sensor tiles list each fan.
                const FanInfo& fan = snapshot.sensors.fans.front();
                fans.value = fanSpeedText(fan);
                // A fan without a known maximum would mean dividing by zero, and an infinite or
                // invalid speed gives no usable share, so the column then has text but no bar.
                if (fan.maxRPM > 0 && std::isfinite(fan.rpm))
                    fans.fraction = fan.rpm / fan.maxRPM;
            }
            card.stats = { cpu, fans, { QStringLiteral("Apps"), power.apps ? qt(wattsText(*power.apps)) : Dash, {}, {}, {} } };
        }
        break;
    }
    }
    return card;
}

std::vector<MemoryPart> memoryParts(const MemoryStats& m)
{
    // Summed in 128 bits' worth of care: four counts near the top of 64 bits must not wrap.
    const long double inUse = static_cast<long double>(m.app) + m.wired + m.compressed + m.cached;
    // The floating-point sum only decides whether anything is left; the free amount itself comes
    // from exact integers. Counts of 6, 3, 2 and 4 out of 16 leave 1 free. If the parts reach or
    // exceed the total, free is 0, where an unsigned subtraction could wrap to a huge number.
    const uint64_t free = inUse < static_cast<long double>(m.total)
        ? m.total - (m.app + m.wired + m.compressed + m.cached)
        : 0;
    return {
        { QStringLiteral("App"), m.app, Palette::memoryApp() },
        { QStringLiteral("Wired"), m.wired, Palette::memoryWired() },
        { QStringLiteral("Compressed"), m.compressed, Palette::memoryCompressed() },
        { QStringLiteral("Cached"), m.cached, Palette::memoryCached() },
        { QStringLiteral("Free"), free, Palette::memoryFree() },
    };
}

// Leaves out cached memory, in line with the figure on the memory card. An unknown total gives 0,
// and a result above 1 is possible if the counts exceed the total.
double usedFraction(const MemoryStats& m)
{
    if (m.total == 0)
        return 0;
    const double used = static_cast<double>(m.app) + static_cast<double>(m.wired) + static_cast<double>(m.compressed);
    return std::max(used / static_cast<double>(m.total), 0.0);
}

// The unit depends on the metric: bytes for memory, a rate in both directions together for disk
// and network, power for the battery metric. Figures can therefore be compared or added only
// within one metric.
double appFigure(const AppUsage& app, Metric metric)
{
    switch (metric) {
    case Metric::cpu: return app.cpu;
    case Metric::memory: return static_cast<double>(app.memory);
    case Metric::disk: return app.diskRead + app.diskWrite;
    case Metric::network: return app.netIn + app.netOut;
    case Metric::gpu: return app.gpu;
    case Metric::battery: return app.power;
    }
    return 0;
}

// Collects a figure per app, adds them all up, then picks out the four largest and lumps the rest
// together. The result points into the list passed in instead of copying the apps, so that list
// must outlive it and must not be changed meanwhile.
AppShare appShare(const std::vector<AppUsage>& apps, Metric metric, const Snapshot& snapshot)
{
    AppShare share;
    std::vector<std::pair<double, const AppUsage*>> sorted;
    sorted.reserve(apps.size());
    for (const AppUsage& app : apps) {
        // The system's own entry counts only for memory. For the other metrics it is missing from
        // the total and the app count as well, not just from the top rows.
        if (metric != Metric::memory && app.identity.kind == AppIdentity::Kind::system)
            continue;
        sorted.emplace_back(appFigure(app, metric), &app);
    }
    share.appCount = sorted.size();
    for (const auto& [figure, app] : sorted)
        share.total += figure;
    // Four is also the number of shades below, so showing more apps needs more shades or the index
    // runs past the table.
    const std::size_t top = std::min<std::size_t>(sorted.size(), 4);
    // Only the leading places need to be in order, which is cheaper than sorting the whole list.
    // Apps with equal figures may appear in either order.
    std::partial_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(top), sorted.end(),
        [](const auto& a, const auto& b) { return a.first > b.first; });
    double topSum = 0;
    static constexpr double Shades[] = { 1.0, 0.75, 0.55, 0.38 };
    const DynamicColor& tint = metric == Metric::memory ? Palette::memory() : Palette::battery();
    for (std::size_t i = 0; i < top; ++i) {
        share.top.push_back(sorted[i].second);
        topSum += sorted[i].first;
        share.segments.push_back({ sorted[i].second->identity.id, sorted[i].first, tint.withOpacity(Shades[i]) });
    }
    // For figures 10, 8, 5, 3, 2 and 1 the total is 29, the top four make 26 and 3 remain. The
    // floor of 0 catches a tiny negative rest from floating-point rounding.
    share.other = std::max(share.total - topSum, 0.0);
    // Added even when nothing remains, so there is one segment more than there are top apps.
    share.segments.push_back({ "other", share.other, Palette::memoryFree() });
    if (metric == Metric::battery) {
        // The sensor's figure for the whole machine is preferred, with the battery's power draw as
        // a substitute. It is passed on only if it exceeds the apps' sum: 12 W against 9 W is
        // reported, 12 W against 13 W is not, since a whole smaller than its parts would make no
        // sense.
        std::optional<double> whole = snapshot.sensors.systemPower;
        if (!whole)
            whole = snapshot.battery.powerDraw;
        if (whole && share.total < *whole)
            share.wholeMachine = whole;
    }
    return share;
}

// Everything but memory is written in watts, so this suits shares by memory or by battery use and
// not the other metrics.
QString shareFigureText(Metric metric, double figure)
{
    return metric == Metric::memory ? qt(bytesText(figure, false)) : qt(wattsText(figure));
}

// Merges insights about the same app and of the same kind. Each group is represented by the first
// one met and keeps that one's place, so the order of the input matters. For A cpu, B leak, A cpu
// the result is A cpu with a count of 2, then B leak with 1.
std::vector<InsightGroup> insightGroups(const std::vector<Insight>& insights)
{
    std::vector<InsightGroup> groups;
    std::map<std::pair<std::string, Insight::Kind>, std::size_t> index;
    for (const Insight& insight : insights) {
        // The size before the insertion is the position the new group is about to take. If the key
        // already exists, nothing is inserted and the stored position leads to the group to count
        // up.
        auto [it, fresh] = index.try_emplace({ insight.appID, insight.kind }, groups.size());
        if (fresh)
            groups.push_back({ insight, 1 });
        else
            ++groups[it->second].count;
    }
    return groups;
}

// Several kinds share a pane: a stuck or idle app is shown with the CPU figures, a full disk with
// the disk. Kinds not listed lead to the overview.
Pane insightPane(Insight::Kind kind)
{
    switch (kind) {
    case Insight::Kind::cpu:
    case Insight::Kind::stuck:
    case Insight::Kind::idle:
        return Pane::cpu;
    case Insight::Kind::memory: return Pane::memory;
    case Insight::Kind::disk:
    case Insight::Kind::diskFull:
        return Pane::disk;
    case Insight::Kind::network: return Pane::network;
    case Insight::Kind::leak: return Pane::projects;
    }
    return Pane::overview;
}

std::optional<std::string> insightSymbol(const Insight& insight)
{
    static const std::map<std::string, std::string> Symbols {
        { "job:indexer", "magnifyingglass" },
        { "job:thumbnails", "photo.on.rectangle" },
        { "job:backup", "clock.arrow.circlepath" },
        { "job:sync", "icloud" },
        { "job:update", "arrow.down.circle" },
        { "job:display", "display" },
        { "job:heat", "thermometer.high" },
        { "system", "internaldrive" },
    };
    // The table goes first because its entries stand for system work rather than apps and need
    // their specific symbol even without a bundle path. Only then does a missing path lead to the
    // general symbol; no result means that no symbol applies to this app.
    if (const auto it = Symbols.find(insight.appID); it != Symbols.end())
        return it->second;
    if (!insight.bundlePath)
        return "apple.logo";
    return std::nullopt;
}

QString insightTimeText(const Insight& insight, int repeats, Date now)
{
    // The age is in seconds. A date slightly in the future gives a negative age and so also reads
    // "Just now". A single occurrence adds no count.
    const double age = std::chrono::duration<double>(now - insight.date).count();
    QString text = age < 60 ? QStringLiteral("Just now") : qt(durationText(age)) + QStringLiteral(" ago");
    if (repeats == 2)
        text += QStringLiteral(" \u00B7 twice");
    else if (repeats >= 3)
        text += QStringLiteral(" \u00B7 %1 times").arg(repeats);
    return text;
}

std::vector<InsightMenuItem> insightMenu(const Insight& insight, const Snapshot& snapshot)
{
    using A = InsightMenuItem::Action;
    const auto title = paneTitle(insightPane(insight.kind));
    std::vector<InsightMenuItem> items;
    // The title's length is passed along explicitly, so the conversion does not rely on a
    // terminating null.
    items.push_back({ A::show, QStringLiteral("Show in ") + QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())) });
    // Quitting is offered only if the app is in the current snapshot, as an insight can outlast
    // the app it is about. The system entry is never offered.
    for (const AppUsage& app : snapshot.apps)
        if (app.identity.id == insight.appID && app.identity.kind != AppIdentity::Kind::system) {
            items.push_back({ A::quit, QStringLiteral("Quit ") + qt(app.identity.name) + QStringLiteral("\u2026") });
            break;
        }
    // Background jobs and apps get different wording for the same mute action. An insight about
    // the system itself gets neither, so it can be dismissed but not muted.
    if (insight.appID.starts_with("job:"))
        items.push_back({ A::mute, QStringLiteral("Don't Mention ") + qt(insight.appName) + QStringLiteral(" Again") });
    else if (insight.appID != "system")
        items.push_back({ A::mute, QStringLiteral("Don't Alert About ") + qt(insight.appName) });
    items.push_back({ A::divider, {} });
    items.push_back({ A::dismiss, QStringLiteral("Dismiss") });
    return items;
}

// Changes a copy of the list and stores it back whole. An app that is already muted returns early,
// which avoids both a duplicate entry and a needless write to the preferences.
void muteApp(Preferences& preferences, const std::string& appID)
{
    std::vector<std::string> muted = preferences.mutedApps();
    if (std::find(muted.begin(), muted.end(), appID) != muted.end())
        return;
    muted.push_back(appID);
    preferences.setMutedApps(std::move(muted));
}

std::vector<SensorTileContent> sensorTiles(const Snapshot& snapshot, TemperatureUnit unit)
{
    std::vector<SensorTileContent> tiles;
    // Text, bar and color all derive from the same Celsius reading, and only the text follows the
    // chosen unit. The bar uses the 20 to 105 degree range of the power card.
    auto temperature = [&](std::string symbol, const DynamicColor& color, double t, QString label) {
        tiles.push_back({ std::move(symbol), color, qt(temperatureText(unit, false, t)), std::move(label),
            (t - 20) / 85, temperatureColor(t) });
    };
    const SensorStats& sensors = snapshot.sensors;
    if (sensors.cpuTemperature)
        temperature("cpu", Palette::thermal(), *sensors.cpuTemperature, QStringLiteral("CPU"));
    if (sensors.gpuTemperature)
        temperature("cube", Palette::gpu(), *sensors.gpuTemperature, QStringLiteral("GPU"));
    for (const FanInfo& fan : sensors.fans) {
        const bool running = fan.rpm >= 1;
        QString value = QStringLiteral("Off");
        if (running)
            value = wholeRpm(fan.rpm).value_or(Dash);
        // A lone fan needs no number; with several, index 0 is shown as "Fan 1". A running fan has
        // its unit in the label, because the value holds just the number.
        QString label = sensors.fans.size() < 2 ? QStringLiteral("Fan") : QStringLiteral("Fan %1").arg(fan.index + 1);
        if (running)
            label += QStringLiteral(" \u00B7 rpm");
        const double fraction = fan.maxRPM > 0 && std::isfinite(fan.rpm) ? fan.rpm / fan.maxRPM : 0;
        tiles.push_back({ "fanblades", Palette::cpu(), value, label, fraction, std::nullopt });
    }
    if (snapshot.battery.present && snapshot.battery.temperature)
        temperature("battery.75percent", Palette::battery(), *snapshot.battery.temperature, QStringLiteral("Battery"));
    return tiles;
}

std::optional<std::pair<QString, DynamicColor>> thermalChip(std::optional<ThermalState> state)
{
    if (!state)
        return std::nullopt;
    switch (*state) {
    case ThermalState::fair: return std::pair { QStringLiteral("Warm"), Palette::disk() };
    case ThermalState::serious: return std::pair { QStringLiteral("Hot, slowing down"), Palette::hot() };
    case ThermalState::critical: return std::pair { QStringLiteral("Very hot, slowing down"), Palette::hot() };
    // Leaves the switch for the shared "Normal" result below, which also covers a state not listed
    // here. Having no state at all is different and gives no chip.
    case ThermalState::nominal: break;
    }
    return std::pair { QStringLiteral("Normal"), Palette::battery() };
}

std::pair<std::vector<double>, double> temperatureSparkline(const std::vector<SeriesPoint>& series)
{
    // Keeps the newest 120 points, relying on the series running from old to new: of 300 points,
    // those from index 180 on remain.
    const std::size_t start = series.size() > 120 ? series.size() - 120 : 0;
    std::vector<double> shown;
    shown.reserve(series.size() - start);
    for (std::size_t i = start; i < series.size(); ++i)
        shown.push_back(series[i].value);
    double top = 100;
    if (!shown.empty())
        top = std::max(*std::max_element(shown.begin(), shown.end()) * 1.05, 100.0);
    return { std::move(shown), top };
}

// A GPU or battery temperature alone is not enough, even though each gets a tile of its own; a fan
// without any temperature is.
bool reportsTemperatures(const SensorStats& sensors)
{
    return sensors.cpuTemperature || !sensors.fans.empty();
}

} // namespace overview

} // namespace tarnel
