/*
 * Checks how values become the arcs of a ring and the pieces of a bar, mostly on the computed
 * geometry and once on rendered pixels. Values are turned into shares of their total, then gaps
 * are taken off, so a part can be too small to draw. Such a part still keeps its index, which lets
 * callers match results to segments by position.
 */
#include "ui/kit/Donut.h"

#include "KitTestSupport.h"
#include "ui/kit/Palette.h"
#include "ui/kit/StackedBar.h"
#include "ui/kit/StackedPiece.h"

#include <gtest/gtest.h>

#include <QLabel>

namespace tarnel {
namespace {

// Gives the segments distinct names, s0, s1 and so on, but one colour, so that results depend on
// the values alone.
std::vector<DonutSegment> segments(std::initializer_list<double> values)
{
    std::vector<DonutSegment> list;
    int i = 0;
    for (double value : values)
        list.push_back({ "s" + std::to_string(i++), value, Palette::cpu() });
    return list;
}

TEST(DonutTest, FiguresTheEyeCannotSeeLeaveTheRingAsDrawn)
{
    // Both appearances get the same value, so the comparison doesn't hinge on light or dark.
    const DynamicColor blue { 0xff0000ff, 0xff0000ff };
    const DynamicColor red { 0xffff0000, 0xffff0000 };
    const std::vector<DonutSegment> base { { "a", 1000, blue }, { "b", 3000, red } };
    struct Case {
        const char* what;
        std::vector<DonutSegment> next;
        // One byte more moves the border from 0.25 to about 0.2502 of the turn; 1100 moves it to
        // about 0.268. A changed colour or number of parts counts as visible however small the
        // part.
        bool same;
    } cases[] = {
        { "a few bytes more", { { "a", 1001, blue }, { "b", 3000, red } }, true },
        { "a visible share", { { "a", 1100, blue }, { "b", 3000, red } }, false },
        { "another colour", { { "a", 1000, red }, { "b", 3000, red } }, false },
        { "a part more", { { "a", 1000, blue }, { "b", 3000, red }, { "c", 1, red } }, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(Donut::looksTheSame(base, c.next), c.same) << c.what;

    // The donut keeps the new figures either way; it repaints only for a visible change.
    Donut donut(base, 10);
    // The first case is the one that looks the same, so here a skipped repaint could also have
    // lost the new values.
    donut.setSegments(cases[0].next);
    EXPECT_EQ(donut.segments(), cases[0].next);
}

TEST(DonutTest, ArcsSplitTheTurnWithGaps)
{
    auto single = Donut::arcs(segments({ 5 }));
    ASSERT_EQ(single.size(), 1u);
    // A lone segment gets no gap, so its ring closes: a full turn from -90 to 270 degrees.
    EXPECT_EQ(single[0], (RingArc { 0, 1, 0 }));
    auto full = single[0].angles();
    ASSERT_TRUE(full);
    EXPECT_DOUBLE_EQ(full->first, -90);
    EXPECT_DOUBLE_EQ(full->second, 270);

    auto halves = Donut::arcs(segments({ 1, 1 }));
    auto first = halves[0].angles();
    auto second = halves[1].angles();
    ASSERT_TRUE(first && second);
    // Each end gives up 0.006 of a turn, 2.16 degrees, so neighbours stand 4.32 degrees apart.
    EXPECT_NEAR(first->first, -90 + 2.16, 1e-9);
    EXPECT_NEAR(first->second, 90 - 2.16, 1e-9);
    EXPECT_NEAR(second->first, 90 + 2.16, 1e-9);

    // A zero or negative segment, and one of 0.012 turns or less, vanishes in its gaps.
    auto mixed = Donut::arcs(segments({ 0, -4, 0.012, 0.988 }));
    EXPECT_FALSE(mixed[0].angles());
    EXPECT_FALSE(mixed[1].angles());
    EXPECT_FALSE(mixed[2].angles());
    EXPECT_TRUE(mixed[3].angles());
    // The negative value counts as zero: the total is 1 and the last arc starts right after 0.012.
    // Had -4 been summed, every share would be wrong.
    EXPECT_DOUBLE_EQ(mixed[3].start, 0.012);

    // A total of zero must give empty paths rather than a division by zero.
    for (const auto& arc : Donut::arcs(segments({ 0, 0 })))
        EXPECT_TRUE(arc.path(QRectF(0, 0, 100, 100)).isEmpty());
}

TEST(DonutTest, AllZeroDonutDrawsOnlyItsCentre)
{
    auto centre = new QLabel(QStringLiteral("16 GB"));
    Donut donut(segments({ 0, 0 }), 10, centre);
    QImage image = test::render(donut, { 100, 100 });
    EXPECT_EQ(test::columnsOf(image, 5, 0x2A78D6), 0);
    // The donut becomes the label's parent and so deletes it; the test must not.
    EXPECT_EQ(centre->parentWidget(), &donut);
    EXPECT_EQ(centre->geometry().center(), QRect(0, 0, 100, 100).center());

    // The turn starts at the top, where two or more segments would leave a gap. A single one has
    // none, so the pixel checked below is covered.
    donut.setSegments(segments({ 1 }));
    image = test::render(donut, { 100, 100 });
    // The stroke's outer edge touches the frame: the top row at the middle is ring.
    EXPECT_TRUE(test::near(image.pixel(50, 1), 0x2A78D6));
}

TEST(DonutTest, StackedPiecesKeepTheirGaps)
{
    QRectF bounds(0, 0, 104, 8);
    std::vector<double> values { 5, 0, 5 };
    auto a = StackedPiece { values, 0, 2 }.rect(bounds);
    auto b = StackedPiece { values, 1, 2 }.rect(bounds);
    auto c = StackedPiece { values, 2, 2 }.rect(bounds);
    ASSERT_TRUE(a && c);
    EXPECT_FALSE(b);
    // Two gaps of 2 leave 100 of the 104, and 5 of 10 takes half of that.
    EXPECT_DOUBLE_EQ(a->width(), 50);
    EXPECT_DOUBLE_EQ(c->width(), 50);
    EXPECT_DOUBLE_EQ(c->left() - a->right(), 4); // the empty middle piece keeps its gap

    // Narrower than the gaps: nothing.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_FALSE((StackedPiece { { 1, 1, 1 }, i, 2 }.rect(QRectF(0, 0, 3, 8))));
    // A negative value becomes zero instead of being dropped, so the list keeps its length and
    // order.
    EXPECT_EQ(StackedBar::clampedValues(segments({ -1, 2 })), (std::vector<double> { 0, 2 }));
}

} // namespace
} // namespace tarnel
