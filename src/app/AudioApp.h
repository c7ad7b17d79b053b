#pragma once

#include <optional>
#include <string>

namespace tarnel {

// One row of the apps that play sound or have a changed volume.
struct AudioApp {
    std::string id;
    std::string name;
    std::optional<std::string> bundlePath;
    bool isPlaying = false;
    float volume = 1; // a factor of the app's sound, 0 to 1.5; 1 is unchanged

    bool operator==(const AudioApp&) const = default;
};

} // namespace tarnel
