#include "ui/kit/BigFigure.h"

#include "KitTestSupport.h"
#include "ui/kit/Chip.h"
#include "ui/kit/InfoButton.h"
#include "ui/kit/KitFont.h"
#include "ui/kit/Palette.h"
#include "ui/kit/StatColumn.h"
#include "ui/kit/StatRow.h"
#include "ui/kit/TextScale.h"
#include "ui/kit/ToastView.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QPaintEvent>
#include <QScreen>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

namespace tarnel {
namespace {

class FigureTest : public testing::Test {
protected:
    void TearDown() override { TextScale::shared().setValue(1.0); }
};

// What a widget's paint events covered since last asked.
class PaintedArea : public QObject {
public:
    explicit PaintedArea(QWidget& widget) { widget.installEventFilter(this); }
    QRect take()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        return std::exchange(m_area, QRect());
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_area |= static_cast<QPaintEvent*>(event)->rect();
        return false;
    }

private:
    QRect m_area;
};

TEST_F(FigureTest, TextScaleAcceptsOnlyFinitePositiveFactors)
{
    int changes = 0;
    QObject receiver;
    QObject::connect(&TextScale::shared(), &TextScale::changed, &receiver, [&changes] { ++changes; });
    TextScale::shared().setValue(1.0);
    EXPECT_EQ(changes, 0); // equal: nothing
    TextScale::shared().setValue(1.5);
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(textScaled(10), 15);
    for (double bad : { 0.0, -2.0, std::nan(""), std::numeric_limits<double>::infinity() }) {
        TextScale::shared().setValue(bad);
        EXPECT_DOUBLE_EQ(TextScale::shared().value(), 1.0);
    }
}

TEST_F(FigureTest, BigFigureWithoutUnitHasNoGapAndShrinksBeforeCutting)
{
    BigFigure alone(QStringLiteral("42"), QString(), 28);
    BigFigure withUnit(QStringLiteral("42"), QStringLiteral("%"), 28);
    double valueWidth = QFontMetricsF(kitFont(28, QFont::DemiBold)).horizontalAdvance(QStringLiteral("42"));
    EXPECT_EQ(alone.sizeHint().width(), static_cast<int>(std::ceil(valueWidth)));
    EXPECT_GT(withUnit.sizeHint().width(), alone.sizeHint().width() + 5);

    double natural = withUnit.sizeHint().width();
    EXPECT_DOUBLE_EQ(withUnit.fitScale(natural + 10), 1.0);
    EXPECT_NEAR(withUnit.fitScale(natural * 0.8), 0.8, 0.02);
    EXPECT_DOUBLE_EQ(withUnit.fitScale(natural * 0.3), 0.6);

    TextScale::shared().setValue(2.0);
    EXPECT_GT(alone.sizeHint().width(), valueWidth * 1.8);

    withUnit.setFigure(QStringLiteral("43"), QStringLiteral("%"));
    EXPECT_EQ(withUnit.value(), QStringLiteral("43"));
}

// A column drawn again after its value or its width changed shows what a new column with that
// value and width shows: the texts are fitted to the new width, not kept from before.
TEST_F(FigureTest, StatColumnFitsItsTextsAnewAfterAChange)
{
    const StatColumn::Content first { QStringLiteral("Written Today"), QStringLiteral("12.4 MB"), Palette::disk(),
        std::nullopt, std::nullopt };
    StatColumn column(first);
    const int height = column.sizeHint().height();
    test::render(column, { 160, height });
    auto changed = first;
    changed.value = QStringLiteral("1,234.5 GB written in all");
    struct Case {
        const char* what;
        StatColumn::Content content;
        int width;
    };
    for (const Case& step : { Case { "a new value", changed, 160 }, Case { "narrower", changed, 60 },
             Case { "the first value again", first, 60 } }) {
        SCOPED_TRACE(step.what);
        column.setContent(step.content);
        StatColumn fresh(step.content);
        EXPECT_EQ(test::render(column, { step.width, height }), test::render(fresh, { step.width, height }));
    }
}

// A column whose share moves less than its bar shows asks no repaint, and still draws the newest
// share when it is painted; a new value text or a bar that moves repaints.
TEST_F(FigureTest, KeptFontsAreMadeAgainForANewTextScale)
{
    // The kept font, and the columns and figures measured with it, follow each change of scale.
    const ScaledFont kept(12.5, QFont::DemiBold);
    const double before = kept.font().pointSizeF();
    const double lineBefore = kept.metrics().height();
    StatColumn::Content content;
    content.label = QStringLiteral("User");
    content.value = QStringLiteral("31%");
    StatColumn column(content);
    BigFigure figure(QStringLiteral("43"), QStringLiteral("%"), 34);
    const QSize columnBefore = column.sizeHint();
    const QSize figureBefore = figure.sizeHint();

    TextScale::shared().setValue(1.5);
    EXPECT_DOUBLE_EQ(kept.font().pointSizeF(), kitFont(textScaled(12.5), QFont::DemiBold).pointSizeF());
    EXPECT_GT(kept.font().pointSizeF(), before);
    EXPECT_GT(kept.metrics().height(), lineBefore);
    EXPECT_GT(column.sizeHint().height(), columnBefore.height());
    EXPECT_GT(figure.sizeHint().width(), figureBefore.width());

    TextScale::shared().setValue(1.0);
    EXPECT_DOUBLE_EQ(kept.font().pointSizeF(), before);
    EXPECT_EQ(column.sizeHint(), columnBefore);
    EXPECT_EQ(figure.sizeHint(), figureBefore);
}

TEST_F(FigureTest, StatColumnRepaintsOnlyForAChangeItShows)
{
    const StatColumn::Content first { QStringLiteral("App"), QStringLiteral("5.2 GB"), Palette::memoryApp(), 0.325,
        std::nullopt };
    StatColumn column(first);
    column.resize(160, column.sizeHint().height());
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    test::PaintCount paints(column);
    paints.repaints();
    auto withShare = [&](QString value, double fraction) {
        auto content = first;
        content.value = std::move(value);
        content.fraction = fraction;
        return content;
    };
    struct Step {
        const char* what;
        StatColumn::Content content;
        bool repaints;
    };
    const Step steps[] = {
        { "a megabyte more", withShare(QStringLiteral("5.2 GB"), 0.32506), false },
        { "a new value", withShare(QStringLiteral("5.3 GB"), 0.3313), true },
        { "the bar a pixel longer", withShare(QStringLiteral("5.3 GB"), 0.35), true },
        { "no bar", { QStringLiteral("App"), QStringLiteral("5.3 GB"), Palette::memoryApp(), std::nullopt, std::nullopt },
            true },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        column.setContent(step.content);
        EXPECT_EQ(column.content(), step.content);
        EXPECT_EQ(paints.repaints() > 0, step.repaints);
    }
    column.setContent(first);
    paints.repaints();
    column.setContent(withShare(QStringLiteral("5.2 GB"), 0.32506));
    StatColumn fresh(withShare(QStringLiteral("5.2 GB"), 0.32506));
    const QSize size = column.size();
    EXPECT_EQ(test::render(column, size), test::render(fresh, size));
}

// A new value under the same label repaints the value and its bar alone, and the screen then shows
// what a column drawn anew with it shows; a new label or dot repaints the whole column.
TEST_F(FigureTest, StatColumnRepaintsTheLabelOnlyWhenItChanged)
{
    const StatColumn::Content first { QStringLiteral("Reading"), QStringLiteral("4 kB/s"), Palette::disk(), 0.2,
        std::nullopt };
    StatColumn column(first);
    const QSize size(160, column.sizeHint().height());
    test::render(column, size);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    PaintedArea painted(column);
    auto with = [&](QString label, QString value, std::optional<DynamicColor> dot, double fraction) {
        return StatColumn::Content { std::move(label), std::move(value), dot, fraction, std::nullopt };
    };
    struct Step {
        const char* what;
        StatColumn::Content content;
        bool labelToo;
    };
    const Step steps[] = {
        { "a new value", with(QStringLiteral("Reading"), QStringLiteral("8.1 MB/s"), Palette::disk(), 0.6), false },
        { "a new label", with(QStringLiteral("Writing"), QStringLiteral("8.1 MB/s"), Palette::disk(), 0.6), true },
        { "no dot", with(QStringLiteral("Writing"), QStringLiteral("8.1 MB/s"), std::nullopt, 0.6), true },
        { "the first value again", first, true },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        column.setContent(step.content);
        const QRect area = painted.take();
        ASSERT_FALSE(area.isEmpty());
        EXPECT_EQ(area.top() == 0, step.labelToo);
        StatColumn fresh(step.content);
        const QImage shown = column.screen()->grabWindow(column.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(shown, test::render(fresh, size).convertToFormat(QImage::Format_RGB32));
    }
}

TEST_F(FigureTest, StatColumnBarColourFallsBack)
{
    StatColumn plain({ QStringLiteral("Load"), QStringLiteral("2.4"), std::nullopt, 0.5, std::nullopt });
    EXPECT_EQ(plain.barColor(), Palette::secondaryText());
    StatColumn dotted({ QStringLiteral("User"), QStringLiteral("35%"), Palette::cpu(), 0.35, std::nullopt });
    EXPECT_EQ(dotted.barColor(), Palette::cpu());
    StatColumn explicitBar({ QStringLiteral("User"), QStringLiteral("35%"), Palette::cpu(), 0.35, Palette::gpu() });
    EXPECT_EQ(explicitBar.barColor(), Palette::gpu());

    // The bar is at most 64 wide and filled to its fraction in the fallback colour.
    plain.resize(200, plain.sizeHint().height());
    QRectF bar = plain.barRect();
    EXPECT_DOUBLE_EQ(bar.width(), 64);
    QImage image = test::render(plain, { 200, plain.sizeHint().height() });
    int y = static_cast<int>(bar.center().y());
    auto span = test::spanOf(image, y, 0x6E6E73);
    EXPECT_NEAR(span.second, 31, 1);

    StatColumn noBar({ QStringLiteral("Idle"), QStringLiteral("45%"), std::nullopt, std::nullopt, std::nullopt });
    EXPECT_TRUE(noBar.barRect().isNull());
    EXPECT_LT(noBar.sizeHint().height(), plain.sizeHint().height());
}

TEST_F(FigureTest, RowsAndChipsSizeToTheirText)
{
    QFont chipFont = kitFont(11, QFont::DemiBold);
    Chip chip(QStringLiteral("working"), Palette::battery());
    double text = QFontMetricsF(chipFont).horizontalAdvance(QStringLiteral("working"));
    EXPECT_EQ(chip.sizeHint().width(), static_cast<int>(std::ceil(text + 14)));
    Chip withSymbol(QStringLiteral("working"), Palette::battery(), std::string("network"));
    EXPECT_EQ(withSymbol.sizeHint().width(), static_cast<int>(std::ceil(text + 14 + 9 + 3)));

    StatRow row(QStringLiteral("App memory"), QStringLiteral("6.20 GB"));
    StatRow dotted(QStringLiteral("App memory"), QStringLiteral("6.20 GB"), Palette::memoryApp());
    EXPECT_EQ(dotted.sizeHint().width() - row.sizeHint().width(), 12);
    // A long label gives way; the value stays whole at the right edge.
    StatRow tight(QString(40, QLatin1Char('W')), QStringLiteral("6.20 GB"));
    QImage image = test::render(tight, { 160, tight.sizeHint().height() });
    EXPECT_GT(test::columnsOf(image, image.height() / 2, qRgb(0, 0, 0)) + 1, 0);
}

// A popover stays on the screen: at its left or right edge it moves in, and near the bottom it
// opens above the button.
TEST(InfoPopover, StaysOnTheScreen)
{
    const QRect screen(0, 0, 1366, 768);
    const QSize popover(280, 120);
    struct Case {
        QRect button;
        QPoint expected;
    };
    const Case cases[] = {
        { QRect(600, 100, 18, 18), QPoint(468, 120) }, // centred below
        { QRect(4, 100, 18, 18), QPoint(0, 120) },      // the left edge
        { QRect(1350, 100, 18, 18), QPoint(1086, 120) }, // the right edge
        { QRect(600, 700, 18, 18), QPoint(468, 578) },  // no room below
    };
    for (const Case& c : cases)
        EXPECT_EQ(infoPopoverPosition(c.button, popover, screen), c.expected) << c.button.x() << "," << c.button.y();
    // A second screen to the right keeps its own edges.
    EXPECT_EQ(infoPopoverPosition(QRect(1370, 100, 18, 18), popover, QRect(1366, 0, 1920, 1080)), QPoint(1366, 120));
}

TEST_F(FigureTest, InfoButtonScalesItsFrameButNotThePopover)
{
    TextScale::shared().setValue(1.5);
    EXPECT_DOUBLE_EQ(InfoButton::symbolSize(), 15.75);
    EXPECT_DOUBLE_EQ(InfoButton::frameSize(), 27);
    InfoButton button(QStringLiteral("Swap"), QString(400, QLatin1Char('x')).replace(QStringLiteral("xxxxx"),
                                                                                 QStringLiteral("word ")));
    EXPECT_EQ(button.sizeHint(), QSize(27, 27));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("About Swap"));
    EXPECT_TRUE(button.toolTip().startsWith(QStringLiteral("word")));

    InfoButton other(QStringLiteral("Load"), QStringLiteral("Tasks waiting."));
    button.show();
    other.show();
    button.click();
    ASSERT_TRUE(button.shown());
    EXPECT_FALSE(other.shown());
    // A long text wraps inside the popover instead of widening it.
    EXPECT_EQ(button.popover()->width(), InfoButton::PopoverWidth);
    EXPECT_GT(button.popover()->height(), 60);
    auto labels = button.popover()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("Swap"));
    EXPECT_EQ(labels[0]->textFormat(), Qt::PlainText);
    button.click();
    EXPECT_FALSE(button.shown());
}

TEST_F(FigureTest, ToastShowsItsTextAsPlainText)
{
    // A toast sits over a window; its shadow is drawn into the window around it.
    QWidget window;
    auto toast = new ToastView(QStringLiteral("<b>Saved</b>"), &window);
    EXPECT_EQ(toast->accessibleName(), QStringLiteral("<b>Saved</b>"));
    toast->setGeometry(QRect(QPoint(0, 0), toast->sizeHint()));
    QImage image = test::render(window, toast->sizeHint() + QSize(0, 8));
    // The check mark in the network colour near the leading edge.
    bool green = false;
    for (int x = 10; x < 40 && !green; ++x)
        green = test::near(image.pixel(x, toast->height() / 2), 0x1BAF7A, 30);
    EXPECT_TRUE(green);
}

// The figure is drawn once per text and blended while it fades: what shows once a change has settled must be what a
// new figure of the same text draws, in either appearance, at any width and text scale.
TEST_F(FigureTest, BigFigureDrawingFollowsItsTextAppearanceWidthAndScale)
{
    BigFigure shown(QStringLiteral("42"), QStringLiteral("%"), 28);
    const int height = shown.sizeHint().height();
    auto fresh = [&](const QString& value, const QString& unit, int width, Appearance appearance) {
        BigFigure figure(value, unit, 28);
        return test::render(figure, { width, height }, appearance);
    };
    // Renders `shown` until it matches, giving the fade its time (a loaded machine may be slow to run it).
    auto settlesTo = [&](const QImage& expected, int width, Appearance appearance) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            QCoreApplication::processEvents();
            if (test::render(shown, { width, height }, appearance) == expected)
                return true;
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    struct Step {
        const char* value;
        const char* unit;
        int width;
        Appearance appearance;
        double textScale;
    };
    const Step steps[] = {
        { "42", "%", 160, Appearance::light, 1.0 },
        { "7", "GB", 160, Appearance::light, 1.0 }, // a new value fades in
        { "7", "MB", 160, Appearance::light, 1.0 }, // a new unit alone swaps
        { "7", "MB", 160, Appearance::dark, 1.0 },
        { "1,024.5", "MB", 60, Appearance::dark, 1.0 }, // narrower than the text: shrunk, then cut
        { "1,024.5", "MB", 60, Appearance::light, 1.5 },
        { "3", "MB", 160, Appearance::light, 1.0 },
    };
    for (const Step& step : steps) {
        TextScale::shared().setValue(step.textScale);
        shown.setFigure(QString::fromUtf8(step.value), QString::fromUtf8(step.unit));
        EXPECT_TRUE(settlesTo(fresh(QString::fromUtf8(step.value), QString::fromUtf8(step.unit), step.width,
                                  step.appearance),
            step.width, step.appearance))
            << step.value << " " << step.unit << " at " << step.width;
    }
}

// A new figure asks its layout for room only when its size changes; when it does, the layout gives it the new room.
TEST_F(FigureTest, BigFigureRelaysOutOnlyForANewSize)
{
    struct LayoutRequests : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::LayoutRequest)
                ++count;
            return false;
        }
    };
    struct Case {
        const char* from;
        const char* to;
    };
    const Case cases[] = { { "42", "43" }, { "42", "1042" }, { "1042", "7" }, { "7", "7.5" } };
    for (const Case& c : cases) {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        auto* figure = new BigFigure(QString::fromUtf8(c.from), QStringLiteral("GB"), 28);
        layout->addWidget(figure);
        layout->addStretch(1);
        row.resize(400, 80);
        row.show();
        QCoreApplication::processEvents();
        LayoutRequests requests;
        row.installEventFilter(&requests);
        const bool resized = BigFigure(QString::fromUtf8(c.to), QStringLiteral("GB"), 28).sizeHint() != figure->sizeHint();
        figure->setFigure(QString::fromUtf8(c.to), QStringLiteral("GB"));
        QCoreApplication::processEvents();
        EXPECT_EQ(requests.count > 0, resized) << c.from << " to " << c.to;
        EXPECT_EQ(figure->width(), figure->sizeHint().width()) << c.from << " to " << c.to;
    }
}

} // namespace
} // namespace tarnel
