#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

class PulseAudio;
struct PulseState;

// A sound device for one direction: a sink is an output, a source an input. Sinks and sources
// have index spaces of their own, so a device is known by its index and its direction; a headset
// is two devices. Monitor sources (a sink's mirror) are no devices.
struct SoundDevice {
    uint32_t id = 0;
    std::string name; // the device's description, or "Audio Device"
    bool input = false;
    bool output = false;

    bool operator==(const SoundDevice&) const = default;

    // Outputs and inputs in the order a file manager uses (digit runs by value, case-blind);
    // equal names keep the server's order.
    static std::vector<SoundDevice> all(const PulseState& state);
    // The loudest channel over the normal volume, at most 1; none when the device is unknown or
    // has no channel.
    static std::optional<float> volume(const PulseState& state, uint32_t id, bool input);
    // Sets every channel to the value clamped to 0…1. False when the device has no volume to set;
    // done (if any) reports the server's answer on the main thread.
    static bool setVolume(PulseAudio& pulse, uint32_t id, bool input, float value,
        std::function<void(bool)> done = {});
    // The default output or input; none when the server names none or one it does not list.
    static std::optional<uint32_t> defaultDevice(const PulseState& state, bool input);
    static bool setDefault(PulseAudio& pulse, uint32_t id, bool input, std::function<void(bool)> done = {});
};

} // namespace tarnel
