/*
 * Checks the sunburst's arithmetic without a widget: radii, hit tests, motion between layouts,
 * hues and label shortening. Segments are built by hand with seg() and passed to the functions
 * under test. Angles are in radians, run clockwise on screen and start at -Pi / 2, straight up, so
 * a full circle ends at 3 * Pi / 2. The motion tests first play single arcs at given times, then
 * check which motion a change of layout chooses and where its arcs start.
 */
#include "ui/lens/SunburstGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tarnel;

namespace {

constexpr double Pi = std::numbers::pi;

// Id, path and branch all get the same text. A test that needs a deeper segment to belong to a
// ring-1 branch must set the branch itself.
LensSunburstSegment seg(const std::string& path, int depth, double start, double end, bool terminal = false)
{
    LensSunburstSegment s;
    s.id = path;
    s.path = path;
    s.depth = depth;
    s.start = start;
    s.end = end;
    s.terminal = terminal;
    s.branch = path;
    return s;
}

} // namespace

TEST(SunburstGeometry, RadiiFollowSizeAndTextScale)
{
    struct Case {
        double w, h, scale, outer, hole, ring;
    };
    // The outer radius is half the shorter side less 16: 400 - 16 = 384, 200 - 16 = 184. The hole
    // grows with the text scale, 72 at 1 and 144 at 2, but stays at 64 for 0.8 and shrinks to
    // 69.92 in the low view. Four rings share the rest: (384 - 72) / 4 = 78.
    const Case cases[] {
        { 800, 800, 1, 384, 72, 78 },
        { 800, 800, 0.8, 384, 64, 80 },
        { 800, 800, 2, 384, 144, 60 },
        { 600, 400, 1, 184, 69.92, 28.52 },
        { 32, 32, 1, 0, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " @" << c.scale);
        const auto g = SunburstGeometry::of({ c.w, c.h }, c.scale);
        EXPECT_NEAR(g.outerRadius, c.outer, 1e-9);
        EXPECT_NEAR(g.holeRadius, c.hole, 1e-9);
        EXPECT_NEAR(g.ringWidth, c.ring, 1e-9);
    }
    // Half of 32 less 16 leaves no radius at all, so there is nothing to draw.
    EXPECT_FALSE(SunburstGeometry::of({ 32, 32 }, 1).drawable());
}

TEST(SunburstGeometry, HitTestEdges)
{
    const auto g = SunburstGeometry::of({ 800, 800 }, 1); // hole 72, ring 78, centre (400, 400)
    // Order matters here: /t overlaps /b between 0 and Pi / 2 and comes later, so /b wins inside
    // ring 1, and /t is found further out, where /b has ended.
    const std::vector<LensSunburstSegment> segments {
        seg("/a", 1, -Pi / 2, 0), seg("/b", 1, 0, 3 * Pi / 2), seg("/a/x", 2, -Pi / 2, -Pi / 4),
        seg("/t", 1, 0, Pi / 2, true) };
    // Turns an angle and a radius into a point around the centre (400, 400). Screen y grows
    // downwards, so a negative sine is above the centre.
    const auto at = [&](double angle, double r) {
        const auto* s = g.segmentAt(QPointF(400 + r * std::cos(angle), 400 + r * std::sin(angle)), segments);
        return s ? *s->path : std::string("none");
    };
    EXPECT_EQ(at(-Pi / 2, 100), "/a");          // straight up is the start of the circle
    EXPECT_EQ(at(0, 100), "/b");                // on the end angle of /a: the next segment
    EXPECT_EQ(at(-Pi / 2 + 0.01, 72 + 78), "/a"); // the ring boundary: the first match in order
    EXPECT_EQ(at(-Pi / 2 + 0.01, 160), "/a/x");
    EXPECT_EQ(at(Pi / 4, 70), "none");          // inside the centre disc
    EXPECT_EQ(at(Pi / 4, 390), "none");         // outside the rings
    EXPECT_EQ(at(0.3, 380), "/t");              // a terminal ring-1 segment reaches the outer edge
    // The centre's hit disc is a little smaller than the 72 hole: 67 hits, 70 misses. As a radius
    // of 70 is also inside the rings' inner edge, a press there hits nothing.
    EXPECT_TRUE(g.hitsCenter({ 400, 400 + 67 }));
    EXPECT_FALSE(g.hitsCenter({ 400, 400 + 70 }));
    EXPECT_EQ(SunburstGeometry::of({ 30, 30 }, 1).segmentAt({ 15, 5 }, segments), nullptr);
}

// The rings arrive one after another within the same length: ring 1 is in place by 0.41, while
// ring 4 takes the full 0.62. Arrival is compared exactly, so the last frame must equal the target
// arc.
TEST(SunburstMotion, BloomRingsFollowOneAnother)
{
    SunburstMotion m;
    m.kind = SunburstMotionKind::bloom;
    m.length = 0.62;
    m.start = 0;
    const auto ring1 = seg("/a", 1, 0, 1);
    const auto ring4 = seg("/a/b/c/d", 4, 0, 1);
    const auto start = m.arc(ring1, 0);
    EXPECT_DOUBLE_EQ(start.start, -Pi / 2);
    EXPECT_DOUBLE_EQ(start.end, -Pi / 2);
    EXPECT_DOUBLE_EQ(start.alpha, 0);
    EXPECT_EQ(m.arc(ring1, 0.41), targetArc(ring1));
    EXPECT_LT(m.arc(ring4, 0.41).end, 1);
    EXPECT_EQ(m.arc(ring4, 0.62), targetArc(ring4));
    // While the clock is pending, the time passed in doesn't count: at 5, far beyond the length of
    // 0.62, the motion is still at its beginning and still running.
    m.clockPending = true;
    EXPECT_EQ(m.progress(5), 0);
    EXPECT_TRUE(m.running(5));
}

TEST(SunburstMotion, ZoomAndMorphStartWhereFromSays)
{
    SunburstMotion m;
    m.kind = SunburstMotionKind::morph;
    m.length = 0.34;
    // Start arcs are keyed by segment id. Just /a gets one, so /b shows what happens without.
    m.from["/a"] = { 1, 2, 0, 1, 0 };
    const auto a = seg("/a", 1, 0, 0.5);
    const auto b = seg("/b", 1, 0.5, 1);
    EXPECT_EQ(m.arc(a, 0), (SunburstArc { 1, 2, 0, 1, 0 }));
    EXPECT_EQ(m.arc(b, 0), targetArc(b)); // no start arc: at its place from the first frame
    EXPECT_EQ(m.arc(a, 1), targetArc(a));
    EXPECT_DOUBLE_EQ(sunburstEase(0.5), 0.5);
    // The first half of the easing is 4t³: a quarter of the time gives 0.0625 of the way, and half
    // the time exactly half.
    EXPECT_DOUBLE_EQ(sunburstEase(0.25), 4 * 0.25 * 0.25 * 0.25);
}

TEST(SunburstMotion, TransitionChoice)
{
    // Two half circles at the root; inside /r/a a single child fills the whole circle.
    const std::vector<LensSunburstSegment> root { seg("/r/a", 1, -Pi / 2, Pi / 2), seg("/r/b", 1, Pi / 2, 3 * Pi / 2) };
    const std::vector<LensSunburstSegment> inA { seg("/r/a/x", 1, -Pi / 2, 3 * Pi / 2) };
    // Stands in for the arcs on screen when the layout changes. The returned function keeps a
    // reference to the segments, so the vector passed in must outlive it.
    auto current = [&](const std::vector<LensSunburstSegment>& old) {
        return [&old](size_t i) { return targetArc(old[i]); };
    };
    struct Case {
        const char* name;
        std::vector<LensSunburstSegment> oldSegments;
        std::string oldRoot, oldScan;
        std::vector<LensSunburstSegment> newSegments;
        std::string newRoot, newScan;
        bool reduce;
        SunburstMotionKind kind;
        // Together with kind none, false lets a motion in progress carry on, while true ends it
        // and shows the new layout at once.
        bool restart;
        double unseen = 0;   // radians an edge may move unseen
        bool settles = false; // the new layout is the result of the scan whose preview the old one was
        // A negative length means the case doesn't check it.
        double length = -1;  // the motion's length, where it matters
    };
    auto grown = root;
    grown[0].end = 0;
    grown[1].start = 0;
    // Moved by less than a point at the outer edge, and by a few.
    auto nudged = root;
    // The shared edge moves in both segments so no gap opens. At a radius of 384 this is 0.384
    // points; the 0.01 used for "moved" is 3.84.
    nudged[0].end += 0.001;
    nudged[1].start += 0.001;
    auto moved = root;
    moved[0].end += 0.01;
    moved[1].start += 0.01;
    auto renamed = root;
    // The angles stay the same and just an id changes, so comparing angles alone would miss this
    // difference.
    renamed[1].id = "/r/c";
    // A zoom needs the same scan and a segment for the inner root in the outer layout: /r/zz has
    // none and morphs instead. Another scan or an unrelated root blooms. A result that settles its
    // own preview is the exception to the scan rule: it keeps the picture if the edges move by no
    // more than the unseen amount, or else morphs in 0.16 and not the usual 0.34.
    const std::vector<Case> cases {
        { "first layout blooms", {}, "", "", root, "/r", "S", false, SunburstMotionKind::bloom, true },
        { "deeper zooms", root, "/r", "S", inA, "/r/a", "S", false, SunburstMotionKind::zoom, true },
        { "deeper in a new scan blooms", root, "/r", "S", inA, "/r/a", "T", false, SunburstMotionKind::bloom, true },
        { "shallower zooms out", inA, "/r/a", "S", root, "/r", "S", false, SunburstMotionKind::zoom, true },
        { "unrelated root blooms", root, "/r", "S", inA, "/q", "S", false, SunburstMotionKind::bloom, true },
        { "same root, new angles morph", root, "/r", "S", grown, "/r", "S", false, SunburstMotionKind::morph, true },
        { "same picture keeps the motion", root, "/r", "S", root, "/r", "S", false, SunburstMotionKind::none, false },
        { "reduce motion never moves", {}, "", "", root, "/r", "S", true, SunburstMotionKind::none, true },
        { "deeper without an anchor morphs", root, "/r", "S", inA, "/r/zz", "S", false, SunburstMotionKind::morph,
            true },
        { "an unseen move keeps the motion", root, "/r", "S", nudged, "/r", "S", false, SunburstMotionKind::none, false,
            0.002 },
        { "a seen move morphs", root, "/r", "S", moved, "/r", "S", false, SunburstMotionKind::morph, true, 0.002, false,
            0.34 },
        { "a result its preview showed lands at once", root, "/r", "P", nudged, "/r", "S", false,
            SunburstMotionKind::none, false, 0.002, true },
        { "a result that moves settles its preview quickly", root, "/r", "P", grown, "/r", "S", false,
            SunburstMotionKind::morph, true, 0.002, true, 0.16 },
        { "a result with other segments settles quickly", root, "/r", "P", renamed, "/r", "S", false,
            SunburstMotionKind::morph, true, 0.002, true, 0.16 },
        { "a result under reduced motion lands at once", root, "/r", "P", grown, "/r", "S", true,
            SunburstMotionKind::none, true, 0.002, true },
        { "a result around another centre still blooms", root, "/r", "P", inA, "/q", "S", false,
            SunburstMotionKind::bloom, true, 0.002, true, 0.62 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = planSunburstTransition(c.reduce, c.oldSegments, current(c.oldSegments), c.oldRoot, c.oldScan,
            c.newSegments, c.newRoot, c.newScan, c.unseen, c.settles);
        EXPECT_EQ(plan.kind, c.kind);
        EXPECT_EQ(plan.restart, c.restart);
        if (c.length >= 0) {
            EXPECT_DOUBLE_EQ(plan.length, c.length);
        }
    }
    // Zooming into /r/a: its child starts squeezed into /r/a's span, one ring further out; /r/b leaves.
    const auto zoom = planSunburstTransition(false, root, current(root), "/r", "S", inA, "/r/a", "S");
    // Asserted, not expected, because the at() calls below would throw if the entry were missing.
    ASSERT_EQ(zoom.from.count("/r/a/x"), 1u);
    EXPECT_DOUBLE_EQ(zoom.from.at("/r/a/x").start, -Pi / 2);
    // The child's full circle is squeezed into the half that /r/a took, so it ends at Pi / 2 and
    // not at 3 * Pi / 2.
    EXPECT_DOUBLE_EQ(zoom.from.at("/r/a/x").end, Pi / 2);
    EXPECT_DOUBLE_EQ(zoom.from.at("/r/a/x").inner, 1);
    // /r/a becomes the centre and isn't listed as leaving; /r/b, index 1 in the old layout, is.
    ASSERT_EQ(zoom.leaving.size(), 1u);
    EXPECT_EQ(zoom.leaving[0].oldIndex, 1u);
}

TEST(StableNameHash, KnownValues)
{
    EXPECT_EQ(stableNameHash(5381, ""), 5381u);
    // Each byte does hash = hash * 33 + byte. From 5381, "a" gives 177670, "b" 5863208 and "c"
    // 193485963.
    EXPECT_EQ(stableNameHash(5381, "abc"), 193485963u);
    uint64_t expected = 5381;
    for (int i = 0; i < 20; ++i)
        expected = expected * 33 + 'x'; // wraps in unsigned arithmetic
    EXPECT_EQ(stableNameHash(5381, std::string(20, 'x')), expected);
    EXPECT_NE(stableNameHash(5381, "\xc3\xa9"), stableNameHash(5381, "e\xcc\x81")); // not normalised
}

TEST(SunburstColours, BranchesStepByTheGoldenRatio)
{
    const std::vector<std::string> branches { "/r/a", "/r/b", "/r/c", "/r/d", "/r/e" };
    // Each branch adds 0.61803398875 to 0.04 and keeps the fraction: the third is 0.04 +
    // 1.2360679775 = 1.2760679775, so 0.2760679775. The hue depends on the branch's position in
    // the list, so reordering the list recolours the map.
    const double expected[] { 0.04, 0.65803398875, 0.2760679775, 0.89410196625, 0.512135955 };
    for (size_t i = 0; i < branches.size(); ++i) {
        auto s = seg(branches[i], 1, 0, 1);
        EXPECT_NEAR(segmentHue(s, branches), expected[i], 1e-9) << i;
    }
    // Members of one ring-2 folder share a jitter.
    auto x = seg("/r/a/sub/x", 3, 0, 1);
    auto y = seg("/r/a/sub/y/z", 4, 0, 1);
    // seg() made each path its own branch, which isn't in the list. Both belong to /r/a, and both
    // lie under /r/a/sub although at different depths.
    x.branch = y.branch = "/r/a";
    EXPECT_DOUBLE_EQ(segmentHue(x, branches), segmentHue(y, branches));
}

TEST(SunburstLabels, MiddleTruncationAndRelations)
{
    const QString name = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    // The limit counts the characters kept, not the ellipsis: two thirds rounded down from the
    // front, the rest from the end. A limit of 8 keeps 5 + 3, and 30 keeps 20 + 10, giving 31 with
    // the ellipsis.
    EXPECT_EQ(middleTruncated(name, 8), QStringLiteral("abcde\u2026789"));
    EXPECT_EQ(middleTruncated(name, 12), QStringLiteral("abcdefgh\u20266789"));
    EXPECT_EQ(middleTruncated(name, 30)->size(), 31);
    // No value means there is no shortened form: a limit of 7 is too small to cut to, and "short"
    // already fits in 8.
    EXPECT_EQ(middleTruncated(name, 7), std::nullopt);
    EXPECT_EQ(middleTruncated(QStringLiteral("short"), 8), std::nullopt);
    // A flag is one character: it is never cut in half.
    const QString flags = QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA") + QStringLiteral("abcdefghij");
    // The flag is two code points and four UTF-16 units but counts as one, so the ten letters make
    // 11.
    EXPECT_EQ(graphemeCount(flags), 11);
    EXPECT_TRUE(middleTruncated(flags, 8)->startsWith(QString::fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA")));

    auto folder = seg("/r/a", 1, 0, 1);
    EXPECT_TRUE(relatesToPath(folder, std::string("/r/a/deep/file")));
    EXPECT_TRUE(relatesToPath(folder, std::string("/r")));
    // /r/ab begins with the text /r/a but is a sibling, so the match must end at a path separator.
    EXPECT_FALSE(relatesToPath(folder, std::string("/r/ab")));
    EXPECT_FALSE(relatesToPath(folder, std::nullopt));
    LensSunburstSegment group;
    group.id = "sunburst-small:/r";
    group.members = { "/r/z" };
    EXPECT_TRUE(relatesToPath(group, std::string("/r/z")));
    // A group relates to its listed members exactly, not to what lies inside them, unlike a folder
    // segment.
    EXPECT_FALSE(relatesToPath(group, std::string("/r/z/inner")));
}
