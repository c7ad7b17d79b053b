#pragma once

#include "ui/mascot/TarnelAction.h"
#include "ui/mascot/TarnelRoute.h"

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

class TarnelRandom;

// The mascot's route planners: pure functions of the layout, the mascot's position and the draws
// of the random source.
namespace TarnelPlanner {

struct Pace {
    double walk = 40;
    double climb = 46;
    bool operator==(const Pace&) const = default;
};

// Turns a lane path into walk, climb and slide segments, appended to `into`; returns where they end.
QPointF appendTravel(std::vector<TarnelSegment>& into, const std::vector<QPointF>& path, QPointF start, double walk,
    double climb, double slide, const std::vector<TarnelSurface>& surfaces, double viewportWidth,
    const std::optional<std::string>& preferred);

std::optional<TarnelRoute> planTravel(const std::vector<TarnelSurface>& surfaces, QSizeF viewport, QPointF from,
    const std::string& surfaceID, QPointF to, std::optional<Pace> pace, TarnelRandom& random);

TarnelRoute planVisit(const std::vector<TarnelSurface>& surfaces, QPointF from, const std::optional<std::string>& previous,
    const std::optional<std::string>& target, QSizeF viewport, std::optional<Pace> pace, TarnelRandom& random);

std::optional<TarnelRoute> planUrgent(const std::vector<TarnelSurface>& surfaces, const std::string& target,
    QSizeF viewport, QPointF from, TarnelRandom& random);

// The entrance when the mascot first comes onto the stage; calm: every surface below 2.0.
std::optional<TarnelRoute> planEntry(const std::vector<TarnelSurface>& surfaces, QSizeF viewport, bool calm,
    TarnelRandom& random);

// The idle looks of a parked period of `duration` seconds, in time order.
std::vector<TarnelParkLook::Beat> parkBeats(double duration, TarnelRandom& random);

// Whether two layouts are the same: every edge of every surface within 1 point, pair by pair.
bool sameLayout(const std::vector<TarnelSurface>& old, const std::vector<TarnelSurface>& fresh);

// Repair length for a tool and a number of strokes.
double repairDuration(TarnelTool tool, int strokes);

// Facing the middle of the stage from x: left on the right half, the middle included.
inline bool facesCentre(double viewportWidth, double x) { return viewportWidth * 0.5 <= x; }

} // namespace TarnelPlanner

} // namespace tarnel
