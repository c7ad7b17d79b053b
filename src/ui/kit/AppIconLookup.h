#pragma once

#include "model/AppIdentity.h"

#include <QIcon>
#include <QImage>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace tarnel {

class SerialQueue;

// Finds the icon of an app's desktop entry. The entry, and an icon file it names by path, are
// read on a worker of the lookup's own (regular files only, bounded), never on the main
// thread: a lookup not answered yet says "none" at once and asks the worker. The answer is
// cached (a path without an icon is remembered for the rest of the run) and `iconReady` tells
// the views to paint again; an answer that clear() overtook is dropped. A theme name is
// resolved through the icon theme when its answer lands. Used on the main thread.
class AppIconLookup : public QObject {
    Q_OBJECT

public:
    // Reads a desktop entry's text (bounded); none when it cannot be read. Runs on the worker.
    using ReadEntry = std::function<std::optional<std::string>(const std::string& path)>;
    // Turns an icon theme name into an icon; null when the theme has none. Runs on the main thread.
    using ResolveIcon = std::function<QIcon(const std::string& themeName)>;

    AppIconLookup();
    AppIconLookup(ReadEntry read, ResolveIcon resolve);
    ~AppIconLookup() override;

    static AppIconLookup& shared();

    // The icon once known; none while its entry is being read (it is asked for then) and
    // for an entry without one.
    std::optional<QIcon> icon(const std::optional<std::string>& bundlePath, AppIdentity::Kind kind);
    // True while the answer for the entry is on its way.
    bool isPending(const std::string& bundlePath) const { return m_pending.contains(bundlePath); }
    // Forgets every answer, and drops those still on their way.
    void clear();

    // The Icon= value of the [Desktop Entry] group (not a localised variant); none when the
    // group or the key is missing or the value is empty.
    static std::optional<std::string> desktopEntryIcon(std::string_view text);

    // What the worker makes of an Icon= value: the decoded image of an absolute path, or
    // a theme name to resolve (never one with a slash, which would leave the theme's folders).
    struct Found {
        std::optional<QImage> image;
        std::optional<std::string> themeName;
    };
    static Found readIcon(const std::optional<std::string>& iconValue);

signals:
    // An answer was stored for the entry (icon or none).
    void iconReady(const QString& bundlePath);

private:
    void answer(uint64_t generation, const std::string& path, Found found);

    ReadEntry m_read;
    ResolveIcon m_resolve;
    std::unordered_map<std::string, QIcon> m_cache;
    std::unordered_set<std::string> m_withoutIcon;
    std::unordered_set<std::string> m_pending;
    uint64_t m_generation = 0;
    std::unique_ptr<SerialQueue> m_worker;
};

} // namespace tarnel
