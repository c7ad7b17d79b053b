/*
 * Does the ring map's calculations: radii from a widget size, the segment under a point, the
 * motion between two layouts, and the colours and shortened labels of segments. Radial positions
 * in arcs are ring units, where depth d runs from d - 1 to d and a terminal segment reaches 4.
 * planSunburstTransition() compares the old and new layouts and yields start arcs keyed by segment
 * id; a SunburstMotion carrying them then blends toward targetArc() as time passes. Nothing here
 * keeps state between calls, so the caller holds the motion and the old segments.
 */
#include "ui/lens/SunburstGeometry.h"

#include "storage/SpaceLensNode.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace tarnel {

namespace {

constexpr double SunburstPi = std::numbers::pi;
// A scan's result taking its preview's place: as long as a highlight's fade.
constexpr double PreviewSettleLength = 0.16;

double sunburstOuterUnit(const LensSunburstSegment& segment)
{
    // Four units fill the space from the hole to the rim, matching the division by 4 in
    // SunburstGeometry::of(). A terminal segment fills all rings from its own outward.
    return segment.terminal ? 4.0 : double(segment.depth);
}

// The same segments in the same order, each edge within `unseen` radians of where it was.
bool sunburstSameLayout(
    const std::vector<LensSunburstSegment>& a, const std::vector<LensSunburstSegment>& b, double unseen)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || std::abs(a[i].start - b[i].start) > unseen || std::abs(a[i].end - b[i].end) > unseen
            || a[i].depth != b[i].depth || a[i].terminal != b[i].terminal)
            return false;
    return true;
}

bool sunburstIsInside(const std::string& path, const std::string& folder)
{
    // The folder itself does not count as inside. The separator test keeps "/a/bc" out of "/a/b";
    // "/" already ends in its separator and needs no such test.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
        && (folder == "/" || path[folder.size()] == '/');
}

} // namespace

SunburstGeometry SunburstGeometry::of(QSizeF size, double textScale)
{
    SunburstGeometry g;
    g.centre = QPointF(size.width() / 2, size.height() / 2);
    g.outerRadius = std::max(0.0, std::min(size.width(), size.height()) / 2 - 16);
    // At scale 1, a 600 by 600 map has outer radius 284, hole 72 and rings of 53. At 400 by 300
    // the outer radius is 134, so the 38 % cap wins: hole 50.92, rings 20.77.
    g.holeRadius = std::min(std::max(72 * textScale, 64.0), 0.38 * g.outerRadius);
    g.ringWidth = std::max(0.0, (g.outerRadius - g.holeRadius) / 4);
    return g;
}

const LensSunburstSegment* SunburstGeometry::segmentAt(
    QPointF point, const std::vector<LensSunburstSegment>& segments) const
{
    const double dx = point.x() - centre.x();
    const double dy = point.y() - centre.y();
    const double r = std::hypot(dx, dy);
    if (r < holeRadius || r > outerRadius || ringWidth <= 0)
        return nullptr;
    double a = std::atan2(dy, dx);
    // atan2 gives -pi to pi while segments run from -pi/2 to 3pi/2, so the upper left quarter is
    // moved up a full turn: -3pi/4 becomes 5pi/4.
    if (a < -SunburstPi / 2)
        a += 2 * SunburstPi;
    for (const auto& segment : segments) {
        const double inner = holeRadius + ringWidth * (segment.depth - 1);
        const double outer = segment.terminal ? outerRadius : inner + ringWidth;
        // Both radial bounds are inclusive, so a point exactly between two rings fits both and the
        // segment earlier in the list gets it.
        if (r >= inner && r <= outer && a >= segment.start && a < segment.end)
            return &segment;
    }
    return nullptr;
}

bool SunburstGeometry::hitsCenter(QPointF point) const
{
    // The target is 4 points smaller than the hole. With a hole of 72, a point at radius 70 hits
    // neither the centre nor a segment.
    return std::hypot(point.x() - centre.x(), point.y() - centre.y()) <= holeRadius - 4;
}

double sunburstEase(double x)
{
    // Cubic ease in and out, symmetric about the middle: 0.25 gives 0.0625, 0.5 gives 0.5 and 0.75
    // gives 0.9375.
    return x < 0.5 ? 4 * x * x * x : 1 - std::pow(2 - 2 * x, 3) / 2;
}

QPointF SunburstGeometry::labelAnchor(const LensSunburstSegment& segment) const
{
    // Must stay the same band as in segmentAt(), so that the anchor falls within its own segment.
    const double inner = holeRadius + ringWidth * (segment.depth - 1);
    const double outer = segment.terminal ? outerRadius : inner + ringWidth;
    const double radius = (inner + outer) / 2;
    const double angle = (segment.start + segment.end) / 2;
    return centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
}

SunburstArc targetArc(const LensSunburstSegment& segment)
{
    return { segment.start, segment.end, double(segment.depth - 1), sunburstOuterUnit(segment), 1 };
}

double SunburstMotion::progress(double now) const
{
    // A motion of no kind or no length counts as finished, which also keeps the division below
    // away from zero.
    if (kind == SunburstMotionKind::none || length <= 0)
        return 1;
    // Until the clock starts, `start` is not used and the motion holds at its first frame.
    if (clockPending)
        return 0;
    return std::clamp((now - start) / length, 0.0, 1.0);
}

SunburstArc SunburstMotion::arc(const LensSunburstSegment& segment, double now) const
{
    const SunburstArc t = targetArc(segment);
    switch (kind) {
    case SunburstMotionKind::none:
        return t;
    case SunburstMotionKind::bloom: {
        const double p = progress(now);
        const double k = segment.depth - 1;
        // Each ring starts 0.07 s after the one inside it, and the 0.21 taken off the length is
        // the delay of the fourth. With a length of 0.62, ring 4 starts at 0.21, runs 0.41 and
        // ends just on time.
        const double local = (length * p - 0.07 * k) / std::max(length - 0.21, 0.01);
        const double e = sunburstEase(std::clamp(local, 0.0, 1.0));
        // Both edges sweep out from twelve o'clock. The arc is opaque at half of the eased
        // progress and has its full radial extent at about 0.71, before its angles settle.
        return { -SunburstPi / 2 + (t.start + SunburstPi / 2) * e, -SunburstPi / 2 + (t.end + SunburstPi / 2) * e,
            t.inner, t.inner + (t.outer - t.inner) * std::min(1.4 * e, 1.0), std::min(2 * e, 1.0) };
    }
    case SunburstMotionKind::zoom:
    case SunburstMotionKind::morph: {
        const auto found = from.find(segment.id);
        const SunburstArc s = found == from.end() ? t : found->second;
        const double e = sunburstEase(progress(now));
        auto mix = [e](double a, double b) { return a + (b - a) * e; };
        return { mix(s.start, t.start), mix(s.end, t.end), mix(s.inner, t.inner), mix(s.outer, t.outer),
            mix(s.alpha, t.alpha) };
    }
    }
    return t;
}

bool SunburstMotion::running(double now) const
{
    if (clockPending)
        return true;
    return kind != SunburstMotionKind::none && length > 0 && (now - start) / length < 1;
}

SunburstTransition planSunburstTransition(bool reduceMotion, const std::vector<LensSunburstSegment>& oldSegments,
    const std::function<SunburstArc(size_t)>& current, const std::string& oldRoot, const std::string& oldScanID,
    const std::vector<LensSunburstSegment>& newSegments, const std::string& newRoot, const std::string& newScanID,
    double unseenAngle, bool settlesPreview)
{
    SunburstTransition plan;
    const bool rootChanged = oldRoot != newRoot;
    if (!rootChanged && sunburstSameLayout(oldSegments, newSegments, std::max(unseenAngle, 0.0)))
        return plan; // same picture: the running motion goes on
    plan.restart = true;
    // Restart with no kind: the new layout stands at its place at once and nothing is left to
    // leave.
    if (reduceMotion)
        return plan;
    const bool deeper = rootChanged && sunburstIsInside(newRoot, oldRoot);
    const bool shallower = rootChanged && sunburstIsInside(oldRoot, newRoot);
    // A different scan id blooms only when the centre changed too; a new scan around the same
    // centre goes on to the morph.
    if (oldSegments.empty() || (rootChanged && ((!deeper && !shallower) || oldScanID != newScanID))) {
        plan.kind = SunburstMotionKind::bloom;
        plan.length = 0.62;
        return plan;
    }
    if (deeper) {
        // Looks for the ring segment that becomes the centre. If the old layout did not show that
        // folder, no zoom is possible and the morph below takes over.
        for (size_t i = 0; i < oldSegments.size(); ++i) {
            if (oldSegments[i].path != newRoot)
                continue;
            const SunburstArc a = current(i);
            plan.kind = SunburstMotionKind::zoom;
            plan.length = 0.48;
            for (const auto& n : newSegments) {
                const double span = a.end - a.start;
                // Squeezes the new full circle into the old segment's angles, one ring outside it,
                // where its children stood. For an old arc from 0 to pi/2 in the first ring, a new
                // first-ring segment from -pi/2 to pi/2 starts at 0 to pi/4, between units 1 and
                // 2.
                plan.from[n.id] = { a.start + span * (n.start + SunburstPi / 2) / (2 * SunburstPi),
                    a.start + span * (n.end + SunburstPi / 2) / (2 * SunburstPi), a.inner + n.depth,
                    a.inner + sunburstOuterUnit(n) + 1, 1 };
            }
            for (size_t j = 0; j < oldSegments.size(); ++j) {
                const auto& path = oldSegments[j].path;
                // The new centre and what lies inside it are carried by the new segments' start
                // arcs. The rest leaves, including segments without a path.
                if (!path || (*path != newRoot && !sunburstIsInside(*path, newRoot)))
                    plan.leaving.push_back({ current(j), j });
            }
            return plan;
        }
    }
    if (shallower) {
        for (const auto& n0 : newSegments) {
            if (n0.path != oldRoot)
                continue;
            plan.kind = SunburstMotionKind::zoom;
            plan.length = 0.48;
            const double s0 = n0.start;
            // The floor keeps the divisions below finite for a segment of no width.
            const double span = std::max(n0.end - n0.start, 0.0001);
            const double o0 = sunburstOuterUnit(n0);
            for (const auto& n : newSegments) {
                // The old centre starts as a full circle just inside the first ring and shrinks
                // into its segment.
                if (&n == &n0)
                    plan.from[n.id] = { -SunburstPi / 2, 3 * SunburstPi / 2, -1, 0, 1 };
                else if (n.path && sunburstIsInside(*n.path, oldRoot))
                    plan.from[n.id] = { -SunburstPi / 2 + 2 * SunburstPi * (n.start - s0) / span,
                        -SunburstPi / 2 + 2 * SunburstPi * (n.end - s0) / span, n.depth - 1 - o0,
                        sunburstOuterUnit(n) - o0, 1 };
                else {
                    // Segments outside the old centre were not on screen, so they fade in where
                    // they belong.
                    SunburstArc own = targetArc(n);
                    own.alpha = 0;
                    plan.from[n.id] = own;
                }
            }
            return plan;
        }
    }
    plan.kind = SunburstMotionKind::morph;
    plan.length = settlesPreview && !rootChanged ? PreviewSettleLength : 0.34;
    std::map<std::string, size_t> oldByID;
    for (size_t i = 0; i < oldSegments.size(); ++i)
        oldByID.emplace(oldSegments[i].id, i);
    std::set<std::string> newIDs;
    for (const auto& n : newSegments) {
        newIDs.insert(n.id);
        // A segment that stays starts from the arc now on screen, so a motion cut short goes on
        // without a jump. A new one opens from zero width at its start edge while fading in.
        if (auto it = oldByID.find(n.id); it != oldByID.end())
            plan.from[n.id] = current(it->second);
        else
            plan.from[n.id] = { n.start, n.start, double(n.depth - 1), sunburstOuterUnit(n), 0 };
    }
    for (size_t i = 0; i < oldSegments.size(); ++i)
        if (!newIDs.count(oldSegments[i].id))
            plan.leaving.push_back({ current(i), i });
    return plan;
}

double sunburstUnseenAngle(const SunburstGeometry& geometry)
{
    // An arc's length is radius times angle: at an outer radius of 200, half a point is 0.0025
    // radians.
    return geometry.outerRadius > 0 ? 0.5 / geometry.outerRadius : 0;
}

uint64_t stableNameHash(uint64_t seed, std::string_view text)
{
    uint64_t h = seed;
    // The unsigned type matters: with a signed char, bytes of non-ASCII names would be negative
    // and change the hash between platforms.
    for (unsigned char byte : text)
        h = h * 33 + byte;
    return h;
}

double segmentHue(const LensSunburstSegment& segment, const std::vector<std::string>& branches)
{
    size_t index = 0;
    // A branch not in the list keeps index 0 and so shares the first branch's base hue.
    if (auto it = std::find(branches.begin(), branches.end(), segment.branch); it != branches.end())
        index = size_t(it - branches.begin());
    const double base = double(index) * 0.61803398875 + 0.04;
    const std::string& source = segment.path ? *segment.path : segment.parent;
    std::string name;
    if (source.size() > segment.branch.size()) {
        // Takes the first name below the branch: for branch "/home" and source "/home/docs/a.txt"
        // it is "docs", so everything under that folder gets the same jitter. The branch's own
        // segment has no such name and no jitter.
        const std::string rest = source.substr(segment.branch.size());
        size_t begin = rest.find_first_not_of('/');
        if (begin != std::string::npos)
            name = rest.substr(begin, rest.find('/', begin) - begin);
    }
    double jitter = 0;
    if (!name.empty())
        jitter = (double(stableNameHash(5381, name) % 101) / 100 - 0.5) * 0.14;
    const auto frac = [](double x) { return x - std::trunc(x); };
    // Adding 1 before the last wrap keeps the hue from going negative: 0.04 with a jitter of -0.07
    // becomes 0.97.
    return frac(frac(base) + jitter + 1);
}

double segmentBlend(const LensSunburstSegment& segment, const SpaceLensSnapshot* snapshot)
{
    double extra = 0;
    if (segment.path && snapshot) {
        if (const SpaceLensNode* node = snapshot->node(*segment.path))
            if (!node->isDirectory() || node->has(SpaceLensNode::Package))
                extra = 0.07;
    }
    // A file in ring 4 gets 0.18 + 0.07 = 0.25; the cap limits how far deeper ones can fade.
    return std::min((segment.depth - 1) * 0.06 + extra, 0.32);
}

bool relatesToPath(const LensSunburstSegment& segment, const std::optional<std::string>& path)
{
    if (!path)
        return false;
    if (segment.id == *path || segment.members.count(*path))
        return true;
    if (!segment.path)
        return false;
    const std::string& own = *segment.path;
    // Works in both directions: highlighting "/a/b" relates to "/a" and "/a/b/c", but not to the
    // sibling "/a/c".
    return sunburstIsInside(*path, own) || sunburstIsInside(own, *path);
}

int graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder returns -1 past the end, and the boundary at 0 is never counted, so an empty text
    // has no clusters.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

std::optional<QString> middleTruncated(const QString& text, int k)
{
    // Entry i is the offset where cluster i begins and the last entry is the end of the text.
    // Cutting only at these offsets never splits a surrogate pair or a combined character.
    std::vector<int> bounds { 0 };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int b = finder.toNextBoundary(); b > 0; b = finder.toNextBoundary())
        bounds.push_back(b);
    const int count = int(bounds.size()) - 1;
    if (k < 8 || k >= count)
        return std::nullopt;
    // The tail is a third of k, from 3 to 8 clusters: k = 8 splits into 5 and 3, 12 into 8 and 4,
    // 30 into 22 and 8. The ellipsis comes on top of k.
    const int tail = k < 9 ? 3 : std::min(k / 3, 8);
    const int head = k - tail;
    return text.left(bounds[size_t(head)]) + QChar(0x2026) + text.mid(bounds[size_t(count - tail)]);
}

} // namespace tarnel
