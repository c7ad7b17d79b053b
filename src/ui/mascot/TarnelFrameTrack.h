#pragma once

#include "ui/mascot/TarnelRigClips.h"

#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// Which frame shows from when: key i shows from times[i] until the next key's time; the last stays.
struct TarnelFrameTrack {
    using Key = TarnelRigClips::Key;

    std::vector<Key> keys;
    std::vector<double> times;
    bool operator==(const TarnelFrameTrack&) const = default;

    // Appends unless the track already ends on this very key.
    void appendKey(const Key& key, double time);
    // Frames 0 … count − 1 of one clip spread evenly over the duration.
    void uniform(const std::string& clip, int count, double duration);

    // The key showing at a time (the last key not after it), if any.
    const Key* keyAt(double time) const;

    struct Continuation {
        std::string clip;
        double phase = 0;
        bool operator==(const Continuation&) const = default;
    };
    // The walk or climb clip and phase showing at a time, so a replanned route picks up the stride.
    std::optional<Continuation> continuation(double time, const TarnelRigClips& rig) const;
};

} // namespace tarnel
