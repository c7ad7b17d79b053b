#pragma once

#include "ui/mascot/TarnelAction.h"
#include "ui/mascot/TarnelFrameTrack.h"
#include "ui/mascot/TarnelRoute.h"

#include <QPointF>

#include <optional>
#include <utility>
#include <vector>

namespace tarnel {

class TarnelRigClips;

// Turns a route into numbers: which frame shows from when, where the feet are, when the sprite
// turns and where it is cut off while it dives into or pops out of a card edge. Pure; the same
// route always gives the same plan.
namespace TarnelTimeline {

struct Plan {
    TarnelFrameTrack track;
    std::vector<std::pair<double, QPointF>> positions; // feet keyframes, straight lines between
    std::vector<std::pair<double, bool>> facing;        // from then on faces left (true) or right
    std::vector<std::pair<double, double>> segmentTimes; // start and end of every segment
    double duration = 0;
    std::vector<double> strideScales; // one per walk or climb run
    std::vector<std::pair<double, std::optional<double>>> masks; // cut off below the floor from then on

    // The evaluation of the plan at a time: where the feet are, which way it faces, which frame
    // shows and where the sprite is cut off (no floor: not at all).
    struct State {
        QPointF feet;
        bool facesLeft = false;
        const TarnelFrameTrack::Key* key = nullptr;
        std::optional<double> floor;
    };
    State at(double time) const;
};

struct Run {
    size_t begin = 0, end = 0; // segment indices, end excluded
    TarnelAction action = TarnelAction::idle;
};

Plan plan(const std::vector<TarnelSegment>& segments, std::optional<double> entryPhase, const TarnelRigClips& rig);
std::vector<Run> runs(const std::vector<TarnelSegment>& segments);
// The point reached after a distance along segments begin … end − 1 (lengths by segment index).
QPointF pointAlong(const std::vector<double>& lengths, const std::vector<TarnelSegment>& segments, size_t begin,
    size_t end, double distance);

// The frame track of a parked period's looks.
TarnelFrameTrack parkTrack(const std::vector<TarnelParkLook::Beat>& beats, const TarnelRigClips& rig);

} // namespace TarnelTimeline

} // namespace tarnel
