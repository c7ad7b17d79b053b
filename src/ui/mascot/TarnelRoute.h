#pragma once

#include "ui/mascot/TarnelAction.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// One walkable card in the stage's coordinates (points, origin top left, y down).
struct TarnelSurface {
    std::string id;
    QRectF bounds;
    double attention = 0.4;
    std::optional<QRectF> walkBounds;
    std::vector<QRectF> occupied; // areas the sprite box keeps clear of
    bool operator==(const TarnelSurface&) const = default;
};

// The ground the mascot moves on: the lanes under the cards and the columns beside them.
struct TarnelLaneGrid {
    std::vector<QRectF> obstacles;
    std::vector<double> columns; // ascending x
    std::vector<double> rows;    // ascending y
};

// A place to stand and work at a card: the feet point on the card's lane.
struct TarnelSpot {
    std::string surfaceID;
    QPointF point;
    bool operator==(const TarnelSpot&) const = default;
};

// One move or one action in place, feet point to feet point.
struct TarnelSegment {
    TarnelAction action = TarnelAction::idle;
    QPointF from;
    QPointF to;
    double duration = 0; // seconds
    std::optional<bool> facesLeft; // unset: the direction of travel decides
    bool looksDown = false;
    TarnelTool tool = TarnelTool::wrench;
    bool skipIntro = false;
    bool operator==(const TarnelSegment&) const = default;

    // Faces left by its flag, or when unset by moving left.
    bool leftward() const { return facesLeft ? *facesLeft : to.x() < from.x(); }

    struct State {
        QPointF point;
        TarnelAction action;
        bool facesLeft;
    };
    // Where the feet are and which way the sprite faces t seconds into the segment.
    State state(double t) const;
};

// What a planner hands to the playback.
struct TarnelRoute {
    std::vector<TarnelSegment> segments;
    std::optional<std::string> destinationID;
    std::optional<std::string> restingSurfaceID;
    std::optional<double> entryPhase; // walk or climb cycle phase the first segment starts at
    bool operator==(const TarnelRoute&) const = default;
};

// A segment standing at one point, with the planners' defaults for the flags.
TarnelSegment tarnelInPlace(TarnelAction action, QPointF at, double duration, bool facesLeft);

} // namespace tarnel
