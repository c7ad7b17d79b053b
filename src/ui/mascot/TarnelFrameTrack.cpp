/*
 * Builds and reads a list of frame keys with parallel start times, which the lookup expects in
 * ascending order.
 */
#include "ui/mascot/TarnelFrameTrack.h"

#include <algorithm>

namespace tarnel {

void TarnelFrameTrack::appendKey(const Key& key, double time)
{
    // Skipping a repeat loses nothing, since the earlier key keeps showing.
    if (!times.empty() && keys.back() == key)
        return;
    keys.push_back(key);
    times.push_back(time);
}

void TarnelFrameTrack::uniform(const std::string& clip, int count, double duration)
{
    for (int i = 0; i < count; ++i) {
        keys.push_back({ clip, i });
        // Four frames over 2 seconds start at 0, 0.5, 1 and 1.5.
        times.push_back(duration * i / count);
    }
}

const TarnelFrameTrack::Key* TarnelFrameTrack::keyAt(double time) const
{
    // Searching from the back lets the later of two keys with equal times win.
    for (size_t i = keys.size(); i-- > 0;) {
        if (times[i] <= time)
            return &keys[i];
    }
    return nullptr;
}

std::optional<TarnelFrameTrack::Continuation> TarnelFrameTrack::continuation(double time, const TarnelRigClips& rig) const
{
    const Key* key = keyAt(time);
    if (!key || (key->clip != "walk" && key->clip != "climb"))
        return std::nullopt;
    // Frame 3 of 12 gives phase 0.25; the lower bound of 1 prevents division by zero.
    return Continuation { key->clip, key->index / static_cast<double>(std::max(rig.frameCount(key->clip), 1)) };
}

} // namespace tarnel
