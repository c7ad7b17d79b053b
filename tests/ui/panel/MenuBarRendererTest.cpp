/*
 * Checks how the tray's figures are worded, measured, laid out and drawn, and when the label draws
 * them again. The renderer tests fill a MenuBarValues by hand and pass it to free functions, going
 * from texts and fractions through the layout of pieces to the pixels of finished images. The
 * label tests work one layer up: a PanelWorld supplies a model and preferences, and MenuBarLabel
 * combines the two into texts and a pair of icons. There the values alone are not enough, since
 * the label shows a dash until the model is also told that it has data. Expected numbers are tied
 * to fixed sizes, such as a 22-point image height and a 13-point bar track, so a change to those
 * sizes has to be carried through here.
 */
#include "app/AppModel.h"
#include "ui/menubar/MenuBarLabel.h"
#include "ui/menubar/MenuBarRenderer.h"
#include "ui/panel/PanelFixture.h"

#include <gtest/gtest.h>

#include <QPalette>

#include <cmath>
#include <functional>
#include <limits>

using namespace tarnel;
namespace R = tarnel::MenuBarRenderer;

namespace {

// Default values with only the ready flag raised. Without that flag valueText gives a dash and
// fraction gives nothing, so a test that forgot it would not reach the formatting it means to
// check.
MenuBarValues ready()
{
    MenuBarValues values;
    values.ready = true;
    return values;
}

TEST(MenuBarRenderer, ValueTexts)
{
    MenuBarValues v = ready();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // One change to a copy of the ready values and the text the metric must then show. The change
    // is a function because a case may set several fields at once or empty an optional one.
    struct Case {
        std::function<void(MenuBarValues&)> set;
        MenuBarMetric metric;
        QString text;
    };
    // Fractions are shown as rounded percentages, so 0.456 gives 46% and 0.454 gives 45%. A number
    // that is not finite gives a dash, and so does 1e300, which is finite but far too large for a
    // percentage. With memoryPressure set the memory metric reads pressure, hence 34% and not 61%.
    // Temperatures are held in Celsius and converted for display: 50 × 9 / 5 + 32 = 122.
    const Case cases[] = {
        { [](auto& v) { v.cpu = 0.456; }, MenuBarMetric::cpu, "46%" },
        { [](auto& v) { v.cpu = 0.454; }, MenuBarMetric::cpu, "45%" },
        { [](auto& v) { v.cpu = 1.0; }, MenuBarMetric::cpu, "100%" },
        { [=](auto& v) { v.cpu = nan; }, MenuBarMetric::cpu, "\u2013" },
        { [=](auto& v) { v.cpu = inf; }, MenuBarMetric::cpu, "\u2013" },
        { [](auto& v) { v.cpu = 1e300; }, MenuBarMetric::cpu, "\u2013" },
        { [](auto& v) { v.memory = 0.61; v.pressure = 0.34; v.memoryPressure = true; }, MenuBarMetric::memory, "34%" },
        { [](auto& v) { v.gpu.reset(); }, MenuBarMetric::gpu, "\u2013" },
        { [](auto& v) { v.netIn = 1.2e6; v.netOut = 35e3; }, MenuBarMetric::network, "\u2193 1.2 MB/s \u2191 35 kB/s" },
        { [](auto& v) { v.netIn = 1.2e6; v.showUpload = false; }, MenuBarMetric::network, "\u2193 1.2 MB/s" },
        { [](auto& v) { v.temperature = 50; v.fahrenheit = true; }, MenuBarMetric::temperature, "122\u00b0" },
        { [=](auto& v) { v.temperature = nan; }, MenuBarMetric::temperature, "\u2013" },
        { [](auto& v) { v.gpuTemperature.reset(); }, MenuBarMetric::gpuTemperature, "\u2013" },
        { [](auto& v) { v.battery = 100; }, MenuBarMetric::battery, "100%" },
        { [=](auto& v) { v.battery = inf; }, MenuBarMetric::battery, "\u2013" },
        { [](auto& v) { v.servers = 12; }, MenuBarMetric::servers, "12" },
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that a flag set by one, such as fahrenheit or showUpload,
        // does not carry over to the next.
        MenuBarValues values = v;
        c.set(values);
        EXPECT_EQ(R::valueText(c.metric, values), c.text) << c.text.toStdString();
        // The same values once more without the ready flag: the dash must win even where a good
        // figure is present.
        values.ready = false;
        EXPECT_EQ(R::valueText(c.metric, values), QStringLiteral("\u2013"));
    }
}

TEST(MenuBarRenderer, FractionsAndBarLevels)
{
    MenuBarValues v = ready();
    // The expected fractions fit a scale that starts at 20 degrees and spans 85: 105 gives 85 / 85
    // = 1, and 50 gives (50 - 20) / 85 = 30 / 85. The second check has fahrenheit set, which must
    // change the text only; the fraction is still taken from the Celsius value.
    v.temperature = 105;
    EXPECT_DOUBLE_EQ(*R::fraction(MenuBarMetric::temperature, v), 1.0);
    v.temperature = 50;
    v.fahrenheit = true;
    EXPECT_DOUBLE_EQ(*R::fraction(MenuBarMetric::temperature, v), 30.0 / 85);
    // A missing fraction is an empty optional, not zero, so the layout can leave the bar out.
    // Network rates have no full scale to be a fraction of, and the gpu value has not been set
    // here.
    EXPECT_FALSE(R::fraction(MenuBarMetric::network, v));
    EXPECT_FALSE(R::fraction(MenuBarMetric::gpu, v));
    v.ready = false;
    EXPECT_FALSE(R::fraction(MenuBarMetric::cpu, v));

    // The arguments are the fraction, the track's height and the least level. The product is held
    // between the last two: 1.5 stops at 13, 0.1 × 13 = 1.3 is raised to 3, and 0.5 × 13 = 6.5
    // passes unchanged. NaN falls to the least level, since a comparison with it is false and it
    // could otherwise slip through a clamp.
    EXPECT_DOUBLE_EQ(R::barLevel(1.5, 13, 3), 13);
    EXPECT_DOUBLE_EQ(R::barLevel(-0.2, 13, 3), 3);
    EXPECT_DOUBLE_EQ(R::barLevel(0.1, 13, 3), 3);
    EXPECT_DOUBLE_EQ(R::barLevel(0.5, 13, 3), 6.5);
    EXPECT_DOUBLE_EQ(R::barLevel(std::nan(""), 17, 2.5), 2.5);
}

TEST(MenuBarRenderer, GraphBarsAreRightAligned)
{
    // The result has ten slots however many samples come in. Three samples fill slots 7 to 9 and
    // leave 0 to 6 empty, so a short history grows in from the right.
    const auto three = R::graphBars({ 0.1, 0.2, 0.3 });
    ASSERT_EQ(three.size(), 10u);
    for (int i = 0; i < 7; ++i)
        EXPECT_FALSE(three[std::size_t(i)]);
    EXPECT_EQ(*three[9], 0.3);
    std::vector<double> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.push_back(i);
    // With more samples than slots the oldest go: of 0 to 11 the first two are dropped, leaving 2
    // in the first slot and 11 in the last.
    const auto newest = R::graphBars(twelve);
    EXPECT_EQ(*newest[0], 2);
    EXPECT_EQ(*newest[9], 11);
}

TEST(MenuBarRenderer, PiecesAndSpacingPerStyle)
{
    using S = MenuBarStyle;
    using M = MenuBarMetric;
    // Collects the gap in front of each piece. The length of the list also tells how many pieces
    // there are, so one comparison checks both.
    auto spacings = [](const R::Layout& layout) {
        std::vector<double> result;
        for (const auto& piece : layout.pieces)
            result.push_back(piece.spacing);
        return result;
    };
    MenuBarValues v = ready();
    v.cpu = 0.23;
    // icon style: the icon alone, then automatic figures at 3, 6.
    EXPECT_TRUE(R::layout(S::icon, M::cpu, {}, true, MenuBarIconChoice::pulse, v).pieces.empty());
    MenuBarValues autos = v;
    autos.autoFigures = { M::memory, M::network };
    EXPECT_EQ(spacings(R::layout(S::icon, M::cpu, {}, true, MenuBarIconChoice::pulse, autos)), (std::vector { 3.0, 6.0 }));
    // figure with a fraction: bar then text; before data the text alone, at 0 without an icon.
    EXPECT_EQ(spacings(R::layout(S::figure, M::cpu, {}, true, MenuBarIconChoice::pulse, v)), (std::vector { 3.0, 2.5 }));
    EXPECT_EQ(spacings(R::layout(S::figure, M::cpu, {}, false, MenuBarIconChoice::pulse, MenuBarValues {})), (std::vector { 0.0 }));
    EXPECT_EQ(spacings(R::layout(S::figure, M::cpu, {}, true, MenuBarIconChoice::pulse, MenuBarValues {})), (std::vector { 3.0 }));
    // servers never draw a graph.
    EXPECT_EQ(R::layout(S::graph, M::servers, {}, true, MenuBarIconChoice::pulse, v).pieces.size(), 1u);
    // The graph is 29 points wide: ten bars that begin 3 points apart and are 2 points wide end at
    // 9 × 3 + 2 = 29. The image test further down relies on the same spacing when it picks its
    // columns.
    EXPECT_EQ(R::layout(S::graph, M::cpu, {}, true, MenuBarIconChoice::pulse, v).pieces.front().width, 29);
    // stacked: cpu and memory by default, at most four.
    EXPECT_EQ(spacings(R::layout(S::stacked, M::cpu, {}, true, MenuBarIconChoice::pulse, v)), (std::vector { 3.0, 5.0 }));
    // Six metrics are asked for and four pieces come back, which keeps the width bounded whatever
    // list the preferences hold.
    EXPECT_EQ(R::layout(S::stacked, M::cpu, { M::cpu, M::memory, M::gpu, M::battery, M::servers, M::network }, true,
                  MenuBarIconChoice::pulse, v).pieces.size(), 4u);
    // A stacked piece without a fraction loses its bar column.
    MenuBarValues noBattery = v;
    // The lambda sets the battery on a copy, so v and noBattery stay without one. The two widths
    // may then differ only by the 4.5 points of the bar column, which means the dash must take the
    // same text width as 50%.
    const double withBar = R::piece(M::battery, 0, [&] { auto b = v; b.battery = 50; return b; }()).width;
    EXPECT_DOUBLE_EQ(withBar - R::piece(M::battery, 0, noBattery).width, 4.5);
}

TEST(MenuBarRenderer, IconsForStrainLeakAndChoice)
{
    using I = R::Icon;
    MenuBarValues v = ready();
    EXPECT_EQ(R::chooseIcon(MenuBarStyle::figure, true, MenuBarIconChoice::tarnel, v), I::tarnel);
    // Hiding the icon works in the figure style, but not in the icon style checked next, where
    // nothing would be left to show or click.
    EXPECT_EQ(R::chooseIcon(MenuBarStyle::figure, false, MenuBarIconChoice::pulse, v), I::none);
    EXPECT_EQ(R::chooseIcon(MenuBarStyle::icon, false, MenuBarIconChoice::pulse, v), I::pulse);
    // A warning outranks both the chosen icon and the setting that hides it, so a leak or strain
    // is visible even to someone who shows figures alone.
    v.leaking = true;
    EXPECT_EQ(R::chooseIcon(MenuBarStyle::figure, true, MenuBarIconChoice::tarnel, v), I::warning);
    EXPECT_EQ(R::chooseIcon(MenuBarStyle::figure, false, MenuBarIconChoice::pulse, v), I::warning);
    v.leaking = false;
    v.strained = true;
    const auto layout = R::layout(MenuBarStyle::figure, MenuBarMetric::cpu, {}, false, MenuBarIconChoice::pulse, v);
    EXPECT_EQ(layout.icon, I::warning);
    EXPECT_EQ(layout.pieces.front().spacing, 3); // the first piece keeps its spacing after an icon
}

TEST(MenuBarRenderer, WidthsKeepStillAndCompactSqueezes)
{
    MenuBarValues v = ready();
    v.cpu = 0.05;
    const auto narrow = R::layout(MenuBarStyle::figure, MenuBarMetric::cpu, {}, true, MenuBarIconChoice::pulse, v);
    v.cpu = 0.88;
    const auto wide = R::layout(MenuBarStyle::figure, MenuBarMetric::cpu, {}, true, MenuBarIconChoice::pulse, v);
    EXPECT_EQ(narrow.width, wide.width); // "5%" and "88%" both measure as "99%"
    v.cpu = 1.0;
    EXPECT_GT(R::layout(MenuBarStyle::figure, MenuBarMetric::cpu, {}, true, MenuBarIconChoice::pulse, v).width, wide.width);

    v.compact = true;
    const auto compact = R::layout(MenuBarStyle::figure, MenuBarMetric::cpu, {}, true, MenuBarIconChoice::pulse, v);
    // The squeezed width is rounded up to whole points: a total of 55 would give 45.1 and so 46.
    // Because it is whole, the pixel width at scale 2 is exact and the cast below loses nothing.
    EXPECT_EQ(compact.width, std::ceil(compact.total * 0.82));
    const QImage image = R::render(MenuBarStyle::figure, MenuBarMetric::cpu, {}, true, MenuBarIconChoice::pulse, v, 2);
    EXPECT_EQ(image.width(), int(compact.width * 2));
    // The image stays 22 points high when squeezed, 44 rows at scale 2, so rows 40 to 43 in the
    // loop below are its last 2 points.
    EXPECT_EQ(image.height(), 44);
    // Nothing is drawn in the bottom 2 points of a compact image.
    for (int y = 40; y < 44; ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(qAlpha(image.pixel(x, y)), 0) << x << "," << y;
}

// The level of the figure style's bar is what the image shows.
TEST(MenuBarRenderer, ImageShowsTheBarLevelAndTheGraphsNewestBarAtTheRight)
{
    // Counts the nearly solid pixels in one column. The threshold of 200 leaves out the faint
    // track behind a bar, so the count is the height of the level alone.
    auto opaqueRows = [](const QImage& image, int x) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += qAlpha(image.pixel(x, y)) > 200 ? 1 : 0;
        return rows;
    };
    MenuBarValues v = ready();
    v.cpu = 0.5;
    // No icon: the bar sits at x 0…3; at 4× a 13-point track holds a 6.5-point level.
    QImage half = R::render(MenuBarStyle::figure, MenuBarMetric::cpu, {}, false, MenuBarIconChoice::pulse, v, 4);
    v.cpu = 1.0;
    QImage full = R::render(MenuBarStyle::figure, MenuBarMetric::cpu, {}, false, MenuBarIconChoice::pulse, v, 4);
    // Column 6 is the middle of the 3-point bar, which covers 12 pixels at 4×, and so stays clear
    // of its rounded sides. The levels are 6.5 × 4 = 26 and 13 × 4 = 52 rows; the tolerance of 2
    // allows for smoothed ends.
    EXPECT_NEAR(opaqueRows(half, 6), 26, 2);
    EXPECT_NEAR(opaqueRows(full, 6), 52, 2);

    // A single sample lands in the last slot. That bar starts at point 27, so column 4 × 27 + 4 =
    // 112 runs through its middle, and column 4 does the same for the empty first bar.
    v.history = { 1.0 };
    QImage graph = R::render(MenuBarStyle::graph, MenuBarMetric::cpu, {}, false, MenuBarIconChoice::pulse, v, 4);
    EXPECT_NEAR(opaqueRows(graph, 4 * 27 + 4), 52, 2); // the tenth bar: full
    EXPECT_EQ(opaqueRows(graph, 4 * 0 + 4), 0);         // the first: only its faint track
}

TEST(MenuBarRenderer, ACopiedIconShowsTheSamePixelsAsDrawingIt)
{
    // Each icon at the tray's scales, upright and squeezed as the compact row draws it, at
    // whole and part-pixel origins: copied from the icons drawn before, pixel for pixel.
    struct Placing {
        double scale;
        QTransform transform;
        QPointF origin;
    };
    // Points are scaled first and then moved down, so the top edge goes from 0 to 2 and the bottom
    // from 22 to 18 + 2 = 20. This leaves 2 points free above and below.
    const QTransform compact = QTransform::fromTranslate(0, 2).scale(0.82, 18.0 / 22);
    const Placing placings[] = {
        { 1, {}, { 0, 3.5 } },
        { 2, {}, { 0, 3.5 } },
        { 1.5, {}, { 0, 4.75 } },
        { 1.25, compact, { 0, 5 } },
        { 1, compact, { 3.3, 3.5 } },
        { 2, {}, { 7.1, 0.2 } },
    };
    for (R::Icon icon : { R::Icon::warning, R::Icon::pulse, R::Icon::tarnel }) {
        for (const Placing& placing : placings) {
            // Runs either drawing function on an equal blank image with an equal painter setup, so
            // that a difference between two results can come only from the function. The device
            // pixel ratio is set before the painter opens, which lets the origins be given in
            // points at each scale.
            auto drawnWith = [&](void (*draw)(QPainter&, R::Icon, QPointF)) {
                QImage image(int(40 * placing.scale), int(22 * placing.scale), QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
                image.setDevicePixelRatio(placing.scale);
                QPainter painter(&image);
                painter.setTransform(placing.transform);
                draw(painter, icon, placing.origin);
                return image;
            };
            const QImage painted = drawnWith(R::paintIcon);
            // paintIcon is the reference. drawIcon runs twice because its first call at a placing
            // may still have to draw the icon it keeps, while the second should find it there;
            // both must match exactly.
            EXPECT_EQ(drawnWith(R::drawIcon), painted) << int(icon) << " at " << placing.scale;
            EXPECT_EQ(drawnWith(R::drawIcon), painted) << int(icon) << " at " << placing.scale << ", copied";
        }
    }
}

TEST(MenuBarLabel, ComposesFromTheSettings)
{
    panelfixture::PanelWorld world;
    Preferences& p = *world.preferences;
    MenuBarValues model = ready();
    model.strained = true;
    model.leaking = true;
    model.cpu = 0.42;
    p.setMenuBarCompact(true);
    p.setNetworkUnit(NetworkUnit::bits);
    p.setTemperatureUnit(TemperatureUnit::fahrenheit);
    // The second argument says whether there is data and decides the ready flag: the model's own
    // flag is true here, yet the result is not ready. Units and compactness come from the
    // preferences.
    MenuBarValues shown = MenuBarLabel::composeValues(model, false, p);
    EXPECT_TRUE(shown.compact);
    EXPECT_TRUE(shown.bits);
    EXPECT_TRUE(shown.fahrenheit);
    EXPECT_FALSE(shown.ready);
    EXPECT_TRUE(shown.strained);
    // One preference silences both warnings, strain and leak, although the model still reports
    // them.
    p.setWarnOnStrain(false);
    shown = MenuBarLabel::composeValues(model, true, p);
    EXPECT_FALSE(shown.strained);
    EXPECT_FALSE(shown.leaking);

    p.setMenuBarStyle(MenuBarStyle::stacked);
    p.setStackedMetrics({ MenuBarMetric::cpu, MenuBarMetric::temperature });
    shown.temperature = 50;
    const auto beside = MenuBarLabel::compose(shown, p, true, Qt::white);
    EXPECT_EQ(beside.label, QStringLiteral("42%  122\u00b0"));
    // The guide is as long as the label but has nines for 42 and for the last two digits of 122. A
    // label sized by it keeps its width while the figures change.
    EXPECT_EQ(beside.guide, QStringLiteral("99%  199\u00b0"));
    EXPECT_EQ(beside.toolTip, QStringLiteral("CPU 42% \u00b7 CPU\u00b0 122\u00b0"));
    ASSERT_EQ(beside.icons.size(), 2);
    // The two icons are the same picture at 1× and 2×, in that order.
    EXPECT_EQ(beside.icons[1].width(), beside.icons[0].width() * 2);
    const auto drawn = MenuBarLabel::compose(shown, p, false, Qt::white);
    EXPECT_GT(drawn.icons[0].width(), beside.icons[0].width()); // the figures are in the image only where no label shows

    EXPECT_TRUE(MenuBarLabel::desktopDrawsLabel(QStringLiteral("ubuntu:GNOME")));
    EXPECT_FALSE(MenuBarLabel::desktopDrawsLabel(QStringLiteral("KDE")));
    using Scheme = ColorScheme::Scheme;
    // With no preference stated, GNOME gets white even though the palette passed in is black: its
    // top bar is dark whatever the application's colours are.
    EXPECT_EQ(MenuBarLabel::trayForeground(Scheme::noPreference, QStringLiteral("GNOME"), QPalette(Qt::black)), QColor(Qt::white));
    // The desktop's light or dark setting decides on every desktop.
    EXPECT_EQ(MenuBarLabel::trayForeground(Scheme::light, QStringLiteral("GNOME"), QPalette(Qt::white)), QColor(Qt::black));
    EXPECT_EQ(MenuBarLabel::trayForeground(Scheme::dark, QStringLiteral("KDE"), QPalette(Qt::black)), QColor(Qt::white));
    // Only with no preference, away from GNOME, is the colour a guess.
    EXPECT_TRUE(MenuBarLabel::trayForegroundGuessed(Scheme::noPreference, QStringLiteral("XFCE")));
    EXPECT_TRUE(MenuBarLabel::trayForegroundGuessed(Scheme::noPreference, QString()));
    // The desktop variable can be a list separated by colons, so GNOME has to be found as one
    // entry of it and not by comparing the whole string.
    EXPECT_FALSE(MenuBarLabel::trayForegroundGuessed(Scheme::noPreference, QStringLiteral("ubuntu:GNOME")));
    EXPECT_FALSE(MenuBarLabel::trayForegroundGuessed(Scheme::light, QStringLiteral("XFCE")));
}

TEST(MenuBarRenderer, AHaloOutlinesWhatTheImageDraws)
{
    QImage dot(9, 9, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setPixel(4, 4, qRgba(0, 0, 0, 255));
    // The format stores colours already multiplied by alpha and setPixel writes the value as
    // given, so a partly transparent colour has to be multiplied first.
    dot.setPixel(0, 0, qPremultiply(qRgba(0, 0, 0, 100))); // at the edge, and faint
    dot.setDevicePixelRatio(2);
    // The radius counts pixels, not points: at a device pixel ratio of 2 the outline still reaches
    // 2 pixels, which is why a pixel 3 rows away is clear below.
    const QImage halo = MenuBarRenderer::withHalo(dot, Qt::white, 2);
    EXPECT_EQ(halo.devicePixelRatio(), 2);
    // Converted so that pixel() returns plain colours. In the premultiplied format a white of
    // alpha 229 would read as 229 and fail the check for 255.
    const QImage out = halo.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(out.pixel(4, 4), qRgba(0, 0, 0, 255)); // the drawing stays on top
    for (const QPoint near : { QPoint(3, 4), QPoint(2, 2), QPoint(6, 6) }) {
        EXPECT_EQ(qAlpha(out.pixel(near)), 229) << near.x() << "," << near.y();
        EXPECT_EQ(qRed(out.pixel(near)), 255);
    }
    EXPECT_EQ(qAlpha(out.pixel(4, 7)), 0); // beyond the radius
    // This pixel is 3 columns from the solid dot but within 2 of the faint one in the corner, so
    // only the latter reaches it. Its alpha scales with the dot's: 229 × 100 / 255 is about 90.
    EXPECT_EQ(qAlpha(out.pixel(1, 2)), 90); // the faint dot's halo is as faint

    // A strip wider than tall, as the figures are: the square reaches as far each way.
    QImage strip(13, 5, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    // With a radius of 2 the dot at (10, 1) covers columns 8 to 12 and rows 0 to 3, cut off at the
    // top edge. The near points are the corners of that area, and (7, 1) and (10, 4) lie one step
    // outside it.
    strip.setPixel(10, 1, qRgba(0, 0, 0, 255));
    const QImage outlined = MenuBarRenderer::withHalo(strip, Qt::white, 2).convertToFormat(QImage::Format_ARGB32);
    for (const QPoint near : { QPoint(12, 3), QPoint(8, 0), QPoint(8, 3), QPoint(12, 0) })
        EXPECT_EQ(qAlpha(outlined.pixel(near)), 229) << near.x() << "," << near.y();
    for (const QPoint far : { QPoint(7, 1), QPoint(10, 4), QPoint(2, 1) })
        EXPECT_EQ(qAlpha(outlined.pixel(far)), 0) << far.x() << "," << far.y();
}

TEST(MenuBarLabel, FollowsTheModelAndSkipsUnchangedFigures)
{
    panelfixture::PanelWorld world;
    MenuBarLabel label(*world.model, *world.preferences, {});
    EXPECT_EQ(label.output().label, QStringLiteral("\u2013"));
    MenuBarValues values = world.model->menuBarValues();
    values.cpu = 0.3;
    world.model->setMenuBarValues(values);
    // The values set just before do not show until this call. The label then follows by itself,
    // with no refresh from the test.
    world.model->setHasData(true);
    EXPECT_EQ(label.output().label, QStringLiteral("30%"));
    world.preferences->setMenuBarMetric(MenuBarMetric::servers);
    EXPECT_EQ(label.output().label, QStringLiteral("0"));

    // The tray's colour unknown: what it shows is drawn in both shades, glyph and outline.
    const bool guessed
        = MenuBarLabel::trayForegroundGuessed(ColorScheme::shared().scheme(), qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    // Looks for a light and a dark pixel among the nearly solid ones. The outline's alpha of 229
    // passes the threshold of 200, so the outline counts as one shade and the glyph as the other,
    // while smoothed edges are left out.
    const auto bothShades = [](const QImage& image) {
        const QImage icon = image.convertToFormat(QImage::Format_ARGB32);
        bool light = false, dark = false;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x) {
                const QRgb pixel = icon.pixel(x, y);
                if (qAlpha(pixel) > 200) {
                    light = light || qGray(pixel) > 200;
                    dark = dark || qGray(pixel) < 55;
                }
            }
        return light && dark;
    };

    // In a tray of square icons the figures would shrink to a strip: the icon shows alone.
    world.preferences->setMenuBarMetric(MenuBarMetric::cpu);
    world.preferences->setMenuBarStyle(MenuBarStyle::figure);
    ASSERT_FALSE(label.output().icons.isEmpty());
    EXPECT_GT(label.output().icons[0].width(), label.output().icons[0].height());
    if (guessed) {
        EXPECT_TRUE(bothShades(label.output().icons[0])) << "the figures, on a panel of either shade";
    }
    label.setIconOnly(true);
    ASSERT_FALSE(label.output().icons.isEmpty());
    EXPECT_LE(label.output().icons[0].width(), label.output().icons[0].height());
    if (guessed) {
        EXPECT_TRUE(bothShades(label.output().icons[0])) << "the icon alone";
    }
    // Dropping the figures from the image must not lose them: the tooltip still gives the reading.
    EXPECT_EQ(label.output().toolTip, QStringLiteral("CPU 30%"));
}

// Every second the model hands the label new values, most of them drawn nowhere in the image
// the chosen style shows: only a change the image draws draws it again, and what it keeps is
// what drawing it afresh would show.
TEST(MenuBarLabel, DrawsTheImageAgainOnlyWhenWhatItShowsChanged)
{
    // The figures drawn into the image, not beside it.
    struct Restore {
        // Whether the variable was set is kept apart from its value, because an unset variable and
        // an empty one read alike. The destructor puts the old state back even when a failed
        // ASSERT leaves the test early, so later tests see the real desktop.
        bool set = qEnvironmentVariableIsSet("XDG_CURRENT_DESKTOP");
        QByteArray value = qgetenv("XDG_CURRENT_DESKTOP");
        ~Restore() { set ? qputenv("XDG_CURRENT_DESKTOP", value) : qunsetenv("XDG_CURRENT_DESKTOP"); }
    } restore;
    qputenv("XDG_CURRENT_DESKTOP", "XFCE");

    using Change = std::function<void(MenuBarValues&, Preferences&)>;
    // A starting setup, one change to the values or the preferences, and whether the image has to
    // be drawn again for it. With iconOnly the label shows just the icon, so figures and squeezing
    // no longer matter but a warning still does.
    struct Case {
        const char* name;
        MenuBarStyle style;
        MenuBarMetric metric;
        Change change;
        bool drawn;
        bool iconOnly = false;
    };
    const Case cases[] = {
        { "figure: the processor figure", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto& v, auto&) { v.cpu = 0.31; }, true },
        { "figure: memory, not shown", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto& v, auto&) { v.memory = 0.7; }, false },
        { "figure: the history, not drawn", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto& v, auto&) { v.history.push_back(0.9); }, false },
        { "figure: squeezed", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto&, auto& p) { p.setMenuBarCompact(true); }, true },
        { "figure: the icon hidden", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto&, auto& p) { p.setMenuBarShowsIcon(false); }, true },
        { "figure: the other icon", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto&, auto& p) { p.setMenuBarIcon(MenuBarIconChoice::tarnel); }, true },
        { "figure: strained", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto& v, auto&) { v.strained = true; }, true },
        { "figure: another figure among the stacked", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto&, auto& p) { p.setStackedMetrics({ MenuBarMetric::battery }); }, false },
        { "figure: an automatic figure", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto& v, auto&) { v.autoFigures = { MenuBarMetric::temperature }; }, true },
        { "figure: the metric", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto&, auto& p) { p.setMenuBarMetric(MenuBarMetric::memory); }, true },
        { "figure: download", MenuBarStyle::figure, MenuBarMetric::network, [](auto& v, auto&) { v.netIn = 2.5e6; }, true },
        { "figure: upload hidden", MenuBarStyle::figure, MenuBarMetric::network, [](auto&, auto& p) { p.setMenuBarUpload(false); }, true },
        { "figure: in bits", MenuBarStyle::figure, MenuBarMetric::network, [](auto&, auto& p) { p.setNetworkUnit(NetworkUnit::bits); }, true },
        { "figure: the processor, beside the rates", MenuBarStyle::figure, MenuBarMetric::network, [](auto& v, auto&) { v.cpu = 0.9; }, false },
        { "figure: in Fahrenheit", MenuBarStyle::figure, MenuBarMetric::temperature, [](auto&, auto& p) { p.setTemperatureUnit(TemperatureUnit::fahrenheit); }, true },
        { "figure: Fahrenheit, beside the processor", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto&, auto& p) { p.setTemperatureUnit(TemperatureUnit::fahrenheit); }, false },
        { "figure: servers", MenuBarStyle::figure, MenuBarMetric::servers, [](auto& v, auto&) { v.servers = 3; }, true },
        { "figure: the processor, beside the servers", MenuBarStyle::figure, MenuBarMetric::servers, [](auto& v, auto&) { v.cpu = 0.9; }, false },
        { "graph: the history", MenuBarStyle::graph, MenuBarMetric::cpu, [](auto& v, auto&) { v.history.push_back(0.9); }, true },
        { "graph: the figure", MenuBarStyle::graph, MenuBarMetric::cpu, [](auto& v, auto&) { v.cpu = 0.31; }, true },
        { "graph: memory, not shown", MenuBarStyle::graph, MenuBarMetric::cpu, [](auto& v, auto&) { v.memory = 0.7; }, false },
        { "graph: servers draw no history", MenuBarStyle::graph, MenuBarMetric::servers, [](auto& v, auto&) { v.history.push_back(0.9); }, false },
        { "stacked: memory", MenuBarStyle::stacked, MenuBarMetric::cpu, [](auto& v, auto&) { v.memory = 0.7; }, true },
        { "stacked: pressure shown instead", MenuBarStyle::stacked, MenuBarMetric::cpu, [](auto&, auto& p) { p.setMenuBarMemoryPressure(true); }, true },
        { "stacked: pressure, not shown", MenuBarStyle::stacked, MenuBarMetric::cpu, [](auto& v, auto&) { v.pressure = 0.6; }, false },
        { "stacked: the figures stacked", MenuBarStyle::stacked, MenuBarMetric::cpu, [](auto&, auto& p) { p.setStackedMetrics({ MenuBarMetric::cpu, MenuBarMetric::battery }); }, true },
        { "stacked: the single figure's metric", MenuBarStyle::stacked, MenuBarMetric::cpu, [](auto&, auto& p) { p.setMenuBarMetric(MenuBarMetric::battery); }, false },
        { "stacked: the history", MenuBarStyle::stacked, MenuBarMetric::cpu, [](auto& v, auto&) { v.history.push_back(0.9); }, false },
        { "icon: the processor", MenuBarStyle::icon, MenuBarMetric::cpu, [](auto& v, auto&) { v.cpu = 0.9; }, false },
        { "icon: the other icon", MenuBarStyle::icon, MenuBarMetric::cpu, [](auto&, auto& p) { p.setMenuBarIcon(MenuBarIconChoice::tarnel); }, true },
        { "icon: a leaking server", MenuBarStyle::icon, MenuBarMetric::cpu, [](auto& v, auto&) { v.leaking = true; }, true },
        { "icon: squeezed", MenuBarStyle::icon, MenuBarMetric::cpu, [](auto&, auto& p) { p.setMenuBarCompact(true); }, true },
        { "alone: the processor", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto& v, auto&) { v.cpu = 0.9; }, false, true },
        { "alone: squeezed", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto&, auto& p) { p.setMenuBarCompact(true); }, false, true },
        { "alone: strained", MenuBarStyle::figure, MenuBarMetric::cpu, [](auto& v, auto&) { v.strained = true; }, true, true },
    };
    // Each figure has a start that its change visibly moves, since a case expected to draw must
    // also differ in pixels. Showing pressure instead of memory turns 50% into 20%, and battery in
    // place of memory turns 50% into 80%. With equal numbers the image could be redrawn and still
    // look the same, and the case would fail.
    MenuBarValues start = ready();
    start.cpu = 0.3;
    start.memory = 0.5;
    start.pressure = 0.2;
    start.netIn = 1.2e6;
    start.netOut = 3.4e4;
    start.temperature = 50;
    start.battery = 80;
    start.servers = 2;
    start.history = { 0.1, 0.4, 0.3 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, because the changes write to its preferences. The settings
        // that matter are then written out before the label is built, so its first image is a
        // known starting point.
        panelfixture::PanelWorld world;
        Preferences& p = *world.preferences;
        p.setMenuBarStyle(c.style);
        p.setMenuBarMetric(c.metric);
        p.setStackedMetrics({ MenuBarMetric::cpu, MenuBarMetric::memory });
        p.setMenuBarShowsIcon(true);
        p.setMenuBarIcon(MenuBarIconChoice::pulse);
        world.model->setMenuBarValues(start);
        world.model->setHasData(true);
        QList<QImage> shown;
        // The callback writes to shown, which is declared first and so outlives the label that
        // holds the callback.
        MenuBarLabel label(*world.model, p, [&](const MenuBarLabel::Output& output) { shown = output.icons; });
        label.setIconOnly(c.iconOnly);
        // The first refresh draws.
        ASSERT_EQ(shown.size(), 2);
        ASSERT_FALSE(shown[0].isNull());
        const QList<QImage> before = label.output().icons;

        MenuBarValues values = start;
        // A change to the preferences can reach the label at once, through its own signal, while
        // changed values arrive only with the next call. The images are read after both, so they
        // cover either path.
        c.change(values, p);
        world.model->setMenuBarValues(values);
        const QList<QImage> after = label.output().icons;
        ASSERT_EQ(after.size(), 2);
        for (qsizetype i = 0; i < 2; ++i) {
            // The cache key tells whether the image object is the same one, and the next line
            // whether its pixels are. Both are needed: pixels alone would miss a needless redraw
            // that gives an equal picture, and the key alone would miss a redraw that changed
            // nothing.
            EXPECT_EQ(after[i].cacheKey() != before[i].cacheKey(), c.drawn) << "at " << i + 1 << "x";
            EXPECT_EQ(after[i] != before[i], c.drawn) << "at " << i + 1 << "x";
        }
        EXPECT_EQ(shown, after);
        // Kept or drawn again, it is what a label drawing it afresh shows.
        MenuBarLabel fresh(*world.model, p, {});
        // The second label starts with nothing kept and has to get the same icon-only setting, or
        // it would draw a different picture. A stale image in the first label shows up here as a
        // mismatch.
        fresh.setIconOnly(c.iconOnly);
        EXPECT_EQ(fresh.output().icons, after);
    }
}

} // namespace
