/*
 * Passes previews, focus and the expected count between a running scan and its reader. Binding
 * fills the request's callbacks, through which the scan publishes previews and asks for the focus.
 * Publishing replaces the preview and raises the revision in one locked step, so a reader can poll
 * the revision and then fetch the latest preview.
 */
#include "storage/LensScanFeed.h"

namespace tarnel {

void LensScanFeed::setExpectedCount(std::optional<int64_t> count)
{
    std::lock_guard lock(m_lock);
    m_expectedCount = count;
}

std::optional<int64_t> LensScanFeed::expectedCount() const
{
    std::lock_guard lock(m_lock);
    return m_expectedCount;
}

void LensScanFeed::setFocusPath(std::optional<std::string> path)
{
    std::lock_guard lock(m_lock);
    m_focusPath = std::move(path);
}

std::optional<std::string> LensScanFeed::focusPath() const
{
    std::lock_guard lock(m_lock);
    return m_focusPath;
}

void LensScanFeed::publish(SpaceLensSnapshot preview)
{
    // The snapshot is made before the lock is taken: the lock guards only the swap.
    auto shared = std::make_shared<const SpaceLensSnapshot>(std::move(preview));
    std::function<void()> handler;
    {
        std::lock_guard lock(m_lock);
        m_latest = std::move(shared);
        m_revision += 1;
        handler = m_published;
    }
    // Called after the lock is released: the mutex isn't recursive, so a handler that reads the
    // feed would deadlock otherwise.
    if (handler)
        handler();
}

int64_t LensScanFeed::revision() const
{
    std::lock_guard lock(m_lock);
    return m_revision;
}

std::shared_ptr<const SpaceLensSnapshot> LensScanFeed::latest() const
{
    std::lock_guard lock(m_lock);
    return m_latest;
}

void LensScanFeed::releaseLatest()
{
    // Declared before the lock guard and so destroyed after it. If this was the last reference,
    // the snapshot is freed with the lock already released.
    std::shared_ptr<const SpaceLensSnapshot> released;
    std::lock_guard lock(m_lock);
    released.swap(m_latest);
}

void LensScanFeed::setPublished(std::function<void()> handler)
{
    std::lock_guard lock(m_lock);
    m_published = std::move(handler);
}

void LensScanFeed::setWalkEnded(std::function<void()> handler)
{
    std::lock_guard lock(m_lock);
    m_walkEnded = std::move(handler);
}

void LensScanFeed::bind(const std::shared_ptr<LensScanFeed>& feed, LensScanRequest& request)
{
    // Copied once at binding; a count set later doesn't reach this request.
    request.expectedCount = feed->expectedCount();
    request.publish = [feed](SpaceLensSnapshot preview) { feed->publish(std::move(preview)); };
    request.walkEnded = [feed] {
        // releaseLatest takes the lock itself, so it has to run before the block below locks it.
        feed->releaseLatest();
        std::function<void()> handler;
        {
            std::lock_guard lock(feed->m_lock);
            handler = feed->m_walkEnded;
        }
        if (handler)
            handler();
    };
    request.focus = [feed] { return feed->focusPath(); };
}

} // namespace tarnel
