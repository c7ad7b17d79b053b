#pragma once

#include "storage/LensSunburst.h"

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The ring map's arithmetic, kept free of painting so tests can check it by tables:
// radii and ring units, the hit test, the motion between layouts and the label rules.
// Angles are radians clockwise from the positive x axis (y grows downward); a full
// circle runs from -pi/2 (twelve o'clock) to 3pi/2.
namespace tarnel {

struct SunburstGeometry {
    QPointF centre;
    double outerRadius = 0;
    double holeRadius = 0;
    double ringWidth = 0;

    // A 16-point margin inside the shorter side; the centre disc is 72 points times
    // the text scale, at least 64, never above 38 % of the outer radius.
    static SunburstGeometry of(QSizeF size, double textScale);

    // Whether anything can be drawn at all.
    bool drawable() const { return outerRadius > holeRadius; }
    double radiusOfUnit(double unit) const { return holeRadius + unit * ringWidth; }
    // The first segment whose band and angle hold the point (start inclusive, end
    // exclusive); the centre disc and the outside hold none.
    const LensSunburstSegment* segmentAt(QPointF point, const std::vector<LensSunburstSegment>& segments) const;
    bool hitsCenter(QPointF point) const;
    // Where a segment's label and its accessible button sit: mid-band, mid-angle, at rest.
    QPointF labelAnchor(const LensSunburstSegment& segment) const;
};

// One arc on screen: angles, radial bounds in ring units and opacity.
struct SunburstArc {
    double start = 0;
    double end = 0;
    double inner = 0;
    double outer = 0;
    double alpha = 1;
    bool operator==(const SunburstArc&) const = default;
};

enum class SunburstMotionKind { none, bloom, zoom, morph };

double sunburstEase(double x);
SunburstArc targetArc(const LensSunburstSegment& segment);

// A transition from one layout to the next. `from` holds the start arc of each new
// segment by id; a segment without one stands at its place from the first frame.
struct SunburstMotion {
    SunburstMotionKind kind = SunburstMotionKind::none;
    double start = 0;  // seconds on the view's clock
    double length = 0; // seconds
    bool clockPending = false; // starts at the next frame drawn
    std::map<std::string, SunburstArc> from;

    double progress(double now) const;
    SunburstArc arc(const LensSunburstSegment& segment, double now) const;
    bool running(double now) const;
};

// The motion from one layout to the next: a first layout, a new scan or an unrelated
// centre blooms; a centre one level deeper or shallower zooms from or into its ring
// segment; anything else morphs. `current` gives the arc now on screen of an old
// segment (by its index). Leaving arcs name the old segment they came from.
// The same centre with the same segments, none of whose edges moves by more than
// `unseenAngle` radians, is the same picture: nothing starts, and the running motion
// goes on to the new angles (a scan's result that its last preview already showed).
// A scan's result that `settlesPreview` (it replaces that scan's preview around the same
// centre) and moves more than that morphs in a short motion: the scan is over, and the
// finished chart is what the user waits for.
struct SunburstLeaving {
    SunburstArc arc;
    size_t oldIndex = 0;
};
struct SunburstTransition {
    SunburstMotionKind kind = SunburstMotionKind::none;
    double length = 0;
    std::map<std::string, SunburstArc> from;
    std::vector<SunburstLeaving> leaving;
    bool restart = false; // false: the layout did not change, leave the running motion
};
SunburstTransition planSunburstTransition(bool reduceMotion, const std::vector<LensSunburstSegment>& oldSegments,
    const std::function<SunburstArc(size_t)>& current, const std::string& oldRoot, const std::string& oldScanID,
    const std::vector<LensSunburstSegment>& newSegments, const std::string& newRoot, const std::string& newScanID,
    double unseenAngle = 0, bool settlesPreview = false);
// The angle an edge of the rings may move by unseen: half a point at the outer edge.
double sunburstUnseenAngle(const SunburstGeometry& geometry);

// The stable colour hash of names: h = h * 33 + byte over the UTF-8 bytes, wrapping.
uint64_t stableNameHash(uint64_t seed, std::string_view text);

// The hue of a segment: a golden-ratio step per top-level branch and a small jitter
// by the name of its second-ring ancestor.
double segmentHue(const LensSunburstSegment& segment, const std::vector<std::string>& branches);
// How far a segment's colour moves toward the background: deeper rings, files and packages.
double segmentBlend(const LensSunburstSegment& segment, const SpaceLensSnapshot* snapshot);

// A segment relates to a highlighted path by id, membership, ancestry or descent.
bool relatesToPath(const LensSunburstSegment& segment, const std::optional<std::string>& path);

// The first head characters, "…" and the last tail ones, counted in user-perceived
// characters (grapheme clusters); k below 8 or not below the length gives none.
std::optional<QString> middleTruncated(const QString& text, int k);
// The grapheme clusters of a text.
int graphemeCount(const QString& text);

} // namespace tarnel
