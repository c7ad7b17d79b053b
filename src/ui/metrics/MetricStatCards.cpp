/*
 * Turns a snapshot into the contents of a metric's statistic cards: texts, and functions that
 * build the footer widgets. metricStatCards() picks the branch for the metric, and the small
 * helpers above it format the figures and wrap gauges. No footer is created here while the list is
 * made; each function carries copies of its values, so it can run after the snapshot has changed.
 * A missing or non-finite reading becomes a dash, and a temperature card then has no footer.
 */
#include "ui/metrics/MetricStatCards.h"

#include "model/Format.h"
#include "ui/kit/Chip.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/FlowLayout.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/MetricStyle.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TemperatureGauge.h"
#include "ui/main/OverviewContent.h"
#include "ui/metrics/ConnectionGlyphs.h"
#include "ui/metrics/ToneLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

const QString Dash = QStringLiteral("\u2014");

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// 0.42 gives 42%, and a negative share gives 0%. There is no upper limit, so 1.2 gives 120%. The
// finite test comes first because std::max would let a NaN through.
QString percentOf(double fraction)
{
    if (!std::isfinite(fraction))
        return Dash;
    return qs(fixedText(std::max(fraction, 0.0) * 100, 0)) + QStringLiteral("%");
}

QString memoryText(double bytes)
{
    const NumberAndUnit t = formatBytes(bytes, false);
    return qs(t.number + " " + t.unit);
}

// Disk rates pass false for bits; the network rate follows the caller's choice of unit.
QString rateText(double rate, bool bits)
{
    if (!std::isfinite(rate))
        return Dash;
    const NumberAndUnit t = formatRate(rate, bits);
    return qs(t.number + " " + t.unit);
}

// Returns a maker rather than a widget: each call creates a fresh gauge, which belongs to whoever
// calls it.
std::function<QWidget*()> gauge(std::vector<std::pair<double, DynamicColor>> parts, DynamicColor track, double height)
{
    return [parts = std::move(parts), track, height] { return new FillGauge(parts, track, height); };
}

// Without a finite reading the result is an empty function, which stands for no footer.
std::function<QWidget*()> temperatureGauge(std::optional<double> celsius)
{
    if (!celsius || !std::isfinite(*celsius))
        return {};
    return [c = *celsius] { return new TemperatureGauge(c, 4); };
}

QString temperatureValue(std::optional<double> celsius, TemperatureUnit unit)
{
    return celsius && std::isfinite(*celsius) ? qs(temperatureText(unit, false, *celsius)) : Dash;
}

// Lists at most the first three volumes, while the card's figure counts them all: with five
// volumes the card says 5 above three rows. An empty list gives an empty widget.
QWidget* volumeList(const std::vector<VolumeInfo>& volumes)
{
    auto list = new QWidget;
    auto layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    for (std::size_t i = 0; i < volumes.size() && i < 3; ++i) {
        const VolumeInfo& volume = volumes[i];
        const double share = volume.usedShare();
        auto entry = new QVBoxLayout;
        entry->setSpacing(2);
        auto line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(new ToneLabel(qs(volume.name), 10.5), 1);
        auto percent = new ToneLabel(qs(fractionPercentText(share)), 10.5, QFont::Normal, Palette::secondaryText());
        percent->setMonospacedDigits(true);
        percent->setAlignment(Qt::AlignRight);
        line->addWidget(percent);
        entry->addLayout(line);
        // The limit itself is not hot: a share of 0.95 keeps the disk color and 0.96 changes it.
        const DynamicColor& color = share > 0.95 ? Palette::hot() : Palette::disk();
        entry->addWidget(new FillGauge(std::vector<std::pair<double, DynamicColor>> { { share, color } },
            color.withOpacity(0.15), 3.5));
        layout->addLayout(entry);
    }
    return list;
}

} // namespace


// Builds a new footer from the given loads; the key set on it holds only the core counts, so it
// stays the same while the loads change.
QWidget* coresFooter(const CPUStats& cpu, const DynamicColor& color)
{
    auto footer = new QWidget;
    // A card showing a footer of the same key keeps it and takes only the strip's loads.
    footer->setProperty(StatCard::FooterKey, QStringLiteral("cores %1 %2").arg(cpu.performanceCores).arg(cpu.efficiencyCores));
    auto layout = new QVBoxLayout(footer);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // With 8 and 4 cores both chips appear; with 8 and 0 there is no split to show and only the
    // strip remains.
    if (cpu.performanceCores >= 1 && cpu.efficiencyCores >= 1) {
        // A narrow card puts the second chip under the first rather than cut either.
        auto chips = new QWidget;
        FlowLayout::Options options;
        options.spacing = 4;
        options.lineSpacing = 4;
        auto flow = new FlowLayout(chips, options);
        flow->addWidget(new Chip(QString::number(cpu.performanceCores) + QStringLiteral(" Performance"), color));
        flow->addWidget(new Chip(QString::number(cpu.efficiencyCores) + QStringLiteral(" Efficiency"), color));
        layout->addWidget(chips);
    }
    // Left alignment keeps the strip at its own width instead of stretching it over the card.
    layout->addWidget(new CoreStrip(cpu.perCore, color), 0, Qt::AlignLeft);
    return footer;
}

// The fields of each card are given by position: symbol, tint, title, value, note, glossary term,
// footer maker. Every metric yields three cards, except a present battery, which yields none; the
// page compares this count to decide between updating its cards and rebuilding them, so a branch
// whose count varied would cause rebuilds.
std::vector<StatCardContent> metricStatCards(Metric metric, const Snapshot& s, const HistoryFigures& figures, bool bits,
    TemperatureUnit unit)
{
    const DynamicColor& tint = metricColor(metric);
    std::vector<StatCardContent> cards;
    switch (metric) {
    case Metric::cpu: {
        const DynamicColor half = Palette::cpu().withOpacity(0.5);
        cards.push_back({ "person", tint, QStringLiteral("User"), percentOf(s.cpu.user), QStringLiteral("Your apps"),
            Glossary::Term::user, gauge({ { s.cpu.user, Palette::cpu() } }, Palette::cpu().withOpacity(0.15), 5) });
        // The kernel's own share: what the system itself does for the apps.
        cards.push_back({ "gearshape.2", tint, QStringLiteral("System"), percentOf(s.cpu.system), QStringLiteral("Linux"),
            Glossary::Term::system, gauge({ { s.cpu.system, half } }, half.withOpacity(0.15), 5) });
        // The footer maker keeps its own copy of the processor figures, as it may run after this
        // snapshot is replaced.
        cards.push_back({ "cpu", tint, QStringLiteral("Cores"), QString::number(s.cpu.logicalCores), std::nullopt,
            Glossary::Term::cores, [cpu = s.cpu, tint] { return coresFooter(cpu, tint); } });
        break;
    }
    case Metric::memory: {
        // At least 1, so that a total of zero, as in an empty snapshot, does not lead to a
        // division by zero.
        const double total = std::max(double(s.memory.total), 1.0);
        // The fraction is worked out now and the bar made later: 4 GB of 16 GB gives 0.25.
        auto meter = [total](double part, const DynamicColor& color) -> std::function<QWidget*()> {
            return [fraction = part / total, color] { return new MeterBar(fraction, color, 4); };
        };
        cards.push_back({ "square.grid.2x2", tint, QStringLiteral("App"), memoryText(double(s.memory.app)), std::nullopt,
            Glossary::Term::app, meter(double(s.memory.app), Palette::memoryApp()) });
        cards.push_back({ "lock", tint, QStringLiteral("Wired"), memoryText(double(s.memory.wired)), std::nullopt,
            Glossary::Term::wired, meter(double(s.memory.wired), Palette::memoryWired()) });
        cards.push_back({ "rectangle.compress.vertical", tint, QStringLiteral("Compressed"),
            memoryText(double(s.memory.compressed)), std::nullopt, Glossary::Term::compressed,
            meter(double(s.memory.compressed), Palette::memoryCompressed()) });
        break;
    }
    case Metric::disk:
        cards.push_back({ "arrow.down", tint, QStringLiteral("Reading"), rateText(s.disk.readRate, false), std::nullopt,
            std::nullopt, {} });
        cards.push_back({ "arrow.up", tint, QStringLiteral("Writing"), rateText(s.disk.writeRate, false), std::nullopt,
            std::nullopt, {} });
        // The volumes are copied into the maker, and all of them are counted even though the list
        // shows fewer.
        cards.push_back({ "externaldrive", tint, QStringLiteral("Volumes"), QString::number(s.disk.volumes.size()),
            std::nullopt, std::nullopt, [volumes = s.disk.volumes] { return volumeList(volumes); } });
        break;
    case Metric::network:
        // The choice of bits applies to the rate alone; the totals in the next two cards do not
        // take it.
        cards.push_back({ "arrow.up", tint, QStringLiteral("Uploading"), rateText(s.network.outRate, bits), std::nullopt,
            std::nullopt, {} });
        cards.push_back({ "calendar", tint, QStringLiteral("Today"), qs(bytesText(figures.networkToday, true)),
            QStringLiteral("Down and up"), std::nullopt, {} });
        cards.push_back({ "chart.bar", tint, QStringLiteral("Last 7 Days"), qs(bytesText(figures.network7Days, true)),
            qs(bytesText(figures.network30Days, true)) + QStringLiteral(" in 30 days"), std::nullopt, {} });
        break;
    case Metric::gpu: {
        // Graphics memory is measured against the computer's whole memory: 2 GB of 16 GB fills
        // 0.125 of the gauge. If the use is not reported, the text is a dash and the gauge stays
        // at zero.
        const double total = std::max(double(s.memory.total), 1.0);
        const auto& inUse = s.gpu.memoryInUse;
        cards.push_back({ "memorychip", tint, QStringLiteral("Memory"), inUse ? memoryText(double(*inUse)) : Dash,
            QStringLiteral("of ") + memoryText(double(s.memory.total)) + QStringLiteral(" shared"),
            Glossary::Term::gpuMemory,
            gauge({ { double(inUse.value_or(0)) / total, Palette::gpu() } }, Palette::gpu().withOpacity(0.15), 5) });
        cards.push_back({ "thermometer.medium", tint, QStringLiteral("Temperature"),
            temperatureValue(s.sensors.gpuTemperature, unit), std::nullopt, std::nullopt,
            temperatureGauge(s.sensors.gpuTemperature) });
        // The zeros serve the gauge only; the texts test the optionals, so a missing figure is not
        // shown as 0%.
        const double average = figures.gpuAverageToday.value_or(0);
        const double peak = figures.gpuPeakToday.value_or(0);
        std::optional<QString> note;
        if (figures.gpuAverageToday)
            note = QStringLiteral("Average ") + percentOf(*figures.gpuAverageToday);
        // The gauge stacks the average and the rest up to the peak: 0.3 and 0.8 give parts of 0.3
        // and 0.5, ending at 0.8. A peak below the average adds nothing instead of a negative
        // part.
        cards.push_back({ "chart.line.uptrend.xyaxis", tint, QStringLiteral("Peak Today"),
            figures.gpuPeakToday ? percentOf(*figures.gpuPeakToday) : Dash, note, std::nullopt,
            gauge({ { average, Palette::gpu() }, { std::max(peak - average, 0.0), Palette::gpu().withOpacity(0.45) } },
                Palette::gpu().withOpacity(0.13), 5) });
        break;
    }
    case Metric::battery: {
        // Leaves the list empty, and the page shows its battery cards.
        if (s.battery.present)
            break;
        cards.push_back({ "thermometer.medium", tint, QStringLiteral("CPU"), temperatureValue(s.sensors.cpuTemperature, unit),
            std::nullopt, std::nullopt, temperatureGauge(s.sensors.cpuTemperature) });
        cards.push_back({ "thermometer.medium", tint, QStringLiteral("GPU"), temperatureValue(s.sensors.gpuTemperature, unit),
            std::nullopt, std::nullopt, temperatureGauge(s.sensors.gpuTemperature) });
        QString fans = Dash;
        std::function<QWidget*()> footer;
        // Only the first fan is shown; with none, the dash stays and there is no footer.
        if (!s.sensors.fans.empty()) {
            const FanInfo& fan = s.sensors.fans.front();
            fans = overview::fanSpeedText(fan);
            // The gauge needs a known top speed to divide by: 1200 of 3000 RPM fills 0.4.
            if (fan.maxRPM > 0 && std::isfinite(fan.rpm))
                footer = gauge({ { fan.rpm / fan.maxRPM, Palette::cpu() } }, Palette::cpu().withOpacity(0.15), 5);
        }
        cards.push_back({ "fan", tint, QStringLiteral("Fans"), fans, std::nullopt, std::nullopt, footer });
        break;
    }
    }
    return cards;
}

} // namespace tarnel
