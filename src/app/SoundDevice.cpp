/*
 * Lists sound devices from a PulseState and turns volume and default-device changes into
 * PulseAudio requests. The reading functions depend only on the state passed in. The setters look
 * the device up in the connection's current state first; if that fails they return false, send
 * nothing and never call done.
 */
#include "app/SoundDevice.h"

#include "base/LocalizedCompare.h"
#include "platform/PulseAudio.h"

#include <algorithm>
#include <cmath>

namespace tarnel {

namespace {

// The result points into the state's own list, so it must not be kept once that state changes. A
// monitor's index gives null, as an unknown one does.
const PulseDevice* findDevice(const PulseState& state, uint32_t id, bool input)
{
    const auto& devices = input ? state.sources : state.sinks;
    auto found = std::find_if(devices.begin(), devices.end(), [&](const PulseDevice& device) {
        return device.index == id && !device.monitor;
    });
    return found == devices.end() ? nullptr : &*found;
}

} // namespace

std::vector<SoundDevice> SoundDevice::all(const PulseState& state)
{
    std::vector<SoundDevice> devices;
    auto add = [&](const PulseDevice& device, bool input) {
        if (device.monitor)
            return;
        devices.push_back({ device.index, device.description.empty() ? "Audio Device" : device.description, input, !input });
    };
    for (const PulseDevice& sink : state.sinks)
        add(sink, false);
    for (const PulseDevice& source : state.sources)
        add(source, true);
    // Sinks were added first, so a stable sort puts the output before the input when a headset
    // uses one name for both.
    std::stable_sort(devices.begin(), devices.end(),
        [](const SoundDevice& a, const SoundDevice& b) { return localizedStandardCompare(a.name, b.name) < 0; });
    return devices;
}

std::optional<float> SoundDevice::volume(const PulseState& state, uint32_t id, bool input)
{
    const PulseDevice* device = findDevice(state, id, input);
    // NaN would pass through the clamp and infinity would read as full volume, so neither is
    // reported.
    if (!device || device->channels == 0 || !std::isfinite(device->volume))
        return std::nullopt;
    return static_cast<float>(std::clamp(device->volume, 0.0, 1.0));
}

bool SoundDevice::setVolume(PulseAudio& pulse, uint32_t id, bool input, float value, std::function<void(bool)> done)
{
    const PulseDevice* device = findDevice(pulse.state(), id, input);
    if (!device || device->channels == 0)
        return false;
    // NaN is caught first because std::clamp would hand it back unchanged; it becomes 0, and 1.5
    // becomes 1.
    float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    pulse.setDeviceVolume(id, input, clamped, std::move(done));
    return true;
}

std::optional<uint32_t> SoundDevice::defaultDevice(const PulseState& state, bool input)
{
    // The state identifies its defaults by name, so the name is matched to obtain the index used
    // elsewhere.
    const std::string& name = input ? state.defaultSource : state.defaultSink;
    const auto& devices = input ? state.sources : state.sinks;
    for (const PulseDevice& device : devices)
        if (device.name == name && !device.monitor)
            return device.index;
    return std::nullopt;
}

bool SoundDevice::setDefault(PulseAudio& pulse, uint32_t id, bool input, std::function<void(bool)> done)
{
    // Channels are not checked here, unlike in setVolume: a device without volume can still be the
    // default.
    const PulseDevice* device = findDevice(pulse.state(), id, input);
    if (!device)
        return false;
    pulse.setDefaultDevice(device->name, input, std::move(done));
    return true;
}

} // namespace tarnel
