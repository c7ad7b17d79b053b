#include "ui/hover/HoverCardView.h"

#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

#include <QImage>

namespace tarnel {
namespace {

// The card's one-line texts keep outside text as it stands, cut it in the middle, show it in
// full on hover, and paint the path in the secondary text colour (a tint the old label lost).
TEST(HoverCardViewTest, PathAndProcessNamesAreCutPlainLinesInTheirColours)
{
    const std::string path = "/home/someone/src/a-project-with-a-rather-long-name/and/a/deep/folder/inside/it";
    const std::string name = "<b>worker</b>-with-a-name-long-enough-to-be-cut-in-the-middle-of-the-card";
    HoverCardSpec spec;
    spec.title = "shop-frontend";
    spec.caption = "Processes";
    spec.lines.push_back({ "Path", HoverCardSpec::Line::Kind::path, path });
    spec.processes.push_back({ std::nullopt, name, 41, {}, "6 MB" });
    HoverCardView card(spec, [](const HoverAction&) {});
    card.show();

    const LineText* pathLine = nullptr;
    const LineText* nameLine = nullptr;
    for (const LineText* line : card.findChildren<LineText*>()) {
        if (line->text() == QString::fromStdString(path))
            pathLine = line;
        if (line->text() == QString::fromStdString(name))
            nameLine = line;
    }
    ASSERT_TRUE(pathLine);
    ASSERT_TRUE(nameLine) << "the name is shown as written, not read as markup";
    for (const LineText* line : { pathLine, nameLine }) {
        EXPECT_TRUE(line->shownText().contains(QChar(0x2026))) << line->shownText().toStdString();
        EXPECT_TRUE(line->shownText().endsWith(line->text().right(4)));
        EXPECT_TRUE(line->toolTip().contains(line->text().right(20).toHtmlEscaped()));
    }

    // The darkest pixel of each line: the path's is the secondary colour, the name's the primary one.
    const QImage picture = card.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto darkest = [&](const LineText* line) {
        const QRect area(line->mapTo(&card, QPoint(0, 0)), line->size());
        int least = 255;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                least = std::min(least, qGray(picture.pixel(x, y)));
        return least;
    };
    EXPECT_LT(darkest(nameLine), 60);
    EXPECT_GT(darkest(pathLine), darkest(nameLine) + 40);
}

} // namespace
} // namespace tarnel
