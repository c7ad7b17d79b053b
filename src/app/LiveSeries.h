#pragma once

#include "model/AppUsage.h"
#include "model/Date.h"
#include "sampling/SeriesPoint.h"

#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnel {

// The whole-machine figures the model keeps a short live series of, in order.
enum class LiveKey {
    cpu,
    memory,
    memoryPressure,
    diskRead,
    diskWrite,
    netIn,
    netOut,
    gpu,
    battery,
    power,
    temperature,
    gpuTemperature,
    fan,
    servers,
};
inline constexpr std::size_t LiveKeyCount = 14;

// One app's figures in one sample of the recent-apps ring: processor (cores),
// memory (bytes), disk and network (bytes per second), graphics share, power (watts).
struct AppFigures {
    std::array<double, 6> values {};

    static AppFigures of(const AppUsage& app)
    {
        return { { app.cpu, double(app.memory), app.diskRead + app.diskWrite, app.netIn + app.netOut, app.gpu,
            app.power } };
    }
};

// One entry of the recent-apps ring: the apps of one fully read sample.
struct RecentApps {
    Date date {};
    std::unordered_map<std::string, AppFigures> figures; // by app id
};

} // namespace tarnel
