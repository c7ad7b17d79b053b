#pragma once

#include <map>
#include <string>

namespace tarnel {

// One app that plays sound, has a changed volume or is being adjusted.
struct AudioApp {
    std::string id;
    std::string name;
    float volume = 1;
    bool playing = false;

    friend bool operator==(const AudioApp&, const AudioApp&) = default;
};

// The per-app volume mixer as the model sees it: the volumes set by the user
// (app id → factor) and the refresh of the audio apps. The sound issue provides
// the real one; until then nothing plays and no volume is set.
class AudioMixer {
public:
    virtual ~AudioMixer() = default;
    virtual std::map<std::string, float> volumes() const { return {}; }
};

} // namespace tarnel
