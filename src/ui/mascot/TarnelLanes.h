#pragma once

#include "ui/mascot/TarnelRoute.h"

#include <QPointF>
#include <QSizeF>

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// The mascot's geometry: pure functions of the surfaces and the stage size, recomputed on every
// call. Positions on the grid compare with a tolerance of 0.1 point.
namespace TarnelLanes {

inline constexpr double Tolerance = 0.1;

// The sprite box of a feet point: 76 × 76, the feet 38 from its left and 70 below its top.
QRectF spriteBox(QPointF feet);

// Surfaces big enough and far enough inside the stage to be visited, in order.
std::vector<TarnelSurface> noticeableSurfaces(const std::vector<TarnelSurface>& surfaces, QSizeF viewport);

TarnelLaneGrid laneGrid(const std::vector<TarnelSurface>& surfaces, QSizeF viewport);
bool isLanePoint(const TarnelLaneGrid& grid, QPointF point);
bool isClearStep(const TarnelLaneGrid& grid, QPointF from, QPointF to);
std::optional<QPointF> snapToLanes(const TarnelLaneGrid& grid, QPointF point);
// The corner points of the shortest way over the grid, first the start and last the end.
std::optional<std::vector<QPointF>> lanePath(const TarnelLaneGrid& grid, QPointF from, QPointF to);
double pathLength(const std::vector<QPointF>& path);

std::vector<QPointF> laneSpots(const TarnelSurface& surface, QSizeF viewport);
std::vector<QPointF> workSpots(const TarnelSurface& surface, const std::vector<TarnelSurface>& surfaces,
    const TarnelLaneGrid& grid, QSizeF viewport);
std::vector<TarnelSpot> standingSpots(const std::vector<TarnelSurface>& surfaces, QSizeF viewport,
    std::optional<QPointF> near = std::nullopt);
// Of the areas the views show, those the mascot keeps clear of: every one, except those in the way
// on the lane of a noticeable surface that has no place clear of them, where the mascot then
// stands as the lanes alone allow. Every surface's own occupied list is ignored.
std::vector<QRectF> keptClear(const std::vector<TarnelSurface>& surfaces, QSizeF viewport, const std::vector<QRectF>& areas);
std::optional<TarnelSpot> startSpot(const std::vector<TarnelSurface>& surfaces, QSizeF viewport);
std::optional<std::string> restingSurface(const std::vector<TarnelSurface>& surfaces, QSizeF viewport, QPointF point);
std::optional<QPointF> landingPoint(const std::vector<TarnelSurface>& surfaces, QSizeF viewport, QPointF point);
bool routeStillFits(const std::vector<TarnelSurface>& surfaces, QSizeF viewport,
    const std::vector<TarnelSegment>& segments, double elapsed);

double distance(QPointF a, QPointF b);
// Surfaces ordered by the distance from p to the middle of their bottom edge; ties keep their order.
std::vector<TarnelSurface> nearerSurfaces(std::vector<TarnelSurface> surfaces, QPointF p);
// Points ordered by their distance from p; ties keep their order.
std::vector<QPointF> nearerPoints(std::vector<QPointF> points, QPointF p);

} // namespace TarnelLanes

} // namespace tarnel
