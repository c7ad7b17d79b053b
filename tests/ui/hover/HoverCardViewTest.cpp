#include "ui/hover/HoverCardView.h"
#include "ui/hover/HoverCards.h"

#include "ui/kit/LineText.h"
#include "ui/kit/Palette.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>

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
    spec.lines.push_back({ "Path", HoverCardSpec::Line::Kind::path, path, {}, std::nullopt });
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

// A title with nowhere to wrap breaks at the card's edge, between characters as a reader
// sees them; words that fit stay whole.
TEST(HoverCardViewTest, ATitleWithoutSpacesWrapsInsideTheCard)
{
    const QString accented = QString("e\u0301").repeated(40); // a letter and its combining accent
    const struct {
        QString title;
        bool broken;
    } cases[] = {
        { QString(120, QChar('L')), true },
        { accented, true },
        { "node server.js --port 3000", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        HoverCardSpec spec;
        spec.title = c.title.toStdString();
        HoverCardView card(spec, [](const HoverAction&) {});
        card.show();
        const QLabel* title = nullptr;
        for (const QLabel* label : card.findChildren<QLabel*>())
            if (QString(label->text()).remove(QChar(0x200B)) == c.title)
                title = label;
        ASSERT_TRUE(title);
        EXPECT_EQ(title->text().contains(QChar(0x200B)), c.broken);
        EXPECT_FALSE(title->text().contains(QString(QChar(0x200B)) + QChar(0x0301))) << "an accent stays on its letter";
        EXPECT_LE(title->mapTo(&card, QPoint(title->width(), 0)).x(), card.width());
        if (c.broken) {
            EXPECT_GE(title->height(), 2 * title->fontMetrics().height());
        }
    }
}

// Titles, captions and names from outside show their characters: no markup is read, no
// image loaded, and the card keeps its width; a direction override is replaced.
TEST(HoverCardViewTest, MarkupAndDirectionOverridesInOutsideTextShowAsWritten)
{
    const std::vector<std::string> titles { "<b>BOLD<i>italic", "<img width=30000 height=30000 src=\"/dev/zero\">",
        "evil\u202Egnp.exe" };
    for (const auto& title : titles) {
        SCOPED_TRACE(title);
        HoverCardSpec spec;
        spec.title = title;
        spec.caption = title;
        spec.processes.push_back({ std::nullopt, title, 41, {}, "6 MB" });
        HoverCardView card(spec, [](const HoverAction&) {});
        card.show();
        // The card is laid out at its own width: no text or image asks for more than it has.
        EXPECT_EQ(card.width(), HoverCardView::cardWidth());
        EXPECT_LE(card.minimumSizeHint().width(), HoverCardView::cardWidth());
        bool titleShown = false;
        for (const QLabel* label : card.findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            EXPECT_FALSE(label->text().contains(QChar(0x202E)));
            titleShown = titleShown || label->text().startsWith(QString::fromStdString(title).left(4));
        }
        for (const LineText* line : card.findChildren<LineText*>())
            EXPECT_FALSE(line->text().contains(QChar(0x202E)));
        EXPECT_TRUE(titleShown);
        card.grab(); // painting loads nothing and returns
    }
}

TEST(HoverCardPlacement, BesideItsAnchorInsideTheScreenNeverUnderThePopupItCameFrom)
{
    const QRect area(0, 24, 1920, 1056);
    const QSize card(300, 200);
    struct Case {
        const char* name;
        QRect anchor;
        std::optional<QRect> cover;
        HoverCardPlace expected;
    };
    // The card's top stands 24 px above the anchor's middle row (QRect's center rounds down).
    const Case cases[] {
        { "right of a name in the window", QRect(200, 300, 120, 18), std::nullopt, { { 322, 284 }, true } },
        { "left of a name at the right edge", QRect(1700, 300, 120, 18), std::nullopt, { { 1398, 284 }, false } },
        // The panel at the screen's right edge: beside the panel, not under it.
        { "beside the panel", QRect(1640, 200, 100, 18), QRect(1600, 24, 320, 600), { { 1298, 184 }, false } },
        { "a panel on the left", QRect(40, 200, 100, 18), QRect(0, 24, 320, 600), { { 322, 184 }, true } },
        { "near the bottom stays inside", QRect(200, 1070, 120, 10), std::nullopt, { { 322, 880 }, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HoverCardPlace place = hoverCardPlacement(c.anchor, card, area, c.cover);
        EXPECT_EQ(place.topLeft, c.expected.topLeft);
        EXPECT_EQ(place.arrowLeft, c.expected.arrowLeft);
        const QRect shown(place.topLeft, card);
        EXPECT_TRUE(area.contains(shown));
        if (c.cover) {
            EXPECT_FALSE(shown.intersects(*c.cover));
        }
    }
}

} // namespace
} // namespace tarnel
