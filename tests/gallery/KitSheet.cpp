/*
 * Draws the sample sheet of the shared view kit: palette chips on top, then four blocks with
 * gauges, rows, charts and banners in a grid of two columns. kitSheet() builds the blocks and
 * reads the clock once, passing the time to the charts so that their series end at the same
 * moment. The data is computed or written in place, so the shapes are the same from run to run.
 * After the sheet has been shown and has settled, hoverFirstChart() puts a read-out on a chart,
 * which would be missing from the picture if it were done while building.
 */
#include "GallerySheet.h"

#include "base/Clock.h"
#include "model/Format.h"
#include "model/Glossary.h"
#include "ui/kit/AppIconView.h"
#include "ui/kit/AreaChart.h"
#include "ui/kit/BigFigure.h"
#include "ui/kit/Card.h"
#include "ui/kit/CardHeader.h"
#include "ui/kit/Chip.h"
#include "ui/kit/Donut.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/InfoButton.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/MiniBars.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotSegments.h"
#include "ui/kit/Sparkline.h"
#include "ui/kit/StackedBar.h"
#include "ui/kit/StatColumn.h"
#include "ui/kit/StatRow.h"
#include "ui/kit/StatusBanner.h"
#include "ui/kit/TemperatureGauge.h"
#include "ui/kit/ToastView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// Shows the named colours as chips and the eight series colours in a row of their own beneath
// them.
QWidget* paletteSwatches()
{
    struct Named {
        const char* name;
        const DynamicColor& color;
    };
    const Named named[] = {
        { "accent", Palette::accent() }, { "cpu", Palette::cpu() }, { "memory", Palette::memory() },
        { "disk", Palette::disk() }, { "network", Palette::network() }, { "gpu", Palette::gpu() },
        { "battery", Palette::battery() }, { "thermal", Palette::thermal() }, { "projects", Palette::projects() },
        { "hot", Palette::hot() }, { "good", Palette::good() }, { "fair", Palette::fair() }, { "poor", Palette::poor() },
        { "secondary", Palette::secondaryText() }, { "tertiary", Palette::tertiaryText() },
        { "card", Palette::cardBackground() }, { "raised", Palette::raisedBackground() },
        { "track", Palette::track() }, { "hover", Palette::hoverBackground() },
        { "memFree", Palette::memoryFree() }, { "memWired", Palette::memoryWired() },
        { "memCached", Palette::memoryCached() }, { "caution", Palette::cautionBackground() },
        { "goodBg", Palette::goodBackground() }, { "poorBg", Palette::poorBackground() },
    };
    auto box = new QWidget;
    auto grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(4);
    int i = 0;
    for (const auto& entry : named) {
        auto chip = new Chip(QString::fromLatin1(entry.name), entry.color);
        // Nine chips to a row: entry 8 lands in row 0, column 8, and entry 9 in row 1, column 0.
        // The 25 names end in row 2, column 6.
        grid->addWidget(chip, i / 9, i % 9);
        ++i;
    }
    // Row 3 is fixed and relies on the names filling no more than rows 0 to 2. With more than 27
    // names, the two groups would share cells.
    for (int s = 0; s < 8; ++s)
        grid->addWidget(new Chip(QStringLiteral("series %1").arg(s), Palette::seriesColor(s)), 3, s);
    return box;
}

// Makes count points spaced step seconds apart, oldest first, with the last one exactly at now.
// The phase shifts the slow wave, so two series over the same time span do not lie on top of each
// other.
std::vector<SeriesPoint> sampleSeries(double now, int count, double step, double phase)
{
    std::vector<SeriesPoint> points;
    for (int i = 0; i < count; ++i) {
        // With count 60 and step 5, the first point is 295 seconds before now and the last, where
        // i is 59, is at now.
        double t = now - (count - 1 - i) * step;
        // A slow wave with a faster ripple on it. The amplitudes 25 and 12 around 40 keep the
        // result between 3 and 77.
        double value = 40 + 25 * std::sin(i / 9.0 + phase) + 12 * std::sin(i / 2.3);
        points.push_back({ dateFromSecondsSince1970(t), std::max(0.0, value) });
    }
    return points;
}

QWidget* gaugesCard()
{
    // The caption further down repeats these shares as text, 35 % + 20 % here and 60 % + 32 % = 92
    // % for the hot gauge, so a change to the numbers has to be made in both places.
    auto cpuGauge = new FillGauge(cpuGaugeParts(0.35, 0.2), Palette::track(), 6);
    auto hotGauge = new FillGauge(cpuGaugeParts(0.6, 0.32), Palette::track(), 6);
    // The parts add up to 0.78. The remaining 0.22 shows the background colour, which here is the
    // one for free memory and not the usual track colour.
    auto memory = new FillGauge(
        std::vector<FillGauge::Part> { { 0.38, Palette::memoryApp() }, { 0.12, Palette::memoryWired() },
            { 0.08, Palette::memoryCompressed() }, { 0.2, Palette::memoryCached().withOpacity(0.55) } },
        Palette::memoryFree(), 8);
    // One percent of a bar 400 pixels wide is 4 pixels, which tests how a tiny part is drawn.
    auto dot = new FillGauge(std::vector<FillGauge::Part> { { 0.01, Palette::cpu() } }, Palette::track(), 6);
    // column() and row() become the parents of what they are given, so the whole tree is freed
    // with the card that ends up holding it.
    auto content = column({
        new CardHeader(QStringLiteral("Figures and gauges"), "cpu", Palette::cpu(), true),
        row({ new BigFigure(QStringLiteral("42"), QStringLiteral("%"), 28),
            new BigFigure(QStringLiteral("12.4"), QStringLiteral("GB"), 28),
            new BigFigure(QStringLiteral("3.5 W"), QString(), 20) }, 18),
        caption(QStringLiteral("CPU gauge 35 % + 20 %  /  92 % (hot)")), cpuGauge, hotGauge,
        caption(QStringLiteral("memory composition  /  one part of 1 % (a dot)")), memory, dot,
        caption(QStringLiteral("temperature 45 °C / 78 °C / 96 °C")),
        new TemperatureGauge(45, 5), new TemperatureGauge(78, 5), new TemperatureGauge(96, 5),
        caption(QStringLiteral("meter bar 64 %")), new MeterBar(0.64, Palette::network(), 4),
        row({ new StatColumn({ QStringLiteral("User"), QStringLiteral("35%"), Palette::cpu(), 0.35, std::nullopt }),
            new StatColumn({ QStringLiteral("System"), QStringLiteral("20%"), Palette::cpu().withOpacity(0.5), 0.2,
                std::nullopt }),
            new StatColumn({ QStringLiteral("Load"), QStringLiteral("2.41"), std::nullopt, 0.3, std::nullopt }),
            new StatColumn({ QStringLiteral("Idle"), QStringLiteral("45%"), std::nullopt, std::nullopt,
                std::nullopt }) }, 12),
    });
    return new Card(14, Pane::cpu, content);
}

QWidget* rowsCard()
{
    auto content = column({
        new CardHeader(QStringLiteral("Rows, chips, icons, toasts"), "square.grid.2x2", Palette::accent(), false),
        new StatRow(QStringLiteral("App memory"), QString::fromStdString(bytesText(6.2 * 1024 * 1024 * 1024, false)),
            Palette::memoryApp()),
        new StatRow(QStringLiteral("Disk read"), QString::fromStdString(formatRate(45'600'000, false).number + " "
                                                                        + formatRate(45'600'000, false).unit)),
        new StatRow(QStringLiteral("Uptime"), QString::fromStdString(compactDurationText(90'000))),
        row({ new Chip(QStringLiteral(":3000"), Palette::seriesColor(0), std::string("network")),
            new Chip(QStringLiteral("working"), Palette::battery()), new Chip(QStringLiteral("idle 2 hours"),
                Palette::fair(), std::string("exclamationmark.circle.fill")) }, 6),
        row({ new IconBadge("cpu", Palette::cpu(), 20), new IconBadge("memorychip", Palette::memory(), 28),
            new IconBadge("thermometer.medium", Palette::thermal(), 36), new IconBadge("folder", Palette::projects(), 36),
            new AppIconView(std::nullopt, AppIdentity::Kind::system, 32),
            new AppIconView(std::string("/nonexistent/app.desktop"), AppIdentity::Kind::app, 32),
            new AppIconView(std::nullopt, AppIdentity::Kind::tool, 32),
            new InfoButton(QString::fromUtf8(Glossary::title(Glossary::Term::pressure).data()),
                QString::fromUtf8(Glossary::text(Glossary::Term::pressure).data())) }, 8),
        row({ new ToastView(QStringLiteral("Copied to the clipboard")), [] {
                 // setProblem() has to be called on the finished view, so a lambda that is run on
                 // the spot builds this one inside the list.
                 auto* problem = new ToastView(QStringLiteral("No terminal was found to run it in."));
                 problem->setProblem(true);
                 return problem;
             }() }),
        row({ new SnapshotSegments({ QStringLiteral("1H"), QStringLiteral("12H"), QStringLiteral("24H"),
            QStringLiteral("7D") }, 1) }),
    });
    return new Card(14, std::nullopt, content);
}

QWidget* chartsCard(double now)
{
    // The samples lie between 3 and 77; multiplying by 1000 in the label makes them read as
    // plausible transfer rates while the plotted values stay small.
    auto area = new AreaChart(Palette::network(), [](double value) {
        auto [number, unit] = formatRate(value * 1000, false);
        return QString::fromStdString(number + " " + unit);
    });
    // 300 points at one-second steps cover just under five minutes, more than the chart has to
    // draw one by one, so the thinning is exercised.
    area->setPoints(sampleSeries(now, 300, 1, 0));
    // Same times as the first series but another phase, so the dashed line separates from the
    // solid one.
    area->setSecondary(sampleSeries(now, 300, 1, 2.0));
    area->setMinimumHeight(130);

    auto cpuArea = new AreaChart(Palette::cpu(), [](double value) { return QString::fromStdString(percentText(value)); });
    cpuArea->setPoints(sampleSeries(now, 60, 5, 1));
    // Pins the top of the scale at 100. The samples reach at most 77, so some room stays free
    // above the curve.
    cpuArea->setMaxValue(100);
    cpuArea->setMinimumHeight(100);

    auto spark = new Sparkline(Palette::memory());
    std::vector<double> values;
    // The added i gives the wave a rising trend: it starts at 30 and swings around 69 by the last
    // value.
    for (int i = 0; i < 40; ++i)
        values.push_back(30 + 20 * std::sin(i / 4.0) + i);
    spark->setValues(values);
    auto bars = new MiniBars(Palette::gpu(), 12);
    // Eight values for twelve slots show a history that is not yet full, and the zero among them
    // shows an empty bar.
    bars->setValues({ 5, 12, 30, 22, 0, 18, 44, 38 });

    auto donutCenter = new QLabel(QStringLiteral("16 GB"));
    donutCenter->setAlignment(Qt::AlignCenter);
    // The slices add up to 16, matching the text in the centre.
    auto donut = new Donut({ { "app", 6, Palette::memoryApp() }, { "wired", 2, Palette::memoryWired() },
                               { "compressed", 1, Palette::memoryCompressed() }, { "cached", 3, Palette::memoryCached() },
                               { "free", 4, Palette::memoryFree() } },
        12, donutCenter);
    // The second part is zero, to show what an empty part does to its neighbours.
    auto stacked = new StackedBar({ { "a", 5, Palette::cpu() }, { "b", 0, Palette::gpu() }, { "c", 3, Palette::disk() },
                                      { "d", 2, Palette::network() } },
        8);
    auto content = column({
        new CardHeader(QStringLiteral("Charts"), "network", Palette::network(), true),
        caption(QStringLiteral("area chart: 300 points thinned, dashed second series, hover read-out")), area,
        caption(QStringLiteral("area chart with a fixed top of 100")), cpuArea,
        caption(QStringLiteral("sparkline  /  mini bars (12 slots, 8 values)  /  donut  /  stacked bar")),
        row({ sized(spark, 150, 40), sized(bars, 150, 44), sized(donut, 96, 96) }, 14), stacked,
    });
    return new Card(14, Pane::network, content);
}

QWidget* bannersCard()
{
    // One issue per level shown here, two with an action and one without, so that both forms of a
    // banner row appear.
    std::vector<HealthStatus> issues {
        { HealthStatus::Level::warning, "Memory is running out",
            "Chrome is using 9.2 GB. Quitting it would free most of that.",
            HealthStatus::Action::quit("chrome", "Chrome"), "memory" },
        { HealthStatus::Level::notice, "3 idle dev servers", "They have not served a request for 2 hours.",
            HealthStatus::Action::stopIdleServers(), "idle" },
        { HealthStatus::Level::good, "Disk is fine", "412 GB free.", std::nullopt, "disk" },
    };
    auto full = new StatusBanner(false);
    full->setIssues(issues);
    // Opens the list beyond the first issue. If the fold is animated, render() gives it 400 ms to
    // finish before the grab.
    full->setShowsMore(true);
    auto compact = new StatusBanner(true);
    compact->setIssues({ { HealthStatus::Level::notice, "Running warm", "The processor is slowing down to cool off.",
                             HealthStatus::Action::show(Pane::thermals), "thermal" },
        { HealthStatus::Level::notice, "Battery draining fast", "At this rate it lasts 1 hour.", std::nullopt, "b" } });
    // Keeps the compact banner narrow; otherwise it could grow with a grid column that is at least
    // 460 pixels wide.
    compact->setFixedWidth(320);
    auto box = column({ caption(QStringLiteral("status banner: full (unfolded) and compact")), full, row({ compact }) });
    // The cast relies on column() giving its box a QVBoxLayout. The stretch takes any spare height
    // below the banners, so they stay together at the top.
    static_cast<QVBoxLayout*>(box->layout())->addStretch(1);
    return box;
}


QWidget* kitSheet(Appearance appearance)
{
    bool dark = appearance == Appearance::dark;
    double now = wallClockSeconds();
    auto sheet = new QWidget;
    auto grid = new QGridLayout(sheet);
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setSpacing(16);
    // Spans both columns, since a row of nine chips needs more width than one card.
    grid->addWidget(column({ caption(dark ? QStringLiteral("Tarnel view kit, dark") : QStringLiteral("Tarnel view kit, light")),
                        paletteSwatches() }),
        0, 0, 1, 2);
    grid->addWidget(gaugesCard(), 1, 0);
    grid->addWidget(rowsCard(), 1, 1);
    grid->addWidget(chartsCard(now), 2, 0);
    grid->addWidget(bannersCard(), 2, 1, Qt::AlignTop);
    grid->setColumnMinimumWidth(0, 460);
    grid->setColumnMinimumWidth(1, 460);
    // Two columns of 460, the gap of 16 and the margins of 40 come to 976, so 980 is a floor for
    // the width. A larger size hint wins, and the height follows the hint.
    sheet->resize(sheet->sizeHint().expandedTo(QSize(980, 0)));
    return sheet;
}

// Hover the first chart a little right of its middle, so the read-out shows.
void hoverFirstChart(QWidget* sheet)
{
    for (auto chart : sheet->findChildren<AreaChart*>()) {
        // Draws the chart into a pixmap that is thrown away, so whatever it works out while
        // painting is in place before the hover.
        chart->grab();
        // The position is a distance from the chart's left edge: 240 for a chart 400 pixels wide.
        // It depends on the final width, so this has to run after layout.
        chart->hoverAt(chart->width() * 0.6);
        // The sheet has two area charts; stopping here leaves the other one without a read-out.
        break;
    }
}

// main() renders the sheet with this name when no --sheet is given, so renaming it would break the
// default call.
const GallerySheetRegistration kit { { QStringLiteral("kit"), kitSheet, hoverFirstChart } };

} // namespace
