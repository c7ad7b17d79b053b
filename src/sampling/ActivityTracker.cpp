#include "sampling/ActivityTracker.h"

namespace tarnel {

ActivityTracker& ActivityTracker::shared()
{
    static ActivityTracker tracker;
    return tracker;
}

void ActivityTracker::setFront(const std::optional<std::string>& bundlePath, Date date)
{
    std::lock_guard guard(m_lock);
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
    return std::chrono::duration<double>(now - date).count() < window;
}

std::set<std::string> ActivityTracker::recentlyFront(double window, Date now) const
{
    std::lock_guard guard(m_lock);
    std::set<std::string> paths;
    for (const auto& [path, date] : m_lastInFront)
        if (isRecent(date, window, now))
            paths.insert(path);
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

} // namespace tarnel
