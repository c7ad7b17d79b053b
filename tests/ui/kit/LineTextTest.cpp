/*
 * Checks a one-line text widget: what it shows when it is too narrow, when a new text makes its
 * window lay out again, how a held width scales, and when the full text becomes its tooltip. Test
 * widths are mostly fractions of the line's own size hint, so they do not depend on the installed
 * font. The text scale is shared state, and the test that changes it puts it back to 1.0.
 */
#include "ui/kit/LineText.h"

#include "ui/kit/PlainToolTip.h"
#include "ui/kit/TextScale.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

namespace tarnel {
namespace {

// The first and last words differ, so the start and end of a shortened text tell which part was
// kept.
const QString Long = QStringLiteral("alpha-beta-gamma-delta-epsilon-zeta");

TEST(LineTextTest, ACutTextKeepsTheEndItWasAskedToKeep)
{
    struct Case {
        LineText::Cut cut;
        bool keepsHead;
        bool keepsTail;
    };
    const Case cases[] = {
        { LineText::Cut::end, true, false },
        { LineText::Cut::head, false, true },
        { LineText::Cut::middle, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.cut));
        LineText line(Long, 12);
        line.setCut(c.cut);
        // Half the natural width forces a cut. The size hint must go on describing the whole text
        // while it is cut, as the resize back to it below relies on that.
        line.resize(line.sizeHint().width() / 2, line.sizeHint().height());
        const QString shown = line.shownText();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_EQ(shown.startsWith(QStringLiteral("alpha")), c.keepsHead) << shown.toStdString();
        EXPECT_EQ(shown.endsWith(QStringLiteral("zeta")), c.keepsTail) << shown.toStdString();
        // At its natural width nothing is cut.
        line.resize(line.sizeHint());
        EXPECT_EQ(line.shownText(), Long);
    }
    LineText never(Long, 12);
    never.setCut(LineText::Cut::never);
    never.resize(10, never.sizeHint().height());
    EXPECT_EQ(never.shownText(), Long);
    // A line that is never cut asks for its full size as its minimum, so a layout does not squeeze
    // it.
    EXPECT_EQ(never.minimumSizeHint(), never.sizeHint());
}

// Counts the layout requests a holder receives.
class LayoutRequests : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++count;
        // False lets the event go on to the holder, whose layout still has to act on it.
        return false;
    }
};

// A line in a shown, laid-out holder; returns the layout requests after `change` ran.
int requestsAfter(const std::function<void(LineText&)>& prepare, const QString& next)
{
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    auto* line = new LineText(QStringLiteral("12%"), 12);
    prepare(*line);
    layout->addWidget(line);
    holder.show();
    // Delivers the requests that adding and showing the line caused. The filter goes in only
    // afterwards, so the count covers the new text alone.
    QApplication::processEvents();
    LayoutRequests requests;
    holder.installEventFilter(&requests);
    line->setText(next);
    // Layout requests are posted, not sent, and would go uncounted without this.
    QApplication::processEvents();
    EXPECT_EQ(line->text(), next);
    return requests.count;
}

TEST(LineTextTest, AShrinkingTextIsCutOnlyBelowItsSmallestSize)
{
    LineText line(Long, 12);
    line.setMinimumScale(0.8);
    const int natural = line.sizeHint().width();
    // At nine tenths of the width a scale of about 0.9 suffices, above the 0.8 limit. Six tenths
    // would need about 0.6, so the text is cut instead.
    line.resize(natural * 9 / 10, line.sizeHint().height());
    EXPECT_EQ(line.shownText(), Long) << "a tenth too narrow: smaller, whole";
    line.resize(natural * 6 / 10, line.sizeHint().height());
    EXPECT_TRUE(line.shownText().contains(QChar(0x2026))) << "under 80 %: cut";
}

TEST(LineTextTest, OnlyATextOfAnotherSizeLaysTheWindowOutAgain)
{
    const auto plain = [](LineText&) {};
    // Secures the premise of the first check below: if the two texts differed in size, a layout
    // request would be correct.
    LineText probe(QStringLiteral("12%"), 12);
    probe.setMonospaced(true);
    const QSize before = probe.sizeHint();
    probe.setText(QStringLiteral("34%"));
    ASSERT_EQ(probe.sizeHint(), before) << "digits of the fixed-width face are equally wide";

    EXPECT_EQ(requestsAfter([](LineText& l) { l.setMonospaced(true); }, QStringLiteral("34%")), 0);
    EXPECT_GT(requestsAfter(plain, QStringLiteral("A much longer text")), 0);
    // With the size not following the text, or the width held, even a much longer text must not
    // trigger a layout.
    EXPECT_EQ(requestsAfter([](LineText& l) { l.setSizeFollowsText(false); }, QStringLiteral("A much longer text")), 0);
    EXPECT_EQ(requestsAfter([](LineText& l) { l.holdWidth(80); }, QStringLiteral("A much longer text")), 0);
}

TEST(LineTextTest, AHeldWidthFollowsTheTextScale)
{
    LineText line(QStringLiteral("1.5%"), 12);
    line.holdWidth(80);
    EXPECT_EQ(line.width(), 80);
    line.setText(Long);
    EXPECT_EQ(line.width(), 80);
    TextScale::shared().setValue(1.5);
    // 80 × 1.5 = 120, applied to the existing line without another holdWidth call.
    EXPECT_EQ(line.width(), 120);
    TextScale::shared().setValue(1.0);
    EXPECT_EQ(line.width(), 80);

    LineText unscaled(QStringLiteral("1.5%"), 12);
    // With false the width is taken as it is and stays 56 at a scale of 1.5.
    unscaled.holdWidth(56, false);
    TextScale::shared().setValue(1.5);
    EXPECT_EQ(unscaled.width(), 56);
    TextScale::shared().setValue(1.0);
}

TEST(LineTextTest, ACutTextShowsInFullAsItsHoverText)
{
    LineText line(Long, 12);
    line.setFullTextTip(true);
    line.show();
    line.resize(line.sizeHint());
    EXPECT_TRUE(line.toolTip().isEmpty());
    // The tip depends on the width too: it appears when a resize cuts the text, with the text
    // itself unchanged.
    line.resize(line.sizeHint().width() / 2, line.height());
    EXPECT_EQ(line.toolTip(), plainToolTip(Long));
    // Outside text that looks like markup is shown as written.
    line.setText(QStringLiteral("<b>bold</b> ") + Long);
    EXPECT_EQ(line.toolTip(), plainToolTip(QStringLiteral("<b>bold</b> ") + Long));
    EXPECT_TRUE(line.toolTip().contains(QStringLiteral("&lt;b&gt;")));
    // This fits in the halved width, so the earlier tip has to go.
    line.setText(QStringLiteral("short"));
    EXPECT_TRUE(line.toolTip().isEmpty());

    // Without it the line keeps whatever hover text its owner gave.
    LineText owned(Long, 12);
    owned.setToolTip(QStringLiteral("the owner's"));
    owned.show();
    // The text is cut here as well, but the option is off, so neither the resize nor the new text
    // may touch the tip.
    owned.resize(20, owned.sizeHint().height());
    owned.setText(Long + Long);
    EXPECT_EQ(owned.toolTip(), QStringLiteral("the owner's"));
}

} // namespace
} // namespace tarnel
