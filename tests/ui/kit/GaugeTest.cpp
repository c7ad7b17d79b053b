/*
 * Checks the gauges from the arithmetic up to the pixels. Fractions are first limited, then
 * GaugePiece turns a list of them and an index into rectangles and a clipped path, and the widget
 * tests render whole gauges and look for each colour along one pixel row. Temperature and CPU load
 * are tested as the choice of colour and fraction that feeds such a gauge.
 */
#include "ui/kit/FillGauge.h"

#include "KitTestSupport.h"
#include "ui/kit/GaugePiece.h"
#include "ui/kit/MeterBar.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TemperatureGauge.h"

#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

namespace tarnel {
namespace {

using Geometry = GaugePiece::Geometry;

// Runs plain numbers through the gauge's own limiting, so the geometry cases start from the values
// a FillGauge would use. The colour plays no part in the result, so one serves for all.
std::vector<double> limited(std::initializer_list<double> fractions)
{
    std::vector<FillGauge::Part> parts;
    for (double fraction : fractions)
        parts.push_back({ fraction, Palette::cpu() });
    return FillGauge::limitedFractions(parts);
}

TEST(GaugeTest, GaugePieceGeometry)
{
    struct Case {
        const char* name;
        std::vector<double> fractions;
        std::size_t index;
        double width;
        double height;
        std::optional<Geometry> expected;
    };
    // The first rectangle is the capsule round all parts, the second the piece's own extent before
    // clipping. For 0.3 and 0.2 on 200, the capsule is 0.5 * 200 = 100 wide and the second piece
    // starts at 60 and is 40 wide. For 0.7 and 0.6 the capsule stops at 200 while the second piece
    // runs from 140 to 260. A share of 0.01 would be 2 wide and is raised to the height, 6.
    const Case cases[] = {
        { "first of 0.3 + 0.2", limited({ 0.3, 0.2 }), 0, 200, 6,
            Geometry { QRectF(0, 0, 100, 6), QRectF(0, 0, 60, 6) } },
        { "second of 0.3 + 0.2", limited({ 0.3, 0.2 }), 1, 200, 6,
            Geometry { QRectF(0, 0, 100, 6), QRectF(60, 0, 40, 6) } },
        // Over 1: each keeps its width, the capsule cuts the second at the right end.
        { "first of 0.7 + 0.6", limited({ 0.7, 0.6 }), 0, 200, 6,
            Geometry { QRectF(0, 0, 200, 6), QRectF(0, 0, 140, 6) } },
        { "second of 0.7 + 0.6", limited({ 0.7, 0.6 }), 1, 200, 6,
            Geometry { QRectF(0, 0, 200, 6), QRectF(140, 0, 120, 6) } },
        { "a tiny share is a dot of the gauge's height", limited({ 0.01 }), 0, 200, 6,
            Geometry { QRectF(0, 0, 6, 6), QRectF(0, 0, 6, 6) } },
        { "all zero draws nothing", limited({ 0, 0 }), 0, 200, 6, std::nullopt },
        { "a negative part draws nothing", limited({ -0.2, 0.3 }), 0, 200, 6, std::nullopt },
        { "and does not shift the next", limited({ -0.2, 0.3 }), 1, 200, 6,
            Geometry { QRectF(0, 0, 60, 6), QRectF(0, 0, 60, 6) } },
        { "not a number counts as 0", limited({ std::nan(""), 0.5 }), 1, 100, 4,
            Geometry { QRectF(0, 0, 50, 4), QRectF(0, 0, 50, 4) } },
        { "above 1 is limited to 1", limited({ 1.5 }), 0, 100, 4,
            Geometry { QRectF(0, 0, 100, 4), QRectF(0, 0, 100, 4) } },
        { "empty list", {}, 0, 100, 4, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GaugePiece piece { c.fractions, c.index, c.height };
        EXPECT_EQ(piece.geometry(QRectF(0, 0, c.width, c.height)), c.expected);
    }
}

// With height 6 the ends have radius 3. The point (0.3, 0.3) is about 3.8 from the centre of the
// left end at (3, 3), so it falls outside the curve. At the seam, x = 60, both pieces must be
// square: points near the top edge at 59 and 61 are still inside.
TEST(GaugeTest, PiecesShareOneCapsule)
{
    auto fractions = limited({ 0.3, 0.2 });
    QRectF rect(0, 0, 200, 6);
    QPainterPath first = GaugePiece { fractions, 0, 6 }.path(rect);
    QPainterPath second = GaugePiece { fractions, 1, 6 }.path(rect);
    // The round left end belongs to the first piece, the round right end to the second.
    EXPECT_FALSE(first.contains(QPointF(0.3, 0.3)));
    EXPECT_TRUE(first.contains(QPointF(3, 3)));
    EXPECT_TRUE(first.contains(QPointF(59, 0.3)));
    EXPECT_FALSE(second.contains(QPointF(99.7, 0.3)));
    EXPECT_TRUE(second.contains(QPointF(61, 0.3)));
    // The first piece must end at the seam, or it would paint over its neighbour; the extra 0.001
    // allows for rounding.
    EXPECT_TRUE(GaugePiece({ fractions, 0, 6 }).path(QRectF(0, 0, 200, 6)).boundingRect().right() <= 60.001);
}

TEST(GaugeTest, FillGaugeDrawsEachPartAtItsWidthOverTheTrack)
{
    FillGauge gauge(std::vector<FillGauge::Part> { { 0.3, Palette::cpu() }, { 0.2, Palette::gpu() } },
        Palette::track(), 6);
    // Row 3 runs through the middle, where the round ends take least away. On 200 pixels the parts
    // fill columns 0 to 59 and 60 to 99, and the track shows from 100; one pixel of tolerance
    // covers smoothed edges.
    QImage image = test::render(gauge, { 200, 6 });
    auto cpu = test::spanOf(image, 3, 0x2A78D6);
    auto gpu = test::spanOf(image, 3, 0xE87BA4);
    auto track = test::spanOf(image, 3, 0xE8E8ED);
    EXPECT_NEAR(cpu.first, 0, 1);
    EXPECT_NEAR(cpu.second, 59, 1);
    EXPECT_NEAR(gpu.first, 60, 1);
    EXPECT_NEAR(gpu.second, 99, 1);
    EXPECT_NEAR(track.first, 100, 1);

    gauge.setParts({ { 0, Palette::cpu() } });
    image = test::render(gauge, { 200, 6 });
    EXPECT_EQ(test::columnsOf(image, 3, 0x2A78D6), 0);
    // The bare track is asked for 190 of the 200 columns, since its smoothed ends may not have the
    // exact colour.
    EXPECT_GT(test::columnsOf(image, 3, 0xE8E8ED), 190);
}

// A share that moves less than an eighth of a pixel on the gauge keeps its drawing; what moves an
// edge further, changes a colour or adds a part repaints, and small steps that add up do too.
TEST(GaugeTest, FillGaugeRepaintsOnlyForAChangeItsDrawingShows)
{
    using Parts = std::vector<FillGauge::Part>;
    FillGauge gauge(Parts { { 0.3, Palette::memoryApp() } }, Palette::track(), 6);
    gauge.resize(200, 6);
    gauge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    test::PaintCount paints(gauge);
    // Takes away the paints caused by showing the window, so the first step counts only its own.
    paints.repaints();
    struct Step {
        const char* what;
        Parts parts;
        bool repaints;
    };
    // On 200 pixels an eighth of a pixel is a fraction of 0.000625. The distance counts from the
    // share last drawn, not last set: after the repaint at 0.305, the steps to 0.30525 and 0.3055
    // are 0.05 and 0.1 pixel away and stay quiet, and 0.30575 is 0.15 away and repaints. The order
    // of the steps therefore matters.
    const Step steps[] = {
        { "a few bytes more", { { 0.300001, Palette::memoryApp() } }, false },
        { "a pixel further", { { 0.305, Palette::memoryApp() } }, true },
        { "a twentieth of a pixel", { { 0.30525, Palette::memoryApp() } }, false },
        { "another", { { 0.3055, Palette::memoryApp() } }, false },
        { "a third: an eighth of a pixel from the drawing", { { 0.30575, Palette::memoryApp() } }, true },
        { "another colour", { { 0.30575, Palette::hot() } }, true },
        { "a thin second part", { { 0.30575, Palette::hot() }, { 0.0001, Palette::memoryWired() } }, true },
        { "the second part gone", { { 0.30575, Palette::hot() } }, true },
        { "empty", { { 0, Palette::hot() } }, true },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        gauge.setParts(step.parts);
        // The new parts are kept even when no repaint follows, so a reader of parts() never gets
        // the drawn but older share.
        EXPECT_EQ(gauge.parts(), step.parts);
        EXPECT_EQ(paints.repaints() > 0, step.repaints);
    }
}

TEST(GaugeTest, TemperatureBandsAndFraction)
{
    struct Case {
        double celsius;
        const DynamicColor* color;
        double fraction;
    };
    // The fraction is (celsius - 20) / 85, held between 0.02 and 1: 70 gives 50 / 85, 20 would
    // give 0 and is raised to 0.02, and 105 reaches 1. The limits 70 and 88 already belong to the
    // warmer band. Not a number takes the hot colour but the smallest fill.
    const Case cases[] = {
        { 69.9, &Palette::battery(), 49.9 / 85 },
        { 70, &Palette::disk(), 50.0 / 85 },
        { 87.9, &Palette::disk(), 67.9 / 85 },
        { 88, &Palette::hot(), 68.0 / 85 },
        { 20, &Palette::battery(), 0.02 },
        { -5, &Palette::battery(), 0.02 },
        { 105, &Palette::hot(), 1 },
        { 130, &Palette::hot(), 1 },
        { std::nan(""), &Palette::hot(), 0.02 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.celsius);
        // Compares addresses, so bandColor must return a reference to the palette's own entry; an
        // equal copy would fail.
        EXPECT_EQ(&TemperatureGauge::bandColor(c.celsius), c.color);
        EXPECT_DOUBLE_EQ(TemperatureGauge::fraction(c.celsius), c.fraction);
    }
    TemperatureGauge gauge(88, 6);
    ASSERT_EQ(gauge.parts().size(), 1u);
    EXPECT_EQ(gauge.parts()[0].color, Palette::hot());
}

TEST(GaugeTest, CpuGaugeTurnsHotAtNinetyPercent)
{
    // The sum decides, and 0.9 itself is already hot: 0.5 + 0.4 turns both parts, while 0.5 + 0.39
    // stays cool. The second part has the first one's colour at half opacity in both cases.
    auto hot = cpuGaugeParts(0.5, 0.4);
    ASSERT_EQ(hot.size(), 2u);
    EXPECT_EQ(hot[0], std::make_pair(0.5, Palette::hot()));
    EXPECT_EQ(hot[1], std::make_pair(0.4, Palette::hot().withOpacity(0.5)));
    auto cool = cpuGaugeParts(0.5, 0.39);
    EXPECT_EQ(cool[0].second, Palette::cpu());
    EXPECT_EQ(cool[1].second, Palette::cpu().withOpacity(0.5));
    FillGauge gauge(hot, Palette::track(), 6);
    EXPECT_EQ(gauge.parts().size(), 2u);
    EXPECT_EQ(gauge.parts()[1].fraction, 0.4);
}

TEST(GaugeTest, MeterBarFillsItsFraction)
{
    MeterBar bar(0.5, Palette::network(), 4);
    QImage image = test::render(bar, { 200, 4 });
    auto fill = test::spanOf(image, 2, 0x1BAF7A);
    EXPECT_NEAR(fill.second, 99, 1);
    // The same bar was just drawn half full, so this also shows that the old fill is gone once the
    // fraction counts as 0.
    bar.setFraction(std::nan(""));
    image = test::render(bar, { 200, 4 });
    EXPECT_EQ(test::columnsOf(image, 2, 0x1BAF7A), 0);
}

} // namespace
} // namespace tarnel
