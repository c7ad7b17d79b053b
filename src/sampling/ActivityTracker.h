#pragma once

#include "model/Date.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnel {

struct AppUsage;

// Remembers, per app bundle path, when the app was last frontmost, so that the
// insight engine raises no background alert about an app the user works in.
// Thread-safe: the main thread reports activations, the sampler's queue asks.
class ActivityTracker {
public:
    static ActivityTracker& shared();

    // The app `bundlePath` (none: no app) became frontmost at `date`; the app
    // frontmost until now is stamped with the same date.
    void setFront(const std::optional<std::string>& bundlePath, Date date);
    // The apps frontmost at some moment within `window` seconds before `now`,
    // plus the one frontmost now.
    std::set<std::string> recentlyFront(double window, Date now) const;
    static bool isRecent(Date date, double window, Date now);
    // The app frontmost now, if any.
    std::optional<std::string> front() const;

    // Whether a source of activations runs at all. Without one (a Wayland
    // session) nobody can tell which app the user works in.
    void setAvailable(bool available);
    bool isAvailable() const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, Date> m_lastInFront;
    std::optional<std::string> m_front;
    bool m_available = false; // until a source of activations says it runs
};

// The app each process of the latest sample belongs to, by pid: its bundle path,
// else for a tool the path of the app it runs under. What the focused window's
// process is recorded as. Filled where the samples arrive, read from any thread.
class AppsByPid {
public:
    void update(const std::vector<AppUsage>& apps);
    std::optional<std::string> appOf(int32_t pid) const;

private:
    mutable std::mutex m_lock;
    std::unordered_map<int32_t, std::string> m_paths;
};

} // namespace tarnel
