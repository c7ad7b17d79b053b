#include "ui/kit/AreaChart.h"

#include "KitTestSupport.h"
#include "ui/kit/ChartScale.h"
#include "ui/kit/MiniBars.h"
#include "ui/kit/Palette.h"
#include "ui/kit/Sparkline.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>

#include <cmath>

namespace tarnel {
namespace {

Date at(double seconds) { return dateFromSecondsSince1970(seconds); }

TEST(ChartTest, NewScaleFitsTheNiceValue)
{
    struct Case {
        double peak;
        double expected;
    };
    const Case cases[] = {
        { 0, 0.000002 }, { -3, 0.000002 }, { 0.5, 1 }, { 1, 2 }, { 2.2, 2.5 }, { 37, 50 },
        { 90.9, 100 }, { 91, 200 }, { 4.5, 5 }, { 4.6, 10 }, { 1e9, 2e9 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.peak);
        ChartScale scale;
        EXPECT_DOUBLE_EQ(scale.fit(c.peak, at(1000)), c.expected);
    }
}

TEST(ChartTest, ScaleGrowsAtOnceAndShrinksAfterThirtySecondsLow)
{
    ChartScale scale;
    double t = 1000;
    ASSERT_EQ(scale.fit(90, at(t)), 100);

    EXPECT_EQ(scale.fit(60, at(t)), 100); // nice 100: stays, no wait
    EXPECT_FALSE(scale.lowSince());
    EXPECT_EQ(scale.fit(10, at(t)), 100); // nice 20: the wait starts
    EXPECT_EQ(scale.lowSince(), at(t));
    EXPECT_EQ(scale.fit(10, at(t + 30)), 100); // 30 s is not more than 30 s
    EXPECT_EQ(scale.fit(10, at(t + 30.5)), 20);
    EXPECT_FALSE(scale.lowSince());

    // One fit that wants half or more restarts the wait.
    ASSERT_EQ(scale.fit(90, at(t + 40)), 100);
    scale.fit(10, at(t + 41));
    EXPECT_EQ(scale.fit(45, at(t + 60)), 100); // nice 50 is half: wait cleared
    EXPECT_FALSE(scale.lowSince());
    scale.fit(10, at(t + 61));
    EXPECT_EQ(scale.fit(10, at(t + 85)), 100);
    EXPECT_EQ(scale.fit(10, at(t + 92)), 20);

    // A peak above the maximum raises it at once.
    EXPECT_EQ(scale.fit(150, at(t + 93)), 200);

    // Not a number: the maximum stays and the wait is cleared.
    scale.fit(10, at(t + 94));
    EXPECT_EQ(scale.fit(std::nan(""), at(t + 200)), 200);
    EXPECT_FALSE(scale.lowSince());
}

std::vector<SeriesPoint> series(int count, double start, double step)
{
    std::vector<SeriesPoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({ at(start + i * step), static_cast<double>(i) });
    return points;
}

TEST(ChartTest, ThinningKeepsOnePointPerBucketAndTheNewest)
{
    auto short160 = series(160, 0, 1);
    EXPECT_EQ(AreaChart::thinned(short160), short160);

    // 300 points over 299 s: 2-second buckets, the earliest of each, about 150.
    auto long300 = series(300, 1'700'000'000, 1);
    auto thinned = AreaChart::thinned(long300);
    EXPECT_EQ(thinned.front(), long300.front());
    EXPECT_EQ(thinned.back(), long300.back());
    EXPECT_GE(thinned.size(), 150u);
    EXPECT_LE(thinned.size(), 152u);
    for (std::size_t i = 1; i + 1 < thinned.size(); ++i)
        EXPECT_EQ(std::fmod(secondsSince1970(thinned[i].date), 2.0), 0.0);

    // Thirty days of minutes stay at about 150 points.
    auto month = series(43'200, 1'700'000'000, 60);
    EXPECT_LE(AreaChart::thinned(month).size(), 152u);
}

TEST(ChartTest, HoverPicksTheNearestPointAndTheEarlierOnATie)
{
    std::vector<SeriesPoint> points { { at(10), 1 }, { at(20), 2 }, { at(30), 3 } };
    EXPECT_EQ(AreaChart::nearest(points, at(15)), (SeriesPoint { at(10), 1 }));
    EXPECT_EQ(AreaChart::nearest(points, at(16)), (SeriesPoint { at(20), 2 }));
    EXPECT_EQ(AreaChart::nearest(points, at(99)), (SeriesPoint { at(30), 3 }));
    EXPECT_EQ(AreaChart::nearest({}, at(15)), std::nullopt);
}

TEST(ChartTest, DomainWithoutOneFollowsThePoints)
{
    using Domain = AreaChart::Domain;
    EXPECT_EQ(AreaChart::effectiveDomain({}, std::nullopt, at(500)), (Domain { at(440), at(500) }));
    EXPECT_EQ(AreaChart::effectiveDomain({ { at(100), 1 } }, std::nullopt, at(500)), (Domain { at(100), at(101) }));
    EXPECT_EQ(AreaChart::effectiveDomain({ { at(100), 1 }, { at(160), 1 } }, std::nullopt, at(500)),
        (Domain { at(100), at(160) }));
    EXPECT_EQ(AreaChart::effectiveDomain({ { at(100), 1 } }, Domain { at(0), at(50) }, at(500)),
        (Domain { at(0), at(50) }));
}

// The C locale (a session without a language set) has seconds in its short time form too.
TEST(ChartTest, ReadoutDateShowsSecondsUpToTwoDaysElseTheWeekday)
{
    for (const QLocale& locale : { QLocale(QLocale::English, QLocale::UnitedKingdom), QLocale::c() }) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        double date = 1'700'000'000; // a Tuesday
        QString day = AreaChart::hoverDateText(at(date), { at(date - 2 * 86'400), at(date) });
        QString week = AreaChart::hoverDateText(at(date), { at(date - 7 * 86'400), at(date) });
        QDateTime time = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(date));
        EXPECT_EQ(day, time.toString(QStringLiteral("HH:mm:ss")));
        EXPECT_EQ(week, time.toString(QStringLiteral("ddd HH:mm")));
    }
    QLocale::setDefault(QLocale::system());
}

QString plain(double value) { return QString::number(value); }

TEST(ChartTest, LayoutMarksZeroHalfAndTop)
{
    AreaChart chart(Palette::cpu(), plain);
    chart.setPoints({ { at(100), 10 }, { at(110), 80 } });
    chart.setMaxValue(100);
    auto fixed = chart.layout({ 300, 100 }, at(200));
    ASSERT_EQ(fixed.marks.size(), 3u);
    EXPECT_EQ(fixed.marks[0].label, QString());
    EXPECT_EQ(fixed.marks[1].label, QStringLiteral("50"));
    EXPECT_EQ(fixed.marks[2].label, QStringLiteral("100"));
    EXPECT_DOUBLE_EQ(fixed.marks[0].y, fixed.plot.bottom());
    EXPECT_DOUBLE_EQ(fixed.marks[2].y, fixed.plot.top());
    // The main line runs across the whole plot.
    EXPECT_DOUBLE_EQ(fixed.main.front().x(), fixed.plot.left());
    EXPECT_DOUBLE_EQ(fixed.main.back().x(), fixed.plot.right());

    AreaChart empty(Palette::cpu(), plain);
    auto layout = empty.layout({ 300, 100 }, at(200));
    EXPECT_DOUBLE_EQ(layout.top, 0.000002);
    EXPECT_EQ(layout.marks[1].label, plain(0.000001));
    EXPECT_EQ(layout.marks[2].label, plain(0.000002));
    EXPECT_EQ(layout.domain, (AreaChart::Domain { at(140), at(200) }));

    // The scale takes the larger of both series.
    AreaChart both(Palette::cpu(), plain);
    both.setPoints({ { at(100), 10 } });
    both.setSecondary({ { at(100), 37 } });
    EXPECT_DOUBLE_EQ(both.layout({ 300, 100 }, at(200)).top, 50);
}

TEST(ChartTest, HoverFollowsThePointerAndLeavingClearsIt)
{
    AreaChart chart(Palette::cpu(), plain);
    chart.setPoints({ { at(100), 10 }, { at(110), 80 }, { at(120), 40 } });
    chart.setDomain(AreaChart::Domain { at(100), at(120) });
    QImage before = test::render(chart, { 300, 120 });
    double plotRight = chart.layout({ 300, 120 }, at(200)).plot.right();
    chart.hoverAt(plotRight * 0.5 + 0.01);
    EXPECT_EQ(chart.hover(), (SeriesPoint { at(110), 80 }));
    QImage hovered = test::render(chart, { 300, 120 });
    EXPECT_NE(before, hovered);
    chart.clearHover();
    EXPECT_EQ(chart.hover(), std::nullopt);
    EXPECT_EQ(test::render(chart, { 300, 120 }), before);
}

TEST(ChartTest, SparklinePoints)
{
    EXPECT_TRUE(Sparkline::linePoints({}, 10, 100, 20).empty());
    EXPECT_TRUE(Sparkline::linePoints({ 5 }, 10, 100, 20).empty());
    auto two = Sparkline::linePoints({ 0, 10 }, 10, 100, 20);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], QPointF(0, 20));
    EXPECT_EQ(two[1], QPointF(100, 0));
    auto capped = Sparkline::linePoints({ 50, 150, 20 }, 100, 100, 20);
    EXPECT_EQ(capped[0], QPointF(0, 10)); // half of a fixed top of 100: half height
    EXPECT_EQ(capped[1], QPointF(50, 0)); // above the top: the top edge

    Sparkline spark(Palette::cpu());
    spark.setValues({ 1, 37 });
    EXPECT_DOUBLE_EQ(spark.fitTop(at(0)), 50);
    spark.setMaxValue(100);
    EXPECT_DOUBLE_EQ(spark.fitTop(at(0)), 100);
}

TEST(ChartTest, MiniBarsFillTheRightmostSlots)
{
    auto bars = MiniBars::barRects({ 1, 2, 3, 4 }, 10, 4, 100, 20);
    ASSERT_EQ(bars.size(), 4u);
    // Slot 10 wide, bar 6.2 wide, inset 1.9; the four values in slots 6 to 9.
    EXPECT_DOUBLE_EQ(bars[0].left(), 1.9 + 60);
    EXPECT_DOUBLE_EQ(bars[3].left(), 1.9 + 90);
    EXPECT_DOUBLE_EQ(bars[3].width(), 6.2);
    EXPECT_DOUBLE_EQ(bars[3].height(), 20); // at the top: full height
    EXPECT_DOUBLE_EQ(bars[1].height(), 10);
    EXPECT_DOUBLE_EQ(bars[0].bottom(), 20);

    std::vector<double> fifteen;
    for (int i = 1; i <= 15; ++i)
        fifteen.push_back(i);
    EXPECT_EQ(MiniBars::barRects(fifteen, 10, 15, 100, 20).size(), 10u);
    EXPECT_EQ(MiniBars::shownValues(fifteen, 10).front(), 6);

    auto small = MiniBars::barRects({ 0, -3, 1e9 }, 3, 10, 3, 20);
    EXPECT_DOUBLE_EQ(small[0].height(), 2);  // zero: at least 2 tall
    EXPECT_DOUBLE_EQ(small[1].height(), 2);  // negative: also 2
    EXPECT_DOUBLE_EQ(small[2].height(), 20); // over the top: full
    EXPECT_DOUBLE_EQ(small[0].width(), 1.5); // a very narrow chart keeps 1.5 wide bars
    EXPECT_TRUE(MiniBars::barRects({}, 10, 1, 100, 20).empty());

    // The scale follows the shown values only.
    MiniBars chart(Palette::gpu(), 10);
    fifteen[0] = 1000;
    chart.setValues(fifteen);
    EXPECT_DOUBLE_EQ(chart.fitTop(at(0)), 20);
}

// The history moving on by a sample of the same height, or by a value too small to show at the
// chart's scale, keeps the drawing; a bar that moves, one more or fewer, or a new scale repaints.
TEST(ChartTest, MiniBarsRepaintOnlyForBarsThatLookDifferent)
{
    MiniBars chart(Palette::cpu(), 4);
    chart.resize(80, 32); // a canvas 22 tall; a peak of 1 has a scale of 2
    chart.setValues({ 1, 1, 1, 1 });
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    test::PaintCount paints(chart);
    paints.repaints();
    struct Step {
        const char* what;
        std::vector<double> values;
        bool repaints;
    };
    const Step steps[] = {
        { "a sample of the same height", { 1, 1, 1, 1, 1 }, false },
        { "a thousandth more: a hundredth of a pixel", { 1, 1, 1, 1, 1, 1.001 }, false },
        { "a tenth more: a pixel taller", { 1, 1, 1, 1, 1, 1.1 }, true },
        { "the same bars again", { 1, 1, 1, 1, 1.1 }, false },
        { "one bar fewer", { 1, 1, 1.1 }, true },
        { "a peak that raises the scale", { 1, 1, 1.1, 2 }, true },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        chart.setValues(step.values);
        EXPECT_EQ(paints.repaints() > 0, step.repaints);
    }
}


// A sample that moves some bars paints those bars again, not the chart: the picture on screen is the
// one the whole chart draws, also where a bar creeps by less than shows at each sample and the
// creep adds up.
TEST(ChartTest, MiniBarsPaintOnlyTheBarsThatMoved)
{
    MiniBars chart(Palette::cpu(), 8, 100);
    chart.setBackdrop(Palette::cardBackground());
    chart.resize(200, 40);
    std::vector<double> values { 50, 50, 50, 50, 50, 50, 50, 50 };
    chart.setValues(values);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    QRegion painted;
    struct Watch : QObject {
        QRegion* painted;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                *painted += static_cast<QPaintEvent*>(event)->region();
            return false;
        }
    } watch;
    watch.painted = &painted;
    chart.installEventFilter(&watch);
    const auto settle = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        return std::exchange(painted, QRegion());
    };
    settle();
    const auto onScreen = [&] { return chart.screen()->grabWindow(chart.winId()).toImage().convertToFormat(QImage::Format_RGB32); };
    const auto whole = [&] { return chart.grab().toImage().convertToFormat(QImage::Format_RGB32); };

    // One bar taller, in the middle: its slot alone is painted.
    values[3] = 90;
    chart.setValues(values);
    const QRegion oneBar = settle();
    ASSERT_FALSE(oneBar.isEmpty());
    EXPECT_LT(oneBar.boundingRect().width(), chart.width() / 4);
    EXPECT_TRUE(oneBar.intersects(MiniBars::paintedArea(MiniBars::barRects(values, 8, 100, 188, 30)[3].translated(6, 6))));
    EXPECT_TRUE(onScreen() == whole());

    // The history moves on: the bars whose values changed are painted, the others stay.
    values = { 50, 50, 90, 50, 50, 50, 50, 20 };
    chart.setValues(values);
    EXPECT_FALSE(settle().isEmpty());
    EXPECT_TRUE(onScreen() == whole());

    // A bar creeping up by a hundredth of a pixel a sample: nothing is painted at first, and the
    // bar is painted once it has moved far enough to show.
    int paints = 0;
    for (int step = 1; step <= 40; ++step) {
        values[0] = 50 + step * 0.1; // 0.03 px a step
        chart.setValues(values);
        if (!settle().isEmpty())
            ++paints;
    }
    EXPECT_GE(paints, 1);
    EXPECT_LT(paints, 40);
    EXPECT_TRUE(onScreen() == whole());
}

} // namespace
} // namespace tarnel
