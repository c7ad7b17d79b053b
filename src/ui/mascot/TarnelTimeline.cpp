/*
 * Turns a list of route segments into a timetable that can be read at any moment without stepping
 * through it. plan() groups the segments with runs() and takes the groups in order, adding
 * positions, frame keys, facing and cut-off lines at a running time; walks and climbs go to
 * appendWalkRun, the rest to appendOther. Plan::at() then reads the finished lists and changes
 * nothing. It finds a position by binary search, so positions must be added in rising time.
 * parkTrack() builds frames alone, for a figure that stays in place.
 */
#include "ui/mascot/TarnelTimeline.h"

#include "ui/mascot/TarnelLanes.h"
#include "ui/mascot/TarnelRigClips.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnel::TarnelTimeline {

namespace {

using Key = TarnelFrameTrack::Key;

double nearest(double x) { return std::round(x); } // halves away from zero

// Spreads the clip's frames evenly from `from`: four frames over 1 second from 2 start at 2, 2.25,
// 2.5 and 2.75. No key marks the end, so the last frame stays until the caller's next key. A clip
// without frames adds nothing.
void playClip(TarnelFrameTrack& track, const TarnelRigClips& rig, const std::string& clip, double span, double from,
    bool backwards = false)
{
    const int n = rig.frameCount(clip);
    for (int j = 0; j < n; ++j)
        track.appendKey({ clip, backwards ? n - 1 - j : j }, from + span * j / n);
}

bool hasFrames(const TarnelRigClips& rig, const char* clip) { return rig.frameCount(clip) > 0; }

// Moves along the run with one speed curve: a ramp up over Rin, a steady speed v, and a ramp down
// over Rout. The intro clip covers the ramps and the cycle covers the steady part. The ramps are
// chosen so that the cycle ends on a whole number of turns, where the reversed intro can take
// over. With an entry phase the figure is already in stride, so there is normally no ramp up.
void appendWalkRun(Plan& plan, const std::vector<TarnelSegment>& segments, const Run& run, double t,
    std::optional<double> entryPhase, const TarnelRigClips& rig)
{
    const bool walk = run.action == TarnelAction::walk;
    std::vector<double> lengths(segments.size(), 0);
    double D = 0, T = 0;
    for (size_t i = run.begin; i < run.end; ++i) {
        lengths[i] = TarnelLanes::distance(segments[i].from, segments[i].to);
        D += lengths[i];
        T += segments[i].duration;
    }
    double C = walk ? rig.manifest().walkCycleDistancePoints : rig.manifest().climbCycleDistancePoints;
    if (!(C > 0))
        C = 40; // a manifest without a usable distance still walks
    const std::string cycle = walk ? "walk" : "climb";
    const std::string intro = walk ? "walkIn" : "climbIn";
    const int n = rig.frameCount(cycle), m = rig.frameCount(intro);
    const double p0 = entryPhase.value_or(0);
    const bool continuing = entryPhase.has_value();
    // 0 has no intro clip and so no ramps to fit, 1 fits only the ramp down, 2 fits two equal
    // ramps.
    const int mode = m == 0 ? 0 : (continuing ? 1 : 2);

    double Rin = 0, Rout = 0, delta = 0;
    bool kept = false;
    if (mode > 0 && D > 0) {
        const double P = nearest(p0 + D / C);
        std::optional<std::pair<double, double>> best;
        // Tries whole end phases e near the natural one, looking for a ramp that needs no
        // stretched stride. f is the share of D that the cycle covers at its true stride, and R is
        // the ramp length that leaves just that share for the steady part. With D = 200, C = 40, T
        // = 4 and p0 = 0 in mode 2, e = 4 gives f = 0.8 and R = 0.67.
        for (double e = P - 2; e <= P + 2; e += 1) {
            if (!(e > p0))
                continue;
            const double f = C * (e - p0) / D;
            if (!(f > 0 && f < 1))
                continue;
            const double R = mode == 2 ? T * (1 - f) / (2 - f) : T * (1 - f) / (1 - f / 2);
            if (R < 0.15 || R > std::min(T / 3, 1.0))
                continue;
            // Among ramps of acceptable length, the one closest to 0.35 seconds wins.
            if (!best || std::abs(R - 0.35) < std::abs(best->second - 0.35))
                best = std::pair { e, R };
        }
        if (best) {
            kept = true;
            Rout = best->second;
            Rin = continuing ? 0 : best->second;
            delta = best->first - p0;
        }
    }
    if (!kept) {
        // Too short for a cycle: the intro plays forwards for half the time and backwards for the
        // other half, and no cycle frame is shown.
        if (!(p0 > 0) && D < 0.75 * C) {
            Rin = Rout = m > 0 ? T / 2 : 0;
            delta = 0;
        } else {
            // No ramp fits exactly, so its length is fixed and the stride gives way instead. With
            // D = 32, C = 40, T = 0.9 and p0 = 0, r is 0.3 and the steady part covers 16 points;
            // delta is raised to one cycle, and the stride shrinks to 0.4.
            const double r = m > 0 ? std::min(T / 3, 0.35) : 0;
            Rout = r;
            Rin = continuing ? 0 : r;
            const double F0 = (T - Rin - Rout) * D / std::max(T - (Rin + Rout) / 2, 0.01);
            delta = nearest(p0 + F0 / C) - p0;
            delta = std::max(delta, p0 > 0 ? 1 - p0 : 1.0);
        }
    }
    // A ramp covers half the distance that steady speed would in the same time, hence the halved
    // sum. The lower bound avoids dividing by zero when the run has no duration.
    const double v = D / std::max(T - (Rin + Rout) / 2, 0.01);
    double F = 0, stride = 1;
    if (delta > 0) {
        F = (T - Rin - Rout) * v;
        stride = F / (C * delta);
    }
    plan.strideScales.push_back(F > 0 ? stride : 1);

    // Distance covered tau seconds into the run. The three pieces meet at the ramp ends and reach
    // D at T.
    auto s = [&](double tau) {
        if (Rin > 0 && tau < Rin)
            return v * tau * tau / (2 * Rin);
        if (Rout > 0 && tau > T - Rout)
            return D - v * (T - tau) * (T - tau) / (2 * Rout);
        return v * Rin / 2 + v * (tau - Rin);
    };
    // The inverse of s, found by halving the interval; this works because s never decreases.
    // Distances at or beyond D come out at practically T.
    auto tauOf = [&](double x) {
        if (x <= 0)
            return 0.0;
        double low = 0, high = T;
        for (int i = 0; i < 48; ++i) {
            const double middle = (low + high) / 2;
            if (s(middle) < x)
                low = middle;
            else
                high = middle;
        }
        return (low + high) / 2;
    };

    if (Rin > 0)
        playClip(plan.track, rig, intro, Rin, t);
    if (F > 0 && n >= 1) {
        // Cycle frames are placed by distance, not by time, so the feet keep pace with the ground.
        // An entry phase of 0.25 in an eight-frame cycle starts at frame 2, and the index wraps
        // after the last frame.
        const int first = static_cast<int>(nearest(p0 * n));
        const int count = std::max(static_cast<int>(nearest(delta * n)), 1);
        const double step = C * stride / n;
        for (int j = 0; j < count; ++j)
            plan.track.appendKey({ cycle, ((first + j) % n + n) % n }, t + tauOf(v * Rin / 2 + step * j));
    }
    if (Rout > 0)
        playClip(plan.track, rig, intro, Rout, t + T - Rout, true);

    std::vector<double> samples;
    double before = 0;
    for (size_t i = run.begin; i < run.end; ++i) {
        const double start = tauOf(before);
        // The last segment ends at exactly T, not at the search's approximation, so the next run
        // joins without a gap.
        const double end = i + 1 == run.end ? T : tauOf(before + lengths[i]);
        plan.segmentTimes[i] = { t + start, t + end };
        samples.push_back(end);
        before += lengths[i];
    }
    // Plan::at() joins positions with straight lines, so the curved ramps need points in between;
    // the steady part needs only the segment ends.
    if (Rin > 0)
        for (int k = 1; k <= 8; ++k)
            samples.push_back(Rin * k / 8);
    if (Rout > 0)
        for (int k = 0; k <= 7; ++k)
            samples.push_back(T - Rout + Rout * k / 8);
    std::sort(samples.begin(), samples.end());
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
    for (double tau : samples) {
        // Time zero of the run is left out because the position before it is already in the plan.
        if (tau > 0)
            plan.positions.emplace_back(t + tau, pointAlong(lengths, segments, run.begin, run.end, s(tau)));
    }
}

// Lays out one segment that is not a walk or climb, from t to t + duration. Most cases use fixed
// or capped times for entering and leaving and repeat a loop in the middle, rounding the number of
// repeats and stretching each one to fill the gap.
void appendOther(Plan& plan, const TarnelSegment& segment, double t, const TarnelRigClips& rig)
{
    const Key fallback { "idle", 0 };
    const double d = segment.duration;
    auto& track = plan.track;
    const size_t keysBefore = track.keys.size();
    bool finalPosition = true;
    switch (segment.action) {
    case TarnelAction::slide: {
        // Start and landing each take at most 0.9 seconds, and the repeats aim at 0.6. A slide of
        // 3 seconds leaves M = 1.2, which is two repeats.
        const double a = hasFrames(rig, "slideStart") ? std::min(0.35 * d, 0.9) : 0;
        if (a > 0)
            playClip(track, rig, "slideStart", a, t);
        const double M = d - 2 * a;
        const int q = std::max(static_cast<int>(nearest(M / 0.6)), 1);
        for (int r = 0; r < q; ++r) {
            if (hasFrames(rig, "slide"))
                playClip(track, rig, "slide", M / q, t + a + r * M / q);
            else
                playClip(track, rig, "climb", M / q, t + a + r * M / q, true);
        }
        if (a > 0)
            playClip(track, rig, "slideLand", a, t + a + M);
        // The figure stays at the start until the opening clip is over and has arrived before the
        // landing clip begins, so it moves only in the middle.
        plan.positions.emplace_back(t + a, segment.from);
        plan.positions.emplace_back(t + d - a, segment.to);
        break;
    }
    case TarnelAction::repair: {
        const bool hammer = segment.tool == TarnelTool::hammer && hasFrames(rig, "hammerStroke");
        const std::string enter = hammer ? "hammerEnter" : "repairEnter";
        const std::string stroke = hammer ? "hammerStroke" : "repairStroke";
        const double a = hammer ? 0.9 : 0.65, b = hammer ? 0.9 : 0.7, p = hammer ? 1.2 : 1.1;
        // At least one full stroke is kept even if the segment is too short for it. For d = 5
        // without the hammer, M is 3.65 and three strokes of about 1.22 seconds fill it.
        const double M = std::max(d - a - b, p);
        const int q = std::max(static_cast<int>(nearest(M / p)), 1);
        playClip(track, rig, enter, a, t);
        for (int r = 0; r < q; ++r)
            playClip(track, rig, stroke, M / q, t + a + r * M / q);
        playClip(track, rig, enter, std::max(d - a - M, 0.1), t + a + M, true);
        break;
    }
    case TarnelAction::inspect: {
        const std::string clip = segment.looksDown ? "glanceDown" : "glanceUp";
        // The last frame of the glance is held between the two halves: for d = 2, from 0.5 to 1.5.
        // At 1 second or less there is no extra hold.
        const double g = std::min(0.5 * d, 0.5);
        playClip(track, rig, clip, g, t);
        playClip(track, rig, clip, g, t + d - g, true);
        break;
    }
    case TarnelAction::scan:
    case TarnelAction::wave:
    case TarnelAction::startle: {
        const std::string clip(rawValue(segment.action));
        if (rig.frameCount(clip) > 0)
            playClip(track, rig, clip, d, t);
        else
            track.appendKey(fallback, t);
        break;
    }
    case TarnelAction::alarm:
        if (hasFrames(rig, "alarm")) {
            // Raised for half the time, held until 72 percent, then lowered over the rest.
            playClip(track, rig, "alarm", 0.5 * d, t);
            playClip(track, rig, "alarm", 0.28 * d, t + 0.72 * d, true);
        } else {
            track.appendKey(fallback, t);
        }
        break;
    case TarnelAction::nap: {
        double a = 0;
        // Without the intro the breathing starts at once, and its share of the time grows by that
        // second.
        if (!segment.skipIntro) {
            playClip(track, rig, "napDown", 1.0, t);
            a = 1.0;
        }
        const double M = std::max(d - a - 0.45 - 1.0, 0.5);
        if (hasFrames(rig, "nap")) {
            const int q = std::max(static_cast<int>(nearest(M / 2.4)), 1);
            for (int r = 0; r < q; ++r)
                playClip(track, rig, "nap", M / q, t + a + M * r / q);
        }
        playClip(track, rig, "napWake", 0.45, t + a + M);
        playClip(track, rig, "napDown", 1.0, t + a + M + 0.45, true);
        break;
    }
    case TarnelAction::dive: {
        playClip(track, rig, hasFrames(rig, "fall") ? "fall" : "idle", d, t);
        for (int k = 1; k <= 8; ++k) {
            const double u = k / 8.0;
            // y grows downwards: a hop of 6 points in the first fifth, then an accelerating drop
            // to 84 points below the start. The cut-off line set below stays at the original
            // height, so the figure sinks behind it.
            const double h = u < 0.2 ? -6 * std::sin((u / 0.2) * std::numbers::pi / 2)
                                     : 90 * ((u - 0.2) / 0.8) * ((u - 0.2) / 0.8) - 6;
            plan.positions.emplace_back(t + d * u, QPointF(segment.to.x(), segment.to.y() + h));
        }
        plan.positions.emplace_back(t + d, QPointF(segment.to.x(), segment.to.y() + 84));
        plan.masks.emplace_back(t, segment.to.y());
        plan.masks.emplace_back(t + d, std::nullopt);
        // The dive must end below the line; the usual last position would pull the figure back up
        // to segment.to.
        finalPosition = false;
        break;
    }
    case TarnelAction::pop: {
        track.appendKey(fallback, t);
        plan.positions.emplace_back(t, QPointF(segment.to.x(), segment.to.y() + 84));
        for (int k = 1; k <= 8; ++k) {
            const double u = k / 8.0;
            // The rise slows as it nears the top, and w lifts it slightly too far: at u = 0.75 it
            // is about 2.2 points above its final place, where it settles at u = 1.
            const double w = u > 0.5 ? 5 * std::sin(std::numbers::pi * u) : 0;
            plan.positions.emplace_back(t + d * u, QPointF(segment.to.x(), segment.to.y() + 84 * std::pow(1 - u, 3) - w));
        }
        plan.masks.emplace_back(t, segment.to.y());
        plan.masks.emplace_back(t + d, std::nullopt);
        break;
    }
    case TarnelAction::fall: {
        // The landing is reserved first and the rest is spent in the air. For d = 2 with a landing
        // clip, F is 0.9, filled by two repeats of the fall clip.
        const double g = hasFrames(rig, "land") ? 1.1 : 0.2;
        const double F = std::max(d - g, 0.0);
        if (F > 0 && hasFrames(rig, "fall")) {
            const int q = std::max(static_cast<int>(nearest(F / 0.4)), 1);
            for (int r = 0; r < q; ++r)
                playClip(track, rig, "fall", F / q, t + F * r / q);
        }
        if (hasFrames(rig, "land"))
            playClip(track, rig, "land", g, t + F);
        else
            track.appendKey(fallback, t + F);
        if (F > 0) {
            for (int k = 1; k <= 10; ++k) {
                const double u = k / 10.0;
                // x moves evenly while y follows the square of the time, as in free fall.
                plan.positions.emplace_back(t + F * u,
                    QPointF(segment.from.x() + (segment.to.x() - segment.from.x()) * u,
                        segment.from.y() + (segment.to.y() - segment.from.y()) * u * u));
            }
        }
        break;
    }
    case TarnelAction::idle:
    case TarnelAction::walk:
    case TarnelAction::climb:
        track.appendKey(fallback, t);
        break;
    }
    if (finalPosition)
        plan.positions.emplace_back(t + d, segment.to);
    // A repair or nap shorter than its fixed parts would run its frames past its end and under the
    // next segment's, so times would go backwards: keep each segment's frames inside its span.
    for (size_t i = track.keys.size(); i-- > keysBefore;) {
        // Going from the back keeps the indices still to be visited valid after an erase. Keys of
        // earlier segments are not touched.
        if (track.times[i] > t + d) {
            track.keys.erase(track.keys.begin() + static_cast<std::ptrdiff_t>(i));
            track.times.erase(track.times.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

} // namespace

// Joins neighbouring walks, or neighbouring climbs, that face the same way, so they share one
// speed curve instead of stopping at each joint. Two walks to the right, one to the left and a
// wave give the ranges [0, 2), [2, 3) and [3, 4).
std::vector<Run> runs(const std::vector<TarnelSegment>& segments)
{
    std::vector<Run> result;
    for (size_t i = 0; i < segments.size();) {
        const TarnelAction action = segments[i].action;
        size_t end = i + 1;
        if (action == TarnelAction::walk || action == TarnelAction::climb) {
            while (end < segments.size() && segments[end].action == action
                && segments[end].leftward() == segments[i].leftward())
                ++end;
        }
        result.push_back({ i, end, action });
        i = end;
    }
    return result;
}

// Uses up x segment by segment: with lengths 30 and 50, x = 45 lies 15 points, or 0.3, into the
// second. Distances past the end stop at the last segment's end, and a segment of zero length
// gives its end point.
QPointF pointAlong(const std::vector<double>& lengths, const std::vector<TarnelSegment>& segments, size_t begin,
    size_t end, double x)
{
    for (size_t i = begin; i < end; ++i) {
        if (x <= lengths[i] || i + 1 == end) {
            const double q = lengths[i] == 0 ? 1.0 : std::clamp(x / lengths[i], 0.0, 1.0);
            return segments[i].from + (segments[i].to - segments[i].from) * q;
        }
        x -= lengths[i];
    }
    return segments.empty() ? QPointF() : segments.back().to;
}

Plan plan(const std::vector<TarnelSegment>& segments, std::optional<double> entryPhase, const TarnelRigClips& rig)
{
    Plan result;
    result.segmentTimes.assign(segments.size(), { 0, 0 });
    if (segments.empty())
        return result;
    QPointF start = segments.front().from;
    // A pop rises from below, so its very first position must already be 84 points down.
    if (segments.front().action == TarnelAction::pop)
        start.setY(start.y() + 84);
    result.positions.emplace_back(0, start);
    double t = 0;
    bool first = true;
    for (const Run& run : runs(segments)) {
        double T = 0;
        for (size_t i = run.begin; i < run.end; ++i)
            T += segments[i].duration;
        result.facing.emplace_back(t, segments[run.begin].leftward());
        if (run.action == TarnelAction::walk || run.action == TarnelAction::climb) {
            // Only the opening run can carry on a stride; later walks and climbs start from
            // standing.
            appendWalkRun(result, segments, run, t, first ? entryPhase : std::nullopt, rig);
        } else {
            result.segmentTimes[run.begin] = { t, t + T };
            appendOther(result, segments[run.begin], t, rig);
        }
        first = false;
        t += T;
    }
    result.duration = t;
    return result;
}

Plan::State Plan::at(double time) const
{
    State state;
    if (!positions.empty()) {
        // Finds the first position later than `time`. Times outside the list give its first or
        // last position; between two entries the place is interpolated, so 1.25 between entries at
        // 1 and 2 lies a quarter of the way. Of entries with equal times, the last one counts from
        // that moment on.
        auto after = std::upper_bound(positions.begin(), positions.end(), time,
            [](double value, const auto& entry) { return value < entry.first; });
        if (after == positions.begin()) {
            state.feet = positions.front().second;
        } else if (after == positions.end()) {
            state.feet = positions.back().second;
        } else {
            const auto& [t0, p0] = *(after - 1);
            const auto& [t1, p1] = *after;
            const double u = t1 > t0 ? (time - t0) / (t1 - t0) : 1.0;
            state.feet = p0 + (p1 - p0) * u;
        }
    }
    for (const auto& [t, left] : facing)
        if (t <= time)
            state.facesLeft = left;
    state.key = track.keyAt(time);
    // The latest entry that has begun wins, and an empty one takes the cut-off line away again.
    for (const auto& [t, floor] : masks)
        if (t <= time)
            state.floor = floor;
    return state;
}

// Starts on idle and returns to it after each beat. Keys are added in the order of the beats and
// are neither sorted nor trimmed, so beats must come in rising time and leave room for the one
// before: 1.8 seconds after a glance, 0.22 after a blink, 3.2 after a scan.
TarnelFrameTrack parkTrack(const std::vector<TarnelParkLook::Beat>& beats, const TarnelRigClips& rig)
{
    using Event = TarnelParkLook::Event;
    TarnelFrameTrack track;
    const Key idle { "idle", 0 };
    track.appendKey(idle, 0);
    for (const auto& beat : beats) {
        const double b = beat.time;
        switch (beat.event) {
        case Event::glanceUp:
        case Event::glanceDown:
        case Event::lookAround: {
            const std::string clip = beat.event == Event::glanceUp ? "glanceUp"
                : beat.event == Event::glanceDown                 ? "glanceDown"
                                                                  : "lookAround";
            // A glance at 4 opens until 4.5, is held until 5.3 and is back on idle at 5.8.
            playClip(track, rig, clip, 0.5, b);
            playClip(track, rig, clip, 0.5, b + 1.3, true);
            track.appendKey(idle, b + 1.8);
            break;
        }
        case Event::blink:
            playClip(track, rig, "blink", 0.22, b);
            track.appendKey(idle, b + 0.22);
            break;
        case Event::scan:
            if (hasFrames(rig, "scan")) {
                playClip(track, rig, "scan", 3.2, b);
                track.appendKey(idle, b + 3.2);
            }
            break;
        }
    }
    return track;
}

} // namespace tarnel::TarnelTimeline
