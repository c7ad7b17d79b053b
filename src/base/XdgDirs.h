#pragma once

#include <filesystem>

namespace tarnel::xdg {

// The XDG base folders, from the environment with the standard fall-backs.
std::filesystem::path homeDir();
std::filesystem::path configHome(); // $XDG_CONFIG_HOME or ~/.config
std::filesystem::path dataHome();   // $XDG_DATA_HOME or ~/.local/share
std::filesystem::path stateHome();  // $XDG_STATE_HOME or ~/.local/state
std::filesystem::path cacheHome();  // $XDG_CACHE_HOME or ~/.cache
// $XDG_RUNTIME_DIR, or empty when unset (callers must then pick a private folder).
std::filesystem::path runtimeDir();

// Tarnel's own folders below those.
std::filesystem::path tarnelConfigDir(); // defaults.json
std::filesystem::path tarnelDataDir();   // History.sqlite
std::filesystem::path tarnelLogsDir();   // per-server log files
std::filesystem::path tarnelCacheDir();

} // namespace tarnel::xdg
