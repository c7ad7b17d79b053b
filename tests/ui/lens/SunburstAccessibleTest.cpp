/*
 * Checks the words and actions the sunburst offers to assistive tools, then how the map reacts to
 * pinches and highlights. The label tests call the label functions on a small hand-built snapshot;
 * the widget tests lay out a home-like scan and go through Qt's accessible interface, the view's
 * input methods or its rendered pixels. Presses and pinches come back through the goUp and
 * activate callbacks, which the tests replace with recorders. A view must be shown before its
 * accessible children exist, and must have a layout before segments can be found.
 */
#include "ui/lens/SunburstAccessible.h"

#include "ui/lens/LensTestSnapshot.h"
#include "ui/lens/SunburstView.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnel;

TEST(SunburstAccessible, CentreAndSegmentLabels)
{
    auto snapshot = test::lensTestSnapshot("/r", { { "Photos/", 0 }, { "Photos/a.jpg", 2'400'000 }, { "app.pkg/", 0 },
                                                      { "app.pkg/x", 10 }, { "cold/", 0 }, { "cold/y", 10 } });
    // Fixes the root's logical size so the label has a known number to round: 1,234,000,000 bytes
    // reads as 1.23 GB.
    snapshot.node("/r")->bytes = 1'234'000'000;
    snapshot.node("/r/app.pkg")->bits |= SpaceLensNode::Package;
    snapshot.node("/r/cold")->bits |= SpaceLensNode::InspectionOnly;
    EXPECT_EQ(sunburstCentreLabel(&snapshot, "/r", LensSizeBasis::logical), QStringLiteral("Back to Disks & folders, 1.23 GB"));
    // Just the scan's own root leads back to the disk list. A folder below it, or a missing
    // snapshot, falls back to the plain "go up" wording without a size.
    EXPECT_EQ(sunburstCentreLabel(&snapshot, "/r/Photos", LensSizeBasis::logical), QStringLiteral("Go up to parent folder"));
    EXPECT_EQ(sunburstCentreLabel(nullptr, "/r", LensSizeBasis::logical), QStringLiteral("Go up to parent folder"));
    auto rootless = snapshot;
    // With an empty tree the root path still decides the wording, and the size that can't be
    // looked up reads as 0 bytes.
    rootless.tree = {};
    EXPECT_EQ(sunburstCentreLabel(&rootless, "/r", LensSizeBasis::allocated),
        QStringLiteral("Back to Disks & folders, 0 bytes"));

    // Without a path the segment gets the id "group" and keeps its path empty, as the
    // smaller-items case below needs.
    const auto segment = [](std::optional<std::string> path, uint64_t bytes, int depth) {
        LensSunburstSegment s;
        s.id = path.value_or("group");
        s.path = path;
        s.bytes = bytes;
        s.depth = depth;
        return s;
    };
    const std::set<std::string> selected { "/r/Photos" };
    const auto previewable = [](const std::string& p) { return p == "/r/app.pkg"; };
    EXPECT_EQ(sunburstSegmentLabel(segment("/r/Photos", 2'400'000, 2), &snapshot, selected, previewable),
        QStringLiteral("Open Photos, 2 MB, ring 2, selected"));
    // For a package the verb depends on the predicate: Preview when it accepts the path, Inspect
    // when no predicate is given, as in the next check.
    EXPECT_EQ(sunburstSegmentLabel(segment("/r/app.pkg", 10, 1), &snapshot, {}, previewable),
        QStringLiteral("Preview app.pkg, 10 bytes, ring 1"));
    EXPECT_EQ(sunburstSegmentLabel(segment("/r/app.pkg", 10, 1), &snapshot, {}, {}),
        QStringLiteral("Inspect app.pkg, 10 bytes, ring 1"));
    EXPECT_TRUE(sunburstSegmentLabel(segment("/r/cold", 10, 1), &snapshot, {}, {}).startsWith(QStringLiteral("Open cold")))
        << "not measured still opens";
    // A group has no path to name or to look up in the selection, so its label counts the members
    // instead: three paths give "3 smaller items".
    auto group = segment(std::nullopt, 30, 3);
    group.kind = LensSunburstSegment::Kind::smallerItems;
    group.members = { "/r/a", "/r/b", "/r/c" };
    EXPECT_EQ(sunburstSegmentLabel(group, &snapshot, selected, previewable), QStringLiteral("Inspect 3 smaller items, 30 bytes, ring 3"));
}

TEST(SunburstAccessible, ATerminalAnchorSitsBetweenItsRingAndTheEdge)
{
    // At 800 by 800 the hole is 72 and a ring 78, so ring 2 begins at 150. The outer radius is
    // 384, which puts the anchor at (150 + 384) / 2 = 267 above the centre.
    const auto g = SunburstGeometry::of(QSizeF(800, 800), 1);
    LensSunburstSegment s;
    s.depth = 2;
    // Equal start and end angles leave a single direction, straight up, so the anchor's x must be
    // the centre's.
    s.start = -M_PI / 2;
    s.end = -M_PI / 2;
    s.terminal = true;
    const QPointF anchor = g.labelAnchor(s);
    const double inner = g.holeRadius + g.ringWidth;
    EXPECT_NEAR(g.centre.y() - anchor.y(), (inner + g.outerRadius) / 2, 1e-9);
    EXPECT_NEAR(anchor.x(), g.centre.x(), 1e-9);
}

TEST(SunburstAccessible, AGroupOfButtonsThatPressLikeClicks)
{
    auto snapshot = test::lensTestHome("/home/ada");
    snapshot.diskUsage.reset();
    SunburstView map;
    map.resize(600, 600);
    // Qt's accessibility cache owns this interface, so the test doesn't delete it. The same
    // pointer is asked again after show() and setLayout(), and its child count must follow the
    // view.
    QAccessibleInterface* group = QAccessible::queryAccessibleInterface(&map);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name), QStringLiteral("Interactive storage sunburst"));
    EXPECT_EQ(group->childCount(), 0) << "not shown: no children";
    map.show();
    EXPECT_EQ(group->childCount(), 1) << "no segments: the centre alone";
    auto segments = sunburstSegments(snapshot, snapshot.root, 4, 512, LensSizeBasis::allocated, 0.018);
    map.setLayout(test::lensBorrowed(snapshot), snapshot.root, "ada", segments, LensSizeBasis::allocated);
    // Child 0 is the centre and segment i is child i + 1; the index checks below rely on that
    // shift.
    ASSERT_EQ(group->childCount(), int(segments.size()) + 1);
    QAccessibleInterface* centre = group->child(0);
    EXPECT_EQ(centre->role(), QAccessible::Button);
    EXPECT_TRUE(centre->text(QAccessible::Name).startsWith(QStringLiteral("Back to Disks & folders, ")));
    int wentUp = 0;
    std::string activated;
    map.goUp = [&] { ++wentUp; };
    map.activate = [&](const LensSunburstSegment& s) { activated = s.id; };
    centre->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(wentUp, 1);
    QAccessibleInterface* first = group->child(1);
    // A new view has no selection and no preview predicate, so its label must equal the one built
    // with both left empty.
    EXPECT_EQ(first->text(QAccessible::Name), sunburstSegmentLabel(segments[0], &snapshot, {}, {}));
    EXPECT_EQ(group->indexOfChild(first), 1);
    first->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(activated, segments[0].id);
}

// A home-like scan shown at rest in a 600-pixel map, Videos at twelve o'clock.
struct HomeMap {
    // Declared before the map, so it is ready when the constructor lays it out and is destroyed
    // after the map.
    SpaceLensSnapshot snapshot = [] {
        auto s = test::lensTestHome("/home/ada");
        s.diskUsage.reset();
        return s;
    }();
    SunburstView map;
    HomeMap()
    {
        map.resize(600, 600);
        // Set before the layout, because a first layout would otherwise bloom and a frame could
        // catch the rings halfway.
        map.setReduceMotion(true);
        map.show();
        map.setLayout(test::lensBorrowed(snapshot), snapshot.root, "ada",
            sunburstSegments(snapshot, snapshot.root, 4, 512, LensSizeBasis::allocated, 0.018),
            LensSizeBasis::allocated);
    }
};

TEST(SunburstView, PinchOpensAFolderOrGoesUpOncePerGesture)
{
    HomeMap home;
    SunburstView& map = home.map;
    std::vector<std::string> opened;
    int wentUp = 0;
    map.activate = [&](const LensSunburstSegment& s) { opened.push_back(*s.path); };
    map.goUp = [&] { ++wentUp; };
    const auto g = map.geometry();
    // The middle of the first ring, 4 pixels right of vertical: the circle starts at twelve
    // o'clock, so a point exactly on the line would sit on a segment's edge.
    const QPointF onVideos = g.centre + QPointF(4, -(g.holeRadius + g.ringWidth / 2));
    // True begins a new gesture. The first 0.1 is too little to open anything; the steps after it
    // add up, and the gesture fires a single time.
    map.pinch(0.1, true, onVideos);
    EXPECT_TRUE(opened.empty());
    map.pinch(0.2, false, onVideos);
    map.pinch(0.2, false, onVideos);
    EXPECT_EQ(opened, std::vector<std::string> { "/home/ada/Videos" }) << "once, however far the pinch goes";
    map.pinch(-0.3, true, onVideos);
    map.pinch(-0.3, false, onVideos);
    EXPECT_EQ(wentUp, 1);
}

// A highlight lights its own rings at full strength, dims the others and, once gone, leaves the
// map as it was: composed from the resting layers, the pixels match a map drawn afresh.
TEST(SunburstView, AHighlightLightsItsRingsDimsTheOthersAndLeavesNoTrace)
{
    HomeMap home;
    SunburstView& map = home.map;
    const auto g = map.geometry();
    const QPointF onVideos = g.centre + QPointF(4, -(g.holeRadius + g.ringWidth / 2));
    // A point of the first ring in another folder: walked round from twelve o'clock.
    QPointF elsewhere;
    for (int degrees = 0; degrees < 360 && elsewhere.isNull(); degrees += 5) {
        const double angle = degrees * 3.14159265 / 180;
        const QPointF point = g.centre
            + QPointF(std::sin(angle), -std::cos(angle)) * (g.holeRadius + g.ringWidth / 2);
        // Uses the view's own hit test, so the sampled point is known to lie in a ring-1 segment
        // with a path, not in a gap or a group.
        const LensSunburstSegment* at = g.segmentAt(point, map.segments());
        if (at && at->path && *at->path != "/home/ada/Videos" && at->depth == 1)
            elsewhere = point;
    }
    ASSERT_FALSE(elsewhere.isNull());
    auto frame = [&] {
        QImage image(map.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels; without the fill, two frames could differ where
        // nothing is painted.
        image.fill(Qt::white);
        map.render(&image);
        return image;
    };
    const QImage plain = frame();
    map.setHighlighted(std::string("/home/ada/Videos"));
    const QImage lit = frame();
    EXPECT_EQ(lit.pixel(onVideos.toPoint()), plain.pixel(onVideos.toPoint())) << "the highlighted ring at full strength";
    EXPECT_NE(lit.pixel(elsewhere.toPoint()), plain.pixel(elsewhere.toPoint())) << "another ring dimmed";
    // A higher grey value is a lighter pixel, so this checks the direction of the change and not
    // just that there was one.
    EXPECT_GT(qGray(lit.pixel(elsewhere.toPoint())), qGray(plain.pixel(elsewhere.toPoint())))
        << "dimmed toward the white behind it";
    map.setHighlighted(std::nullopt);
    // Compares the whole image, so dimming left anywhere on the map fails, not just at the two
    // sampled points.
    EXPECT_EQ(frame(), plain);
}
