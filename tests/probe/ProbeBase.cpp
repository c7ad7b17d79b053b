/*
 * Registers a command, during static initialisation before main looks it up, that asks the
 * directory helpers for four per-user paths and prints them as one JSON object. Arguments are
 * ignored.
 */
#include "Probe.h"

#include "base/XdgDirs.h"

#include <nlohmann/json.hpp>

namespace tarnel::probe {
namespace {

// `tarnel-probe paths`: where this user's Tarnel files live.
const bool registered = registerCommand({ "paths", "",
    [](const std::vector<std::string>&) {
        Json out {
            { "config", xdg::tarnelConfigDir().string() },
            { "data", xdg::tarnelDataDir().string() },
            { "logs", xdg::tarnelLogsDir().string() },
            { "cache", xdg::tarnelCacheDir().string() },
        };
        std::printf("%s\n", out.dump().c_str());
        return 0;
    } });

} // namespace
} // namespace tarnel::probe
