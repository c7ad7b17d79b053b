#pragma once

#include "storage/LensScanDriver.h"
#include "storage/SpaceLensSnapshot.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tarnel {

// What a running lens scan and the storage model share: the model writes the
// expected item count and the folder the user looks at, the scan writes its
// latest preview. Each field is read and written under the feed's own lock, never
// while the walker's lock is held.
class LensScanFeed {
public:
    void setExpectedCount(std::optional<int64_t> count);
    std::optional<int64_t> expectedCount() const;
    void setFocusPath(std::optional<std::string> path);
    std::optional<std::string> focusPath() const;

    void publish(SpaceLensSnapshot preview);
    int64_t revision() const;
    // The latest preview when one was published (revision 1 or more).
    std::shared_ptr<const SpaceLensSnapshot> latest() const;
    // Lets go of the latest preview once the scan's own result replaces it; the
    // revision stays, so no reader takes the preview for a new one.
    void releaseLatest();
    // Called on the scan's thread once its walk is over and the latest preview let go, before
    // the result is built.
    void setWalkEnded(std::function<void()> handler);
    // Called on the scan's thread after each preview is published.
    void setPublished(std::function<void()> handler);

    // Wires a whole-root scan to the feed: its expected count, its focus and its
    // previews; the latest preview is let go once the walk is over. The request keeps
    // the feed alive while it runs.
    static void bind(const std::shared_ptr<LensScanFeed>& feed, LensScanRequest& request);

private:
    mutable std::mutex m_lock;
    std::optional<int64_t> m_expectedCount;
    std::optional<std::string> m_focusPath;
    std::shared_ptr<const SpaceLensSnapshot> m_latest;
    std::function<void()> m_walkEnded;
    std::function<void()> m_published;
    int64_t m_revision = 0;
};

} // namespace tarnel
