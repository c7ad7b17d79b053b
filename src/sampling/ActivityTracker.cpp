/*
 * Answers which apps the user had in front lately and which app a process belongs to.
 * ActivityTracker stamps an app both when it comes to the front and when it leaves, and
 * recentlyFront() filters those stamps by age. AppsByPid replaces its whole table with each
 * sample, so processes that ended drop out. Each object guards its state with its own mutex.
 */
#include "sampling/ActivityTracker.h"

#include "model/AppUsage.h"

namespace tarnel {

ActivityTracker& ActivityTracker::shared()
{
    static ActivityTracker tracker;
    return tracker;
}

void ActivityTracker::setFront(const std::optional<std::string>& bundlePath, Date date)
{
    std::lock_guard guard(m_lock);
    // The outgoing app's stamp still dates from its arrival; without a new one, an app used for an
    // hour would look an hour old the moment it is left.
    if (m_front)
        m_lastInFront[*m_front] = date;
    m_front = bundlePath;
    if (bundlePath)
        m_lastInFront[*bundlePath] = date;
}

std::optional<std::string> ActivityTracker::front() const
{
    std::lock_guard guard(m_lock);
    return m_front;
}

bool ActivityTracker::isRecent(Date date, double window, Date now)
{
    // An age of exactly `window` is no longer recent, while a date later than `now` gives a
    // negative age and counts as recent.
    return std::chrono::duration<double>(now - date).count() < window;
}

std::set<std::string> ActivityTracker::recentlyFront(double window, Date now) const
{
    std::lock_guard guard(m_lock);
    std::set<std::string> paths;
    for (const auto& [path, date] : m_lastInFront)
        if (isRecent(date, window, now))
            paths.insert(path);
    // Added whatever its stamp says, since that may be older than the window.
    if (m_front)
        paths.insert(*m_front);
    return paths;
}

void ActivityTracker::setAvailable(bool available)
{
    std::lock_guard guard(m_lock);
    m_available = available;
}

bool ActivityTracker::isAvailable() const
{
    std::lock_guard guard(m_lock);
    return m_available;
}

void AppsByPid::update(const std::vector<AppUsage>& apps)
{
    // Built before the lock is taken, so appOf() need not wait for the walk over all processes. A
    // pid listed twice keeps its first path.
    std::unordered_map<int32_t, std::string> paths;
    for (const AppUsage& app : apps)
        for (const ProcessUsage& process : app.processes)
            if (const auto& path = app.identity.bundlePath ? app.identity.bundlePath : process.host)
                paths.emplace(process.pid, *path);
    std::lock_guard guard(m_lock);
    m_paths = std::move(paths);
}

std::optional<std::string> AppsByPid::appOf(int32_t pid) const
{
    std::lock_guard guard(m_lock);
    auto found = m_paths.find(pid);
    return found == m_paths.end() ? std::nullopt : std::optional(found->second);
}

} // namespace tarnel
