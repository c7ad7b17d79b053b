#pragma once

#include "model/AppIdentity.h"

#include <QIcon>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tarnel {

// Finds the icon of an app's desktop entry through the icon theme, once per path: found icons
// are cached and paths without an icon are remembered for the rest of the run, so repeated
// lookups never touch the disk. Used on the main thread.
class AppIconLookup {
public:
    // Reads a desktop entry's text (bounded); none when it cannot be read.
    using ReadEntry = std::function<std::optional<std::string>(const std::string& path)>;
    // Turns an Icon= value (a theme name or an absolute path) into an icon; null when none.
    using ResolveIcon = std::function<QIcon(const std::string& iconValue)>;

    AppIconLookup();
    AppIconLookup(ReadEntry read, ResolveIcon resolve);

    static AppIconLookup& shared();

    std::optional<QIcon> icon(const std::optional<std::string>& bundlePath, AppIdentity::Kind kind);
    void clear();

    // The Icon= value of the [Desktop Entry] group (not a localised variant); none when the
    // group or the key is missing or the value is empty.
    static std::optional<std::string> desktopEntryIcon(std::string_view text);

private:
    ReadEntry m_read;
    ResolveIcon m_resolve;
    std::unordered_map<std::string, QIcon> m_cache;
    std::unordered_set<std::string> m_withoutIcon;
};

} // namespace tarnel
