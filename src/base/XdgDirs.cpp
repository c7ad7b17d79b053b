/*
 * Resolves the user's base folders and Tarnel's folders below them from the environment. The paths
 * are worked out again on each call and nothing here creates or checks a folder.
 */
#include "base/XdgDirs.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace tarnel::xdg {
namespace {

// The XDG base-directory rules call relative values invalid: ignore them.
std::filesystem::path fromEnv(const char* name, const std::filesystem::path& fallback)
{
    const char* value = std::getenv(name);
    // An empty value fails this test as well as a relative one, so both give the fallback.
    if (value && value[0] == '/')
        return value;
    return fallback;
}

} // namespace

std::filesystem::path homeDir()
{
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return home;
    // The passwd record belongs to the C library and a later lookup may overwrite it; returning a
    // path copies the text.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/";
}

std::filesystem::path configHome() { return fromEnv("XDG_CONFIG_HOME", homeDir() / ".config"); }
std::filesystem::path dataHome() { return fromEnv("XDG_DATA_HOME", homeDir() / ".local/share"); }
std::filesystem::path stateHome() { return fromEnv("XDG_STATE_HOME", homeDir() / ".local/state"); }
std::filesystem::path cacheHome() { return fromEnv("XDG_CACHE_HOME", homeDir() / ".cache"); }
std::filesystem::path runtimeDir() { return fromEnv("XDG_RUNTIME_DIR", {}); }

std::filesystem::path tarnelConfigDir() { return configHome() / "tarnel"; }
std::filesystem::path tarnelDataDir() { return dataHome() / "tarnel"; }
std::filesystem::path tarnelLogsDir() { return stateHome() / "tarnel" / "logs"; }
std::filesystem::path tarnelCacheDir() { return cacheHome() / "tarnel"; }

} // namespace tarnel::xdg
