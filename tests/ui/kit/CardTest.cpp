/*
 * Checks that cards repaint, lay out, report and scale as the code around them relies on. Most
 * tests build a small widget tree, show it or render it to an image, and then compare pixels,
 * geometry or paint counts. Two helpers supply the trees: a fixed-size box, and a card of live
 * figures that exists with and without backdrops so that both can be compared. The text scale is
 * shared by the whole process, so the test that changes it runs in a fixture that puts it back.
 */
#include "ui/kit/Card.h"

#include "KitTestSupport.h"
#include "ui/kit/BigFigure.h"
#include "ui/kit/CardHeader.h"
#include "ui/kit/FillGauge.h"
#include "ui/kit/IconBadge.h"
#include "ui/kit/MiniBars.h"
#include "ui/kit/Palette.h"
#include "ui/kit/SnapshotRendering.h"
#include "ui/kit/SnapshotScroll.h"
#include "ui/kit/SnapshotSegments.h"
#include "ui/kit/StatColumn.h"
#include "ui/kit/TextScale.h"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace tarnel {
namespace {

// TearDown runs after a failed assertion too, so a scale set by one test can't leak into the sizes
// another one measures.
class ScaledText : public testing::Test {
protected:
    void TearDown() override { TextScale::shared().setValue(1.0); }
};

// A bare QWidget has no size hint, so the fixed size is what gives a layout something to place.
// The box starts without a parent; the layout or card that takes it provides one.
QWidget* box(int width, int height)
{
    auto widget = new QWidget;
    widget->setFixedSize(width, height);
    return widget;
}

// A card of the figures that change each sample: a large figure, a column, a gauge and a chart.
struct FigureCard {
    // The flag changes nothing but the backdrops, so a difference between the two renderings can
    // come only from them.
    explicit FigureCard(bool backdrops)
    {
        auto* inner = new QWidget;
        auto* layout = new QVBoxLayout(inner);
        figure = new BigFigure(QStringLiteral("42"), QStringLiteral("%"), 32);
        // The share matches the text: 5.2 of 16 is 0.325, and the later update to 6.8 GB uses
        // 0.425.
        column = new StatColumn({ QStringLiteral("App"), QStringLiteral("5.2 GB"), Palette::memoryApp(), 0.325,
            std::nullopt });
        gauge = new FillGauge(std::vector<FillGauge::Part> { { 0.4, Palette::memory() } }, Palette::track(), 6);
        bars = new MiniBars(Palette::cpu(), 44, 1.0);
        bars->setFixedHeight(38);
        bars->setValues({ 0.2, 0.5, 0.9, 0.35 });
        if (backdrops) {
            figure->setBackdrop(Palette::cardBackground());
            column->setBackdrop(Palette::cardBackground());
            gauge->setBackdrop(Palette::cardBackground());
            bars->setBackdrop(Palette::cardBackground());
        }
        for (QWidget* widget : std::initializer_list<QWidget*> { figure, column, gauge, bars })
            layout->addWidget(widget);
        // The layout has made the four figures children of `inner`, and the card takes `inner` in
        // turn.
        card = std::make_unique<Card>(14, std::nullopt, inner);
    }
    // Owns the whole tree; the raw pointers below are valid only as long as this card lives.
    std::unique_ptr<Card> card;
    BigFigure* figure;
    StatColumn* column;
    FillGauge* gauge;
    MiniBars* bars;
};

// Figures that fill their own rectangle with the card's colour draw what they drew over the card
// before, and a new value repaints them alone: the card beneath is not painted again.
TEST(CardTest, FiguresOnTheCardsColourRepaintWithoutTheCard)
{
    // Colours depend on the appearance, so a backdrop that matched the card in one could still
    // show as a box in the other.
    for (Appearance appearance : { Appearance::light, Appearance::dark }) {
        SCOPED_TRACE(appearance == Appearance::light ? "light" : "dark");
        FigureCard plain(false);
        FigureCard filled(true);
        EXPECT_EQ(test::render(*filled.card, { 320, 260 }, appearance),
            test::render(*plain.card, { 320, 260 }, appearance));
    }

    FigureCard shown(true);
    shown.card->resize(320, 260);
    shown.card->show();
    // Paint events reach a window only once it is exposed; without the wait, a count of zero would
    // prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.card.get()));
    test::PaintCount cardPaints(*shown.card);
    test::PaintCount figurePaints(*shown.figure);
    test::PaintCount columnPaints(*shown.column);
    test::PaintCount gaugePaints(*shown.gauge);
    test::PaintCount barPaints(*shown.bars);
    // Each call counts from the one before, so this one discards the paints that came from showing
    // the window.
    cardPaints.repaints();
    shown.figure->setFigure(QStringLiteral("57"), QStringLiteral("%"));
    shown.column->setContent({ QStringLiteral("App"), QStringLiteral("6.8 GB"), Palette::memoryApp(), 0.425,
        std::nullopt });
    shown.gauge->setParts({ { 0.7, Palette::memory() } });
    shown.bars->setValues({ 0.5, 0.9, 0.35, 0.8 });
    // Qt paints the parent again beneath a child that isn't opaque, so a figure that lost its
    // backdrop's opacity would raise this count.
    EXPECT_EQ(cardPaints.repaints(), 0);
    // Only "at least once" is asked of the figures; how many paint events an update takes is left
    // open.
    EXPECT_GT(figurePaints.repaints(), 0);
    EXPECT_GT(columnPaints.repaints(), 0);
    EXPECT_GT(gaugePaints.repaints(), 0);
    EXPECT_GT(barPaints.repaints(), 0);
}

TEST(CardTest, EveryCardPublishesItsSurfaceAndWhatItShowsInViewOrder)
{
    QWidget window;
    auto layout = new QHBoxLayout(&window);
    auto figures = new QWidget;
    auto column = new QHBoxLayout(figures);
    QWidget* figure = box(30, 20);
    QWidget* hidden = box(30, 20);
    column->addWidget(figure);
    column->addWidget(hidden);
    // An explicit hide() survives the window's show(), so this box stays in the layout's tree but
    // must be missing from the anchors.
    hidden->hide();
    auto left = new Card(14, std::nullopt, figures);
    auto right = new Card(14, Pane::memory, box(40, 20));
    layout->addWidget(left);
    layout->addWidget(right);
    window.resize(300, 200);
    window.show();

    // One list holds both kinds of anchor. Splitting it by isObstacle keeps the order within each
    // kind, which the index checks below depend on.
    auto anchors = collectTarnelSurfaces(&window);
    std::vector<TarnelSurfaceAnchor> surfaces, shown;
    for (const auto& anchor : anchors)
        (anchor.isObstacle ? shown : surfaces).push_back(anchor);
    ASSERT_EQ(surfaces.size(), 2u);
    EXPECT_EQ(surfaces[0].anchor, left);
    EXPECT_EQ(surfaces[0].pane, std::nullopt);
    EXPECT_FALSE(surfaces[0].isGraph);
    EXPECT_EQ(surfaces[1].pane, Pane::memory);
    // The card is a direct child of the window, so its geometry is already in the window's
    // coordinates.
    EXPECT_EQ(surfaces[1].rectIn(&window), right->geometry());
    // The caretaker keeps clear of what a card shows: its leaf widgets, not the boxes that hold them.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].anchor, figure);
    // The right card's box has no variable of its own, so it is found as the card's first child.
    EXPECT_EQ(shown[1].anchor, right->findChildren<QWidget*>().front());
    EXPECT_TRUE(collectTarnelSurfaces(box(1, 1)).empty());
}

TEST(CardTest, ASurfaceIsPlacedInItsReadersCoordinatesWhereverTheReaderSits)
{
    // Read by a widget that holds it (the stage) and by one beside it: the same place on screen.
    QWidget window;
    window.resize(400, 300);
    auto* stage = new QWidget(&window);
    stage->setGeometry(30, 40, 300, 200);
    auto* holder = new QWidget(stage);
    // The holder begins left of the stage's edge, so the expected x is negative: the rectangle is
    // neither clipped nor moved inside the reader.
    holder->setGeometry(-15, 25, 200, 150);
    auto* card = new QWidget(holder);
    card->setGeometry(12, 7, 80, 60);
    auto* beside = new QWidget(&window);
    beside->setGeometry(5, 210, 50, 50);
    window.show();
    TarnelSurfaceAnchor surface;
    surface.anchor = card;
    // Offsets add up through the holder: -15 + 12 = -3 and 25 + 7 = 32.
    EXPECT_EQ(surface.rectIn(stage), QRect(-3, 32, 80, 60));
    EXPECT_EQ(surface.rectIn(holder), QRect(12, 7, 80, 60));
    // Neither widget holds the other, so the way goes through the window: the card lies at (27,
    // 72) there, and taking off (5, 210) leaves (22, -138).
    EXPECT_EQ(surface.rectIn(beside), QRect(22, -138, 80, 60));
    EXPECT_EQ(surface.rectIn(card), QRect(0, 0, 80, 60));
    card->hide();
    // A surface that went into hiding after it was collected yields a null rectangle, not its last
    // place.
    EXPECT_EQ(surface.rectIn(stage), QRect());
}

TEST(CardTest, CardStretchesAndKeepsItsContentAtTheTopLeadingCorner)
{
    QWidget window;
    auto layout = new QVBoxLayout(&window);
    // Without margins the card's height must equal the window's 400, though its content is only 20
    // tall.
    layout->setContentsMargins(0, 0, 0, 0);
    auto content = box(40, 20);
    auto card = new Card(14, std::nullopt, content);
    layout->addWidget(card);
    window.resize(300, 400);
    window.show();
    EXPECT_EQ(card->height(), 400);
    EXPECT_EQ(content->geometry().topLeft(), QPoint(14, 14));

    QImage image = test::render(*card, { 300, 400 });
    EXPECT_TRUE(test::near(image.pixel(150, 390), 0xF5F5F7)); // filled to the bottom
    EXPECT_FALSE(test::near(image.pixel(0, 0), 0xF5F5F7));    // rounded corner
}

TEST_F(ScaledText, HeaderAndBadgeScaleTheirText)
{
    TextScale::shared().setValue(1.25);
    // 13 × 1.25 = 16.25; the chevron likewise is 10 × 1.25 = 12.5.
    EXPECT_DOUBLE_EQ(CardHeader::titleSize(), 16.25);
    EXPECT_DOUBLE_EQ(CardHeader::chevronSize(), 12.5);
    EXPECT_DOUBLE_EQ(IconBadge::glyphSize(20), 13);
    IconBadge badge("cpu", Palette::cpu(), 20);
    // The badge keeps the side it was given, even at the larger text scale.
    EXPECT_EQ(badge.sizeHint(), QSize(20, 20));
    EXPECT_DOUBLE_EQ(IconBadge::cornerRadius(20), 5.4);

    // The headers differ only in the last argument, so the extra width belongs to the chevron.
    CardHeader plain(QStringLiteral("Memory"), "memorychip", Palette::memory(), false);
    CardHeader chevron(QStringLiteral("Memory"), "memorychip", Palette::memory(), true);
    EXPECT_GT(chevron.sizeHint().width(), plain.sizeHint().width());
    int before = plain.sizeHint().width();
    // The header already exists when the scale drops, so its size hint must follow the current
    // scale instead of one remembered from construction.
    TextScale::shared().setValue(1.0);
    EXPECT_LT(plain.sizeHint().width(), before);
}

TEST(CardTest, SnapshotScrollStopsScrollingWhileRendering)
{
    QWidget window;
    auto layout = new QVBoxLayout(&window);
    // Three times the window's height, so the content can't fit without scrolling.
    auto content = box(100, 600);
    auto scroll = new SnapshotScroll(content);
    layout->addWidget(scroll);
    window.resize(200, 200);
    window.show();
    EXPECT_TRUE(scroll->isScrolling());
    EXPECT_NE(content->parentWidget(), scroll);

    // Set on the window, yet read from the content and obeyed by the scroll view: the state
    // reaches descendants.
    setSnapshotRendering(&window, true);
    EXPECT_TRUE(snapshotRendering(content));
    EXPECT_FALSE(scroll->isScrolling());
    EXPECT_EQ(content->parentWidget(), scroll);
    // The hint has to cover the full content, or a rendered picture would cut it off.
    EXPECT_GE(scroll->sizeHint().height(), 600);

    setSnapshotRendering(&window, false);
    EXPECT_TRUE(scroll->isScrolling());
    EXPECT_FALSE(snapshotRendering(content));
    // Scrolled or not, the content lies on what is behind the view (a panel's own background),
    // not on a box of the window colour.
    EXPECT_FALSE(content->autoFillBackground());
}

TEST(CardTest, SnapshotSegmentsHighlightOnlyTheSelectedSegment)
{
    // Index 5 is past both segments: none is marked, but both still get their rectangles.
    SnapshotSegments none({ QStringLiteral("1H"), QStringLiteral("24H") }, 5);
    SnapshotSegments first({ QStringLiteral("1H"), QStringLiteral("24H") }, 0);
    EXPECT_EQ(none.segmentRects().size(), 2u);
    QImage plain = test::render(none, none.sizeHint(), Appearance::dark);
    QImage marked = test::render(first, first.sizeHint(), Appearance::dark);
    // The same point is read in both images; equal labels give equal layouts, so only the
    // highlight can make it lighter.
    QPoint inside = first.segmentRects()[0].toRect().topLeft() + QPoint(2, 2);
    EXPECT_GT(qGray(marked.pixel(inside)), qGray(plain.pixel(inside)));

    // With no segments, index 0 selects nothing and the hint is still a valid size.
    SnapshotSegments empty({}, 0);
    EXPECT_EQ(empty.sizeHint(), QSize(4, 4));
}

} // namespace
} // namespace tarnel
