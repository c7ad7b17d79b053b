/*
 * Checks the metric pages from their smallest drawn parts up to the whole page. The first tests
 * look at computed sizes, columns and messages without a page around them. The next ones give a
 * widget one content after another and check which child widgets survive and what they now show.
 * The last ones build whole pages over a sample model and change its snapshots, its preferences or
 * the page's size. Where the place or size of laid-out widgets is read, events are handled first,
 * because layouts settle through posted events.
 */
#include "support/OverviewSample.h"

#include "model/AppValueText.h"

#include "ui/kit/Chip.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/InfoButton.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/ShownTexts.h"
#include "ui/kit/SnapshotRendering.h"
#include "ui/kit/SnapshotSegments.h"
#include "ui/battery/BatteryCards.h"
#include "ui/metrics/AdaptiveGrid.h"
#include "ui/metrics/ConnectionCards.h"
#include "ui/metrics/ConnectionGlyphs.h"
#include "ui/metrics/HeroCard.h"
#include "ui/metrics/MetricApps.h"
#include "ui/metrics/MetricDetailView.h"
#include "ui/metrics/MetricStatCards.h"
#include "ui/metrics/RangePicker.h"
#include "ui/metrics/StatCard.h"
#include "ui/metrics/ToneLabel.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace tarnel {
namespace {

using sample::OverviewWorld;

// Sends the press and the release straight to the widget, so it works on one that was never shown,
// and both have been handled when it returns. The point is in the widget's own coordinates.
void click(QWidget* widget, QPoint at)
{
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(widget, &release);
}

TEST(MetricGlyphs, SignalBarsLightAndRise)
{
    // A quarter, exactly on a step, already lights the second bar. The faintest signal still
    // lights one, and 0 lights none.
    const std::pair<double, int> cases[] = { { 0.25, 2 }, { 0.01, 1 }, { 0, 0 }, { 0.8, 4 } };
    for (const auto& [quality, lit] : cases)
        EXPECT_EQ(SignalBars(quality, Palette::good(), 16).litCount(), lit) << quality;
    const auto bars = SignalBars(1, Palette::good(), 16).barRects();
    ASSERT_EQ(bars.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(bars[std::size_t(i)].height(), 16 * (i + 1) * 0.25);
        EXPECT_DOUBLE_EQ(bars[std::size_t(i)].bottom(), 16); // bottom-aligned
    }
}

TEST(MetricGlyphs, LatencyStripFillsFromTheRight)
{
    const QSizeF size(300, 18);
    EXPECT_TRUE(LatencyStrip::layout({}, 120, size).empty());
    // Twelve probes: thirty slots of 10 pt, the bars in the last twelve.
    std::vector<std::optional<double>> twelve(12, 20.0);
    auto bars = LatencyStrip::layout(twelve, 120, size);
    ASSERT_EQ(bars.size(), 12u);
    // Eighteen slots stay empty on the left. A bar takes 6 of its slot's 10 points, which leaves 2
    // on each side: the first starts at 182 and the last ends at 298.
    EXPECT_DOUBLE_EQ(bars.front().rect.left(), 18 * 10 + 2);
    EXPECT_DOUBLE_EQ(bars.back().rect.right(), 300 - 2);
    EXPECT_DOUBLE_EQ(bars.front().rect.width(), 6);
    // Sixty probes: sixty narrower slots; a lost probe and a slow one stand full height.
    std::vector<std::optional<double>> sixty(60, 45.0);
    sixty[10] = std::nullopt;
    sixty[20] = 300.0;
    sixty[30] = 0.1;
    bars = LatencyStrip::layout(sixty, 120, size);
    ASSERT_EQ(bars.size(), 60u);
    // Sixty slots of 5 points give bars 3 wide with 1 on each side.
    EXPECT_DOUBLE_EQ(bars.front().rect.left(), 1);
    EXPECT_DOUBLE_EQ(bars[0].rect.width(), 3);
    EXPECT_EQ(bars[10].tone, LatencyStrip::Bar::Tone::lost);
    EXPECT_DOUBLE_EQ(bars[10].rect.height(), 18);
    EXPECT_EQ(bars[20].tone, LatencyStrip::Bar::Tone::poor);
    // On the scale of 120 a latency of 300 would stand 45 high, so it is cut to the strip's 18.
    EXPECT_DOUBLE_EQ(bars[20].rect.height(), 18);
    EXPECT_DOUBLE_EQ(bars[30].rect.height(), 2); // never thinner than 2 pt
    EXPECT_DOUBLE_EQ(bars[0].rect.height(), 18 * 45.0 / 120);
    EXPECT_DOUBLE_EQ(bars[0].rect.bottom(), 18);
    // A very narrow strip keeps bars 1.5 pt wide.
    EXPECT_DOUBLE_EQ(LatencyStrip::layout(sixty, 120, QSizeF(60, 12))[0].rect.width(), 1.5);
}

TEST(MetricGlyphs, CoreStripSizeAndFills)
{
    EXPECT_EQ(CoreStrip::stripSize(10), QSizeF(58, 16));
    EXPECT_EQ(CoreStrip({ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, Palette::cpu()).sizeHint(), QSize(58, 16));
    // The fill is the load times 16 but at least 2, so an idle core can still be seen: 0.05 would
    // give 0.8 and is raised to 2.
    const std::pair<double, double> fills[] = { { 0, 2 }, { 0.05, 2 }, { 0.5, 8 }, { 1.0, 16 } };
    for (const auto& [load, height] : fills)
        EXPECT_DOUBLE_EQ(CoreStrip::fillHeight(load), height) << load;
}

TEST(MetricLayout, GridFitsColumnsOfAtLeastTheMinimum)
{
    // n columns of at least 160 with 12 between them need n * 172 - 12. Two fit from 332 on and
    // three from 504; five need 848 and six 1020, so 948 holds five. A width below one column
    // still gets one.
    const std::pair<double, int> widths[] = { { 100, 1 }, { 331, 1 }, { 332, 2 }, { 504, 3 }, { 948, 5 } };
    for (const auto& [width, columns] : widths)
        EXPECT_EQ(AdaptiveGrid::columnsFor(width, 160, 12), columns) << width;
    // The threshold of 650 grows with the second argument: at 1.2 it is 780.
    EXPECT_FALSE(HeroCard::wideFor(649, 1));
    EXPECT_TRUE(HeroCard::wideFor(650, 1));
    EXPECT_FALSE(HeroCard::wideFor(779, 1.2));
    EXPECT_TRUE(HeroCard::wideFor(780, 1.2));
}

TEST(MetricLayout, HeroChartMessages)
{
    // The chart needs two points. With fewer, the text depends on the range and on whether a load
    // is running; with two, no text covers the chart, even during a load.
    EXPECT_EQ(HeroCard::chartMessage(HistoryRange::live, 1, false), "Collecting\u2026");
    EXPECT_EQ(HeroCard::chartMessage(HistoryRange::hours24, 0, true), "Loading\u2026");
    EXPECT_EQ(HeroCard::chartMessage(HistoryRange::hours24, 1, false), "No history yet. Tarnel records while it runs.");
    EXPECT_EQ(HeroCard::chartMessage(HistoryRange::hours24, 2, true), "");
    EXPECT_EQ(HeroCard::chartMessage(HistoryRange::live, 2, false), "");
}

TEST(MetricWidgets, RangePickerWritesAtOnceAndDrawsTheFirstSegmentForAnUnofferedRange)
{
    RangePicker picker(HistoryRange::live, { allHistoryRanges.begin(), allHistoryRanges.end() });
    std::vector<HistoryRange> picked;
    QObject::connect(&picker, &RangePicker::rangePicked, [&picked](HistoryRange range) { picked.push_back(range); });
    picker.segment(HistoryRange::hours24)->click();
    ASSERT_EQ(picked, std::vector<HistoryRange> { HistoryRange::hours24 });
    EXPECT_EQ(picker.range(), HistoryRange::hours24);
    EXPECT_EQ(picker.snapshotIndex(), 3);
    picker.segment(HistoryRange::hours24)->click(); // the chosen segment again: nothing new
    EXPECT_EQ(picked.size(), 1u);
    // The chosen range is not among the two offered, so it has no index of its own and 0 takes its
    // place. Snapshot rendering then shows the still segments, which select that same index.
    RangePicker partial(HistoryRange::days30, { HistoryRange::hour1, HistoryRange::days7 });
    EXPECT_EQ(partial.snapshotIndex(), 0);
    setSnapshotRendering(&partial, true);
    EXPECT_TRUE(partial.still()->isVisibleTo(&partial));
    EXPECT_EQ(partial.still()->selected(), 0);
}

TEST(MetricWidgets, TheHeroGaugeTakesItsHotColourInPlace)
{
    // A processor hovering about 90 % turns the gauge hot and back: the details stay as they are.
    HeroCard hero(Metric::cpu);
    HeroConfig config;
    config.value = QStringLiteral("50");
    config.unit = QStringLiteral("%");
    config.gauge = cpuGaugeParts(0.4, 0.1);
    config.gaugeNote = QStringLiteral("User 40% \u00B7 System 10%");
    hero.setConfig(config);
    const auto gauges = hero.findChildren<FillGauge*>();
    ASSERT_EQ(gauges.size(), 1);
    // 0.8 and 0.15 add up to 95 %, enough to turn the first part hot. The gauge already shown has
    // to take the new colour and the new fractions.
    config.gauge = cpuGaugeParts(0.8, 0.15);
    hero.setConfig(config);
    EXPECT_EQ(hero.findChildren<FillGauge*>(), gauges);
    EXPECT_EQ(gauges[0]->parts().at(0).color, Palette::hot());
    EXPECT_DOUBLE_EQ(gauges[0]->parts().at(1).fraction, 0.15);
}

TEST(MetricWidgets, AStatCardKeepsAFooterOfTheSameKindAndTakesItsNewFigures)
{
    // Each sample makes the processor page's cards anew: the footers shown stay, with the new loads.
    Snapshot first;
    first.cpu.user = 0.2;
    first.cpu.system = 0.1;
    first.cpu.logicalCores = 2;
    first.cpu.perCore = { 0.1, 0.2 };
    auto contents = metricStatCards(Metric::cpu, first, {}, false, TemperatureUnit::celsius);
    ASSERT_EQ(contents.size(), 3u);
    StatCard user(contents[0]);
    StatCard cores(contents[2]);
    QWidget* gauge = user.footer();
    QWidget* coresFooter = cores.footer();
    ASSERT_TRUE(qobject_cast<FillGauge*>(gauge));
    ASSERT_EQ(coresFooter->findChildren<CoreStrip*>().size(), 1);

    // A copy, so only the loads differ and nothing that decides the kind of footer.
    Snapshot second = first;
    second.cpu.user = 0.6;
    second.cpu.perCore = { 0.9, 0.3 };
    contents = metricStatCards(Metric::cpu, second, {}, false, TemperatureUnit::celsius);
    user.setContent(contents[0]);
    cores.setContent(contents[2]);
    EXPECT_EQ(user.footer(), gauge);
    EXPECT_DOUBLE_EQ(qobject_cast<FillGauge*>(gauge)->parts().at(0).fraction, 0.6);
    EXPECT_EQ(cores.footer(), coresFooter);
    EXPECT_EQ(coresFooter->findChild<CoreStrip*>()->loads(), (std::vector<double> { 0.9, 0.3 }));

    // What the key says changed (performance and efficiency chips now): the footer is made anew.
    Snapshot hybrid = second;
    // The loads stay those of the second snapshot, so the split into core kinds alone accounts for
    // the new footer.
    hybrid.cpu.performanceCores = 1;
    hybrid.cpu.efficiencyCores = 1;
    cores.setContent(metricStatCards(Metric::cpu, hybrid, {}, false, TemperatureUnit::celsius)[2]);
    EXPECT_NE(cores.footer(), coresFooter);
    EXPECT_EQ(cores.footer()->findChildren<Chip*>().size(), 2);

    // Another kind of footer, or another gauge track, replaces the one shown.
    user.setContent({ "cpu", Palette::cpu(), "User", "61%", std::nullopt, std::nullopt,
        [] { return new MeterBar(0.5, Palette::cpu(), 4); } });
    ASSERT_TRUE(qobject_cast<MeterBar*>(user.footer()));
    QWidget* meter = user.footer();
    // Only the fraction differs from the bar shown, so that bar is kept and set to 0.7. The hot
    // colour further down is not taken over in place and brings a new bar.
    user.setContent({ "cpu", Palette::cpu(), "User", "62%", std::nullopt, std::nullopt,
        [] { return new MeterBar(0.7, Palette::cpu(), 4); } });
    EXPECT_EQ(user.footer(), meter);
    EXPECT_DOUBLE_EQ(qobject_cast<MeterBar*>(meter)->fraction(), 0.7);
    user.setContent({ "cpu", Palette::cpu(), "User", "62%", std::nullopt, std::nullopt,
        [] { return new MeterBar(0.7, Palette::hot(), 4); } });
    EXPECT_NE(user.footer(), meter);
    // An empty footer function means no footer, and the one shown has to go.
    user.setContent({ "cpu", Palette::cpu(), "User", "62%", std::nullopt, std::nullopt, {} });
    EXPECT_EQ(user.footer(), nullptr);
}

TEST(MetricWidgets, StatCardShowsOnlyWhatItHas)
{
    // The two nullopt fields are the note and the glossary term. Without a term no info button is
    // made.
    StatCard bare({ "cpu", Palette::cpu(), "Cores", "10", std::nullopt, std::nullopt, {} });
    EXPECT_TRUE(bare.findChildren<InfoButton*>().isEmpty());
    EXPECT_EQ(bare.footer(), nullptr);
    EXPECT_FALSE(bare.note());
    StatCard full({ "cpu", Palette::cpu(), "User", "31%", QStringLiteral("Your apps"), Glossary::Term::user,
        [] { return new QWidget; } });
    EXPECT_EQ(full.findChildren<InfoButton*>().size(), 1);
    EXPECT_NE(full.footer(), nullptr);
    full.setContent({ "cpu", Palette::cpu(), "User", "32%", std::nullopt, std::nullopt, {} });
    // No events are handled in between, so the old button has to leave the card within setContent.
    // One merely queued for deletion would still be found here.
    EXPECT_TRUE(full.findChildren<InfoButton*>().isEmpty());
    EXPECT_FALSE(full.note());
    EXPECT_EQ(full.value(), "32%");
}

TEST(MetricWidgets, AFigureCrossFadesBetweenDrawingsOfItsTextsAndSettlesOnTheNewOne)
{
    // The old text fades out, then the new one in, never both at once; a text that changes
    // mid-fade is drawn anew; once done, the label draws as a fresh one of its text.
    ToneLabel shown(QStringLiteral("42%"), 20, QFont::DemiBold);
    // Every drawing gets the same size whatever its text, as both the image comparisons and the
    // pixel lists below need equal dimensions.
    const QSize size(160, shown.sizeHint().height());
    auto render = [&](ToneLabel& label) {
        label.resize(size);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        label.render(&image);
        return image;
    };
    auto fresh = [&](const char* text) {
        ToneLabel label(QString::fromUtf8(text), 20, QFont::DemiBold);
        return render(label);
    };
    // Where a drawing is darker than the page: the pixels of its text.
    auto inked = [](const QImage& image) {
        // One entry per pixel, row by row, so equal indexes in two lists mean the same spot. The
        // limit of 250 leaves out pixels that are all but white.
        std::vector<bool> ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink.push_back(qGray(image.pixel(x, y)) < 250);
        return ink;
    };
    // True if each inked pixel of part is inked in whole too. A half-faded text is lighter and may
    // lose its faint edges, so its ink is compared as a subset and not for equality.
    const auto within = [](const std::vector<bool>& part, const std::vector<bool>& whole) {
        for (std::size_t i = 0; i < part.size(); ++i)
            if (part[i] && !whole[i])
                return false;
        return true;
    };
    // The new text is set first. The old one is then handed to the fade together with how far it
    // has come, where 0 is the start and 1 the end.
    shown.setShownText(QStringLiteral("7%"));
    shown.setCrossFade(QStringLiteral("42%"), 0.0);
    // At a quarter the old text is still on its way out. Ink outside the plain 42% drawing would
    // mean that 7% shows through already.
    shown.setCrossFade(QStringLiteral("42%"), 0.25);
    const QImage early = render(shown);
    EXPECT_NE(early, fresh("42%")) << "fading";
    EXPECT_TRUE(within(inked(early), inked(fresh("42%")))) << "the old text alone";
    shown.setCrossFade(QStringLiteral("42%"), 0.75);
    const QImage late = render(shown);
    EXPECT_NE(late, fresh("7%")) << "fading";
    EXPECT_TRUE(within(inked(late), inked(fresh("7%")))) << "the new text alone";
    // The progress stays at 0.75 while the text changes, so a label that kept its earlier drawing
    // would render the same picture as before.
    shown.setShownText(QStringLiteral("99%"));
    EXPECT_NE(render(shown), late) << "the new text's drawing, not the one made before it changed";
    shown.setCrossFade(QStringLiteral("42%"), 1.0);
    EXPECT_EQ(render(shown), fresh("99%"));
}

TEST(MetricWidgets, TopAppCardRevealsOnlyAnApp)
{
    TopAppCard card(Metric::cpu);
    QStringList reveal;
    QObject::connect(&card, &TopAppCard::reveal, [&reveal](const QString& id) { reveal << id; });
    card.resize(200, 120);
    // There is no app yet, so the click has nothing to reveal and the card shows a dash.
    click(&card, QPoint(50, 50));
    EXPECT_TRUE(reveal.isEmpty());
    EXPECT_TRUE(shownTexts(card).contains("\u2014"));
    card.setLabel(HistoryRange::hours24, TopAppLabel { "firefox", "Firefox", std::nullopt, AppIdentity::Kind::app, "4.0% avg" });
    EXPECT_EQ(card.titleText(), "Top App \u00B7 24 h");
    click(&card, QPoint(50, 50));
    EXPECT_EQ(reveal, QStringList { "firefox" });
}

TEST(MetricWidgets, HistoryAppsCardStatesAndBars)
{
    OverviewWorld w;
    HistoryAppsCard card(Metric::network, *w.preferences);
    // The third argument says that a load is running. With no apps in either call, it decides
    // between the loading text and the empty one.
    card.setData(HistoryRange::hours24, {}, true, 8, false);
    EXPECT_TRUE(shownTexts(card).contains("Loading\u2026"));
    EXPECT_TRUE(shownTexts(card).contains("Used the most, last 24 hours"));
    EXPECT_TRUE(shownTexts(card).contains("Down + Up"));
    card.setData(HistoryRange::hours24, {}, false, 8, true);
    EXPECT_TRUE(shownTexts(card).contains("No apps recorded for this range yet."));
    EXPECT_TRUE(card.headerStacked());
    // With every total at 0 there is no largest value to divide by, and 0 / 0 would not be a
    // number. Both bars stay empty instead.
    const std::vector<HistoryStore::AppTotal> zeros { { "a", "A", std::nullopt, 0 }, { "b", "B", std::nullopt, 0 } };
    EXPECT_EQ(HistoryAppsCard::barFractions(zeros), (std::vector<double> { 0, 0 }));
    // Bars are shares of the largest total, not of the sum: 1 of 4 is 0.25.
    const std::vector<HistoryStore::AppTotal> two { { "a", "A", std::nullopt, 4 }, { "b", "B", std::nullopt, 1 } };
    EXPECT_EQ(HistoryAppsCard::barFractions(two), (std::vector<double> { 1, 0.25 }));
}

TEST(MetricWidgets, ConnectionCardsWithoutAReport)
{
    Snapshot s;
    // No quality report is set, so the measured figures read as dashes, while the fourth card
    // still follows the interface name.
    s.network.interfaceName = "Offline";
    const auto cards = connectionCardContents(s);
    EXPECT_EQ(cards[0].value, "\u2014");
    EXPECT_EQ(cards[0].note, "To the internet");
    EXPECT_EQ(cards[1].value, "\u2014");
    EXPECT_EQ(cards[1].note, "Last 0 pings");
    EXPECT_EQ(cards[2].note, "Measuring\u2026");
    EXPECT_FALSE(cards[2].footer);
    EXPECT_EQ(cards[3].title, "Interface");
    EXPECT_EQ(cards[3].symbol, "wifi.slash");
    // Loss before the router with none beyond: the note blames the Wi-Fi, the figure stays 0%.
    NetworkQualityReport report;
    // The fourth and fifth values are the lost share and the number of pings. The router lost a
    // tenth of its 10, the internet target nothing.
    report.internet = PingStats { "1.1.1.1", 20.0, std::nullopt, 0, 0, {} };
    report.router = PingStats { "192.168.1.1", std::nullopt, std::nullopt, 0.1, 10, {} };
    WiFiStats wifi;
    wifi.rssi = -60;
    wifi.noise = -90;
    wifi.transmitRate = 866.7;
    report.wifi = wifi;
    s.quality = report;
    s.network.interfaceName = "Wi-Fi";
    s.network.interfaceBSD = "wlan0";
    const auto measured = connectionCardContents(s);
    EXPECT_EQ(measured[0].note, "Router \u2014");
    // The figure comes from the internet target alone; the router's loss appears only in the note.
    EXPECT_EQ(measured[1].value, "0%");
    EXPECT_EQ(measured[1].note, "Lost before the router: Wi-Fi");
    EXPECT_EQ(measured[3].title, "Wi-Fi");
    EXPECT_EQ(measured[3].value, "Good");
    EXPECT_EQ(measured[3].note, "-60 dBm \u00B7 867 Mb/s link");
}

TEST(MetricWidgets, LossIsBlamedOnWiFiOnlyOverWiFiAndUnknownWhereNoPingIsAnswered)
{
    Snapshot s;
    s.network.interfaceName = "Ethernet";
    s.network.interfaceBSD = "eth0";
    s.network.inRate = 40000;
    NetworkQualityReport report;
    // The router loses 10 % and the target beyond it 4 %, which again puts the loss before the
    // router, but this time over a cable.
    report.internet = PingStats { "1.1.1.1", 20.0, std::nullopt, 0.04, 50, {} };
    report.router = PingStats { "192.168.1.1", 2.0, std::nullopt, 0.1, 50, {} };
    s.quality = report;
    // A route on eth0 never reads Wi-Fi.
    auto cards = connectionCardContents(s);
    EXPECT_EQ(cards[1].note, "Lost before the router");
    EXPECT_EQ(cards[3].value, "Ethernet");
    // The message reads the note only if the check fails, and it can fail only where there is a
    // note.
    for (const auto& card : cards)
        EXPECT_FALSE(card.note && card.note->contains(QStringLiteral("Wi-Fi"))) << card.note->toStdString();

    // A target that answers nothing while traffic flows: the loss is unknown, not 100 %.
    s.quality->internet = PingStats { "1.1.1.1", std::nullopt, std::nullopt, 1.0, 50, std::vector<std::optional<double>>(50) };
    // Fifty empty entries are fifty unanswered probes. The inRate of 40000 set above still holds
    // and shows that the link carries data.
    s.quality->router = PingStats { "192.168.1.1", std::nullopt, std::nullopt, 1.0, 50, std::vector<std::optional<double>>(50) };
    cards = connectionCardContents(s);
    EXPECT_EQ(cards[1].value, "\u2014");
    EXPECT_EQ(cards[1].note, "1.1.1.1 doesn't answer pings");
    EXPECT_FALSE(cards[1].footer);
    PanelConnection section;
    section.setSnapshot(s);
    EXPECT_EQ(section.tileValue(1), "\u2014");
    EXPECT_EQ(section.tileSubtitle(1), "Doesn't answer pings");

    // With no traffic either, nothing says the link works: the loss stands.
    s.network.inRate = 0;
    cards = connectionCardContents(s);
    EXPECT_EQ(cards[1].value, "100%");
}

TEST(MetricWidgets, PanelConnectionHeaderAndTiles)
{
    PanelConnection section;
    Snapshot s;
    s.network.interfaceName = "Ethernet";
    section.setSnapshot(s);
    EXPECT_EQ(section.chipText(), "");
    EXPECT_EQ(section.tileValue(0), "\u2014");
    EXPECT_EQ(section.tileSubtitle(0), "To the internet");
    EXPECT_EQ(section.tileSubtitle(1), "Measuring\u2026");
    EXPECT_EQ(section.tileValue(3), "Ethernet");
    NetworkQualityReport report;
    PingStats internet { "127.0.0.1", 45.0, std::nullopt, 0, 50, std::vector<std::optional<double>>(60, 45.0) };
    report.internet = internet;
    report.router = PingStats { "10.0.0.1", std::nullopt, std::nullopt, 0, 0, {} };
    s.quality = report;
    section.setSnapshot(s);
    EXPECT_EQ(section.chipText(), "Good");
    EXPECT_EQ(section.tileSubtitle(0), "To the internet"); // the router has no latency yet
    const auto content = panelConnectionContent(s);
    // The footer function returns a bare pointer and nothing here gives the widget a parent, so
    // the test has to delete it.
    auto strip = std::unique_ptr<QWidget>(content.tiles[0].footer());
    strip->resize(120, 12);
    // The chip follows the latency to the internet: 45 read as Good, and 130 reads as Poor.
    s.quality->internet->latency = 130;
    section.setSnapshot(s);
    EXPECT_EQ(section.chipText(), "Poor");
}

// The page at both sides of the wide threshold; only disk and network draw a legend.
TEST(MetricWidgets, AHeroRowTooNarrowForItsLabelAndValuePutsTheValueBelow)
{
    HeroCard hero(Metric::memory);
    hero.setPageWidth(900);
    HeroConfig config;
    config.caption = QStringLiteral("In use of 32.00 GB");
    config.value = QStringLiteral("18.00");
    config.unit = QStringLiteral("GB");
    config.rows = { { QStringLiteral("Free"), QStringLiteral("5.00 GB") },
        { QStringLiteral("Tight this week"), QStringLiteral("13% of the time") } };
    // The term is listed under the label's text, so this string has to match the one in the row.
    config.terms = { { QStringLiteral("Tight this week"), Glossary::Term::pressure } };
    config.format = [](double v) { return QString::number(v); };
    hero.setConfig(config);
    hero.resize(900, 300);
    // The search below accepts only visible labels, so the hero has to be shown and laid out
    // before it.
    hero.show();
    QApplication::processEvents();
    ASSERT_TRUE(hero.isWide());
    // Finds a visible label by its full text and gives its top edge within the hero, whatever its
    // parent. A label not found adds a failure and gives -1, as a fatal check is not possible in a
    // function that returns a value.
    auto top = [&](const QString& text) {
        for (ToneLabel* label : hero.findChildren<ToneLabel*>())
            if (label->fullText() == text && label->isVisible())
                return label->mapTo(&hero, QPoint(0, 0)).y();
        ADD_FAILURE() << "no label " << text.toStdString();
        return -1;
    };
    EXPECT_EQ(top(QStringLiteral("5.00 GB")), top(QStringLiteral("Free")));
    EXPECT_GT(top(QStringLiteral("13% of the time")), top(QStringLiteral("Tight this week")));
    for (ToneLabel* label : hero.findChildren<ToneLabel*>()) {
        if (label->fullText() == QStringLiteral("Tight this week")) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << "the label is cut";
        }
    }
    // A short value comes back up beside its label.
    config.rows[1].second = QStringLiteral("Never");
    hero.setConfig(config);
    QApplication::processEvents();
    EXPECT_EQ(top(QStringLiteral("Never")), top(QStringLiteral("Tight this week")));
}

TEST(MetricPage, StacksBelow650AndShowsLegendsOnlyForTwoSeries)
{
    OverviewWorld w;
    sample::feed(*w.model, sample::sampleSnapshot(6, true), 10);
    for (Metric metric : { Metric::cpu, Metric::memory, Metric::disk, Metric::network, Metric::gpu, Metric::battery }) {
        // The query gives back an empty history. It is not expected to run at all, since the page
        // opens on the live range and no other is picked.
        MetricDetailView view(metric, *w.model, *w.preferences, [](const MetricHistoryRequest&) { return MetricHistory {}; });
        view.resize(650, 900);
        view.show();
        QApplication::processEvents();
        EXPECT_TRUE(view.hero()->isWide());
        view.resize(649, 900);
        QApplication::processEvents();
        EXPECT_FALSE(view.hero()->isWide());
        EXPECT_GE(view.hero()->figureColumn()->y() + view.hero()->figureColumn()->height(), 0);
        EXPECT_LT(view.hero()->figureColumn()->geometry().bottom(), view.hero()->chartColumn()->geometry().top());
        EXPECT_EQ(view.hero()->hasLegend(), metric == Metric::disk || metric == Metric::network);
        // Only the network page makes connection cards; the other five return null.
        EXPECT_EQ(view.connectionCards() != nullptr, metric == Metric::network);
        EXPECT_EQ(view.loadsStarted(), 0);
        // The sample feeds every live series but the graphics one.
        EXPECT_EQ(view.hero()->shownChartMessage(), metric == Metric::gpu ? "Collecting…" : "");
    }
}

TEST(MetricPage, NetworkPageWithoutTheMeasurementHidesTheConnectionCards)
{
    OverviewWorld w;
    MetricDetailView view(Metric::network, *w.model, *w.preferences, [](const MetricHistoryRequest&) { return MetricHistory {}; });
    EXPECT_TRUE(view.connectionCards()->isVisibleTo(&view));
    w.preferences->setMeasureConnection(false);
    // The cards are hidden, not deleted, so the pointer can still be asked. No events are handled
    // after the change: the page has to follow the preference at once.
    EXPECT_FALSE(view.connectionCards()->isVisibleTo(&view));
}

TEST(MetricPage, TheTopAppOpensTheInspector)
{
    OverviewWorld w;
    sample::feed(*w.model, sample::sampleSnapshot(6, true), 5);
    MetricDetailView view(Metric::cpu, *w.model, *w.preferences, [](const MetricHistoryRequest&) { return MetricHistory {}; });
    ASSERT_TRUE(view.topApp()->label());
    EXPECT_EQ(view.topApp()->label()->id, "code"); // the system group is never the top app
    // The signal is emitted directly, in place of a click, to check the way from the card through
    // the page to the model.
    emit view.topApp()->reveal("code");
    EXPECT_EQ(w.model->inspectedAppID(), "code");
}

} // namespace
} // namespace tarnel

namespace tarnel {
namespace {

// A computer with a battery shows the battery cards in place of the statistics; one without
// shows CPU, GPU and Fans. Either way the top app closes the grid.
TEST(MetricPage, TheBatteryPageFollowsWhetherABatteryIsPresent)
{
    sample::OverviewWorld w;
    Snapshot s = sample::sampleSnapshot(4, true);
    sample::feed(*w.model, s, 5);
    MetricDetailView view(Metric::battery, *w.model, *w.preferences, [](const MetricHistoryRequest&) { return MetricHistory {}; });
    // The battery cards exist from the start and are only hidden while no battery is reported.
    ASSERT_NE(view.batteryCards(), nullptr);
    EXPECT_FALSE(view.batteryCards()->isVisibleTo(&view));
    ASSERT_EQ(view.statCards().size(), 3u);
    EXPECT_EQ(view.statCards()[2]->title(), "Fans");
    EXPECT_TRUE(view.statCards()[2]->value().endsWith(" rpm"));
    s.battery.present = true;
    s.battery.percent = 64;
    w.model->setSnapshot(s);
    EXPECT_TRUE(view.batteryCards()->isVisibleTo(&view));
    EXPECT_TRUE(view.statCards().empty());
    // indexOf gives -1 for a widget outside the layout, so this shows that the top app stayed in
    // the grid when the statistics left.
    EXPECT_NE(view.grid()->indexOf(view.topApp()), -1);
}

// A wide page holds its four cards in one row and is as tall as that; a narrow one stacks them
// and scrolls, and then no further than its last card.
TEST(MetricPage, ScrollsOnlyAsFarAsItsCardsReach)
{
    sample::OverviewWorld w;
    sample::feed(*w.model, sample::sampleSnapshot(6, true), 5);
    MetricDetailView view(Metric::cpu, *w.model, *w.preferences, [](const MetricHistoryRequest&) { return MetricHistory {}; });
    auto* scroll = view.findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QWidget* page = scroll->widget();
    QWidget* gridHolder = view.grid()->parentWidget();
    view.show();
    // Wide: the four cards in one row, and the page fits. Narrow: they stack, and it scrolls.
    const struct {
        int width, height;
        bool scrolls;
    } cases[] = { { 1100, 700, false }, { 400, 560, true } };
    for (const auto& c : cases) {
        view.resize(c.width, c.height);
        // A new width reaches the page's height through a few posted layout requests.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // The grid's height depends on its width, so its holder must have just the height the grid
        // asks for at this width. More would leave room to scroll past the last card.
        EXPECT_EQ(gridHolder->height(), view.grid()->heightForWidth(gridHolder->width())) << c.width;
        const int needed = page->layout()->totalHeightForWidth(page->width());
        // A page shorter than the viewport is stretched to fill it; a taller one keeps its own
        // height and scrolls.
        EXPECT_EQ(page->height(), std::max(needed, scroll->viewport()->height())) << c.width;
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, c.scrolls) << c.width;
    }
}

TEST(MetricPage, TheTopAppShowsItsRowsFigureAndNoneLeadsWhereNoRowShowsAny)
{
    OverviewWorld w;
    const Snapshot busy = sample::sampleSnapshot(6, true);
    sample::feed(*w.model, busy, 5);
    // The last seconds had disk traffic and graphics use; this one has none.
    Snapshot quiet = busy;
    // The steady list set below keeps the busy figures. An app could therefore lead by disk or
    // graphics use that its row no longer shows, and halving cpu makes the row's figure differ
    // from the steady one.
    for (AppUsage& app : quiet.apps) {
        app.diskRead = app.diskWrite = 0;
        app.gpu = 0;
        app.cpu /= 2;
    }
    w.model->setSteadyApps(busy.apps);
    w.model->setSnapshot(quiet);
    // Each call builds a new page over the model as it is then. The disk and graphics pages live
    // only for their statement; the cpu page is kept for several checks.
    const auto page = [&](Metric metric) {
        return std::make_unique<MetricDetailView>(
            metric, *w.model, *w.preferences, [](const MetricHistoryRequest&) { return MetricHistory {}; });
    };
    EXPECT_FALSE(page(Metric::disk)->topApp()->label()) << "every row reads 0";
    EXPECT_FALSE(page(Metric::gpu)->topApp()->label());
    const auto cpu = page(Metric::cpu);
    ASSERT_TRUE(cpu->topApp()->label());
    // Looks up the leading app's row in the quiet snapshot, because the card has to show the
    // halved figure of that row and not the steady one.
    const auto row = std::find_if(quiet.apps.begin(), quiet.apps.end(),
        [&](const AppUsage& app) { return app.id() == cpu->topApp()->label()->id; });
    ASSERT_NE(row, quiet.apps.end());
    EXPECT_EQ(cpu->topApp()->label()->valueText, appValueText(*row, Metric::cpu, quiet, *w.preferences));
}

} // namespace
} // namespace tarnel
