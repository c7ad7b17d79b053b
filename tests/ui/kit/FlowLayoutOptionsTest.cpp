#include "ui/kit/FlowLayout.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace tarnel::test {
namespace {

std::vector<std::vector<int>> indices(const std::vector<FlowLayout::Line>& lines)
{
    std::vector<std::vector<int>> result;
    for (const auto& line : lines)
        if (!line.indices.empty())
            result.push_back(line.indices);
    return result;
}

// Lines, the measured size (with and without an offered width) and the placement of the chip flow
// that pushes lines against the trailing edge.
TEST(FlowLayoutOptions, TrailingChipsBreakCapAndAlignRight)
{
    const auto options = FlowLayout::trailingChips(5);
    struct Case {
        std::vector<QSize> sizes;
        std::optional<int> offered;
        std::vector<std::vector<int>> lines;
        QSize size;
    } cases[] = {
        { { { 40, 20 }, { 40, 10 }, { 40, 16 } }, 100, { { 0, 1 }, { 2 } }, { 85, 41 } },
        { { { 40, 20 }, { 55, 20 } }, 100, { { 0, 1 } }, { 100, 20 } },              // exactly full still fits
        { std::vector<QSize>(10, { 40, 20 }), 1000, { { 0, 1, 2, 3, 4, 5, 6, 7 }, { 8, 9 } }, { 355, 45 } }, // capped at 360
        { std::vector<QSize>(10, { 40, 20 }), std::nullopt, { { 0, 1, 2, 3, 4, 5, 6, 7 }, { 8, 9 } }, { 355, 45 } },
        { { { 40, 20 }, { 0, 20 }, { 40, 20 } }, 100, { { 0, 2 } }, { 85, 20 } },    // no width: no place, no gap
        { {}, 100, {}, { 0, 0 } },
        { { { 400, 20 }, { 10, 20 } }, std::nullopt, { { 0 }, { 1 } }, { 400, 45 } }, // too wide: a line of its own
    };
    for (const auto& c : cases) {
        const auto lines = FlowLayout::lines(c.sizes, FlowLayout::measuringWidth(c.offered, options), options);
        EXPECT_EQ(indices(lines), c.lines);
        EXPECT_EQ(FlowLayout::size(lines, options), c.size);
    }

    // Placed in 100 wide bounds: each line ends at the right edge, items centred in their line.
    const auto places = FlowLayout::placement({ { 40, 20 }, { 40, 10 }, { 40, 16 } }, QRect(0, 0, 100, 50), options);
    EXPECT_EQ(places[0], QRect(15, 0, 40, 20));
    EXPECT_EQ(places[1], QRect(60, 5, 40, 10));
    EXPECT_EQ(places[2], QRect(60, 25, 40, 16));
    // Placement is not capped: wide bounds keep all ten on one line.
    const auto wide = FlowLayout::placement(std::vector<QSize>(10, { 40, 20 }), QRect(0, 0, 600, 20), options);
    EXPECT_EQ(wide[0].topLeft(), QPoint(600 - 445, 0));
}

TEST(FlowLayoutOptions, LeadingLinksMeasureAt400AndKeepEveryItem)
{
    const auto options = FlowLayout::leadingLinks(6);
    struct Case {
        std::vector<QSize> sizes;
        std::optional<int> offered;
        std::vector<std::vector<int>> lines;
        QSize size;
    } cases[] = {
        { {}, std::nullopt, {}, { 0, 0 } },
        { { { 100, 20 }, { 100, 20 }, { 100, 20 } }, 210, { { 0, 1 }, { 2 } }, { 206, 46 } },
        { std::vector<QSize>(5, { 100, 20 }), std::nullopt, { { 0, 1, 2 }, { 3, 4 } }, { 312, 46 } },
        { std::vector<QSize>(5, { 100, 20 }), 1000, { { 0, 1, 2, 3, 4 } }, { 524, 20 } }, // no cap
        { { { 100, 20 }, { 0, 20 }, { 100, 20 } }, 210, { { 0, 1 }, { 2 } }, { 106, 46 } }, // zero width still spaced
    };
    for (const auto& c : cases) {
        const auto lines = FlowLayout::lines(c.sizes, FlowLayout::measuringWidth(c.offered, options), options);
        EXPECT_EQ(indices(lines), c.lines);
        EXPECT_EQ(FlowLayout::size(lines, options), c.size);
    }
    const auto places = FlowLayout::placement({ { 100, 20 }, { 100, 10 }, { 300, 20 } }, QRect(0, 0, 210, 60), options);
    EXPECT_EQ(places[0], QRect(0, 0, 100, 20));
    EXPECT_EQ(places[1], QRect(106, 5, 100, 10));
    EXPECT_EQ(places[2], QRect(0, 26, 300, 20)); // runs past the right edge, never shrunk
}

TEST(FlowLayoutOptions, AWidgetAsksForTheHeightOfItsWrappedLines)
{
    QWidget box;
    auto* flow = new FlowLayout(&box, FlowLayout::trailingChips(5));
    for (int i = 0; i < 3; ++i) {
        auto* chip = new QWidget;
        chip->setFixedSize(40, 20);
        flow->addWidget(chip);
    }
    EXPECT_EQ(flow->sizeHint(), QSize(130, 20));
    EXPECT_EQ(flow->heightForWidth(100), 45);
    EXPECT_EQ(flow->heightForWidth(1000), 20);
}

} // namespace
} // namespace tarnel::test
