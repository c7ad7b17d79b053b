#pragma once

#include "model/AlertSettings.h"
#include "model/ProjectSettings.h"

namespace tarnel {

// The settings the sampler runs with (Sampler.Settings): a plain value the
// central model hands to the sampler's queue. The sampler can name it
// `Sampler::Settings` with a using-declaration.
struct SamplerSettings {
    AlertSettings alerts;
    ProjectSettings projects;
    bool menuBarGPU = false;     // the menu bar needs the graphics reading
    bool menuBarSensors = false; // … the sensor reading
    bool menuBarBattery = false; // … the battery reading
    bool menuBarNetwork = false; // … the network reading
    bool measureConnection = true;
    bool containersVisible = false; // the containers pane is on screen
    // Some surface on screen shows processes' own rows (a process list, an
    // app's processes), not only their apps.
    bool processRowsVisible = true;

    friend bool operator==(const SamplerSettings&, const SamplerSettings&) = default;
};

} // namespace tarnel
