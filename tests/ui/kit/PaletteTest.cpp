/*
 * Pins the palette's colours: the value each one resolves to in the dark and light appearance,
 * which accessors hand out one shared object, and how the appearance of a widget is found. The
 * tests compare addresses where identity matters and RGB values where only the look does. One test
 * follows a colour all the way to a pixel, by rendering a widget offscreen with the helpers of
 * KitTestSupport.
 */
#include "ui/kit/Palette.h"

#include "KitTestSupport.h"
#include "ui/kit/MeterBar.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

namespace tarnel {
namespace {

using test::render;

TEST(PaletteTest, NamedColoursResolvePerAppearance)
{
    struct Case {
        const char* name;
        const DynamicColor& color;
        QRgb dark;
        QRgb light;
    };
    const Case cases[] = {
        { "cpu", Palette::cpu(), 0x3987E5, 0x2A78D6 },
        { "secondaryText", Palette::secondaryText(), 0xA1A1A6, 0x6E6E73 },
        { "tertiaryText", Palette::tertiaryText(), 0x6E6E73, 0xA1A1A6 },
        { "memoryWired", Palette::memoryWired(), 0xE8663D, 0xE8663D },
        { "memoryCached", Palette::memoryCached(), 0x6E6E73, 0xA1A1A6 },
        { "poorBackground", Palette::poorBackground(), 0x3E292B, 0xFFEBEA },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table's values carry no alpha. QColor::fromRgb ignores that and makes the colour
        // opaque, so 0x3987E5 becomes 0xFF3987E5, the form in which rgb() reports the resolved
        // colour too.
        EXPECT_EQ(c.color.resolve(Appearance::dark).rgb(), QColor::fromRgb(c.dark).rgb());
        EXPECT_EQ(c.color.resolve(Appearance::light).rgb(), QColor::fromRgb(c.light).rgb());
    }
    // The two text greys swap between the appearances.
    EXPECT_EQ(Palette::secondaryText().darkValue(), Palette::tertiaryText().lightValue());
    EXPECT_EQ(Palette::secondaryText().lightValue(), Palette::tertiaryText().darkValue());
}

TEST(PaletteTest, AliasesAreTheVeryObjectsTheyStandFor)
{
    // Compares addresses, so a second colour with equal values would not pass.
    EXPECT_EQ(&Palette::memoryApp(), &Palette::cpu());
    EXPECT_EQ(&Palette::memoryCompressed(), &Palette::network());
    // memoryCached has the values of tertiaryText but is a colour of its own.
    EXPECT_NE(&Palette::memoryCached(), &Palette::tertiaryText());
    // An accessor that built a new colour on each call would fail here.
    EXPECT_EQ(&Palette::accent(), &Palette::accent());
}

TEST(PaletteTest, PaneTintsAndSeries)
{
    EXPECT_EQ(&paneTint(Pane::containers), &paneTint(Pane::network));
    EXPECT_EQ(&paneTint(Pane::sound), &paneTint(Pane::overview));
    EXPECT_EQ(&paneTint(Pane::overview), &Palette::accent());
    EXPECT_EQ(&paneTint(Pane::thermals), &Palette::thermal());
    EXPECT_EQ(&paneTint(Pane::battery), &Palette::battery());
    EXPECT_EQ(Palette::series().size(), 8u);
    // The index wraps around the eight colours in both directions: 9 gives 9 - 8 = 1, and -1 gives
    // 7, where a plain % would leave -1.
    EXPECT_EQ(&Palette::seriesColor(9), &Palette::series()[1]);
    EXPECT_EQ(&Palette::seriesColor(-1), &Palette::series()[7]);
}

TEST(PaletteTest, AppearanceFollowsTheWidgetPalette)
{
    EXPECT_EQ(appearanceOf(test::appearancePalette(Appearance::dark)), Appearance::dark);
    EXPECT_EQ(appearanceOf(test::appearancePalette(Appearance::light)), Appearance::light);
    // No widget: the light value.
    EXPECT_EQ(Palette::cpu().resolve(static_cast<const QWidget*>(nullptr)).rgb(), QColor::fromRgb(0x2A78D6).rgb());
}

TEST(PaletteTest, ASeeThroughWidgetTakesTheAppearanceOfWhatShowsThrough)
{
    // A list styled with a transparent background reported dark on a light window.
    for (Appearance appearance : { Appearance::light, Appearance::dark }) {
        QWidget window;
        window.setPalette(test::appearancePalette(appearance));
        QWidget* list = new QWidget(&window);
        list->setStyleSheet(QStringLiteral("background: transparent;"));
        // The window is never shown, so the polishing that applies the style sheet has to be asked
        // for.
        list->ensurePolished();
        QWidget* row = new QWidget(list);
        row->ensurePolished();
        EXPECT_EQ(appearanceOf(row), appearance);
        EXPECT_EQ(appearanceOf(list), appearance);
    }
}

TEST(PaletteTest, AViewDrawsTheValueOfItsWindowsAppearance)
{
    MeterBar bar(1.0, Palette::cpu(), 10);
    QImage dark = render(bar, { 100, 10 }, Appearance::dark);
    QImage light = render(bar, { 100, 10 }, Appearance::light);
    // The centre of the 100 by 10 image lies clear of blended edges. Both images come from the
    // same bar, so a colour kept from the first render would fail in the second.
    EXPECT_TRUE(test::near(dark.pixel(50, 5), 0x3987E5));
    EXPECT_TRUE(test::near(light.pixel(50, 5), 0x2A78D6));
}

TEST(PaletteTest, TheOffscreenRendererHasAFont)
{
    // Without fonts text renders as boxes, which pixel checks cannot tell apart.
    EXPECT_FALSE(QFontInfo(QFont()).family().isEmpty());
}

} // namespace
} // namespace tarnel
