/*
 * Keeps the user's choices over a storage scan: ignored paths, pinned folders, the selected lens
 * items, and the folder being viewed with its back and forward history. A selection lives in two
 * members that must agree, the path set m_lensSelected and the map m_lensCollectedItems keyed by
 * the same paths. Selecting checks each path against the lens and the ignore list, and
 * lensSelectionItems checks again when it builds the list. Navigation moves m_lensPath, where no
 * value stands for the scan's root, and records the folder being left on one of two stacks.
 */
#include "storage/StorageModelParts.h"

#include "base/LocalizedCompare.h"
#include "base/MainThread.h"
#include "platform/UserDefaults.h"
#include "storage/AdminLensScan.h"
#include "storage/ItemSets.h"
#include "storage/StorageItemCoding.h"
#include "storage/StoragePaths.h"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>


namespace tarnel {

using namespace storage_model;

void StorageModel::ignorePath(const std::string& path)
{
    auto ignoredPaths = m_ignored.get();
    ignoredPaths.insert(normalizedPath(path));
    setIgnored(std::move(ignoredPaths));
}

void StorageModel::unignorePath(const std::string& path)
{
    auto ignoredPaths = m_ignored.get();
    // The normalized spelling is tried first, then the path as given, so an entry stored in
    // another form can still be removed. When neither is present, the list is not set again.
    if (ignoredPaths.erase(normalizedPath(path)) == 0 && ignoredPaths.erase(path) == 0)
        return;
    setIgnored(std::move(ignoredPaths));
}

void StorageModel::togglePinnedFolder(const std::string& path)
{
    // Pinned under the real folder, so a link and its target are one pin. The
    // links are resolved on a worker: a dead network mount must not freeze the window.
    detach([post = m_post, this, path] {
        std::string folder = resolvedPath(path);
        // Only the link resolving happens on the worker; the pin list is read and changed inside
        // the posted callback.
        post([this, folder = std::move(folder)] { toggleResolvedPin(folder); });
    });
}

void StorageModel::toggleResolvedPin(const std::string& folder)
{
    auto pinned = m_lensPinnedPaths.get();
    if (std::find(pinned.begin(), pinned.end(), folder) == pinned.end()) {
        pinned.push_back(folder);
        std::sort(pinned.begin(), pinned.end());
    } else {
        std::erase(pinned, folder);
    }
    m_lensPinnedPaths.set(std::move(pinned));
    savePinned();
}

bool StorageModel::touchesIgnored(const std::string& path, bool isFolder) const
{
    const std::string a = normalizedPath(path);
    // The trailing slash stops "/a/b" from matching "/a/bc". The root already ends in one, and
    // "//" would match no normal path below it.
    const std::string inside = a == "/" ? a : a + "/";
    for (const auto& entry : m_ignored.get()) {
        const std::string b = normalizedPath(entry);
        if (isSameOrInside(a, b))
            return true;
        // An ignored path inside this folder makes the folder as a whole ignored.
        if (isFolder && b.starts_with(inside))
            return true;
    }
    return false;
}

bool StorageModel::isIgnored(const std::string& path) const
{
    // Passing false looks upward only. With "/a/b" ignored, this returns false for "/a", while
    // touchesIgnored("/a", true) returns true because "/a/b" starts with "/a/".
    return touchesIgnored(path, false);
}

// ---- Selection and navigation ----

void StorageModel::setLensSelectedAndItems(std::set<std::string> selected)
{
    // Items whose path is leaving the selection go first, so observers told of the new set find no
    // leftovers in the map. Nothing is added here: a caller selecting a new path must store its
    // item beforehand.
    for (auto it = m_lensCollectedItems.begin(); it != m_lensCollectedItems.end();)
        it = selected.count(it->first) ? std::next(it) : m_lensCollectedItems.erase(it);
    m_lensSelected.set(std::move(selected));
}

std::optional<std::string> StorageModel::selectedAncestor(const std::string& path) const
{
    // A selected path is not its own ancestor, which is why selectLensPath tests for the path
    // itself separately.
    for (const auto& selected : m_lensSelected.get())
        if (strictlyInside(path, selected))
            return selected;
    return std::nullopt;
}

bool StorageModel::selectLensPath(const std::vector<std::string>& paths)
{
    if (m_scanning.get() || m_removalBusy.get() || !m_lens.get())
        return false;
    const SpaceLensSnapshot& lens = *m_lens.get();
    // Shortest first, so a folder is handled before anything inside it.
    std::vector<std::string> order(paths.begin(), paths.end());
    // unique drops only adjacent duplicates, so the paths are sorted by name before the sort by
    // length. For "/a/b", "/a", "/a/b" the order becomes "/a", "/a/b"; once "/a" is selected,
    // "/a/b" counts as covered and gets no item of its own.
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    std::stable_sort(order.begin(), order.end(),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    // Becomes true once at least one requested path is selected, whether newly, already, or
    // through a selected folder above it. Rejected paths are skipped without stopping the rest.
    bool covered = false;
    for (const auto& path : order) {
        const SpaceLensNode* node = lens.node(path);
        if (!node || lens.selectionBlockedReason(path, m_options.home))
            continue;
        if (touchesIgnored(path, node->isDirectory()))
            continue;
        if (m_lensSelected.get().count(path) || selectedAncestor(path)) {
            covered = true;
            continue;
        }
        auto item = lens.storageItem(path, m_options.home);
        if (!item)
            continue;
        // A folder takes the place of what was selected inside it.
        auto selected = m_lensSelected.get();
        std::erase_if(selected, [&](const std::string& p) { return strictlyInside(p, path); });
        selected.insert(path);
        // Stored before the setter runs, since the setter keeps just the items named in the new
        // set. If "/a/b" was selected and "/a" is added, the set loses "/a/b" above and the setter
        // then erases its item.
        m_lensCollectedItems[path] = std::move(*item);
        setLensSelectedAndItems(std::move(selected));
        covered = true;
    }
    return covered;
}

void StorageModel::deselectLensPath(const std::string& path)
{
    auto selected = m_lensSelected.get();
    selected.erase(path);
    m_lensCollectedItems.erase(path);
    // When set reports no change, the signal is sent by hand, so observers hear of the call either
    // way.
    if (!m_lensSelected.set(std::move(selected)))
        m_lensSelected.changed().send();
}

void StorageModel::clearLensSelection()
{
    m_lensCollectedItems.clear();
    if (!m_lensSelected.set({}))
        m_lensSelected.changed().send();
}

std::vector<StorageItem> StorageModel::lensSelectionItems() const
{
    std::vector<StorageItem> items;
    const auto& lens = m_lens.get();
    if (!lens)
        return items;
    for (const auto& path : m_lensSelected.get()) {
        const auto it = m_lensCollectedItems.find(path);
        // A selected path counts only if it has a collected item and the current lens still holds
        // its node; otherwise it is left out of the list but stays selected.
        const SpaceLensNode* node = it == m_lensCollectedItems.end() ? nullptr : lens->node(it->second.url);
        if (!node)
            continue;
        // Asked again because the ignore list can change after the path was selected.
        if (touchesIgnored(it->second.url, it->second.stamp.isDirectory()))
            continue;
        items.push_back(it->second);
        // Sized as the map and the inspector show it, so the tray, the review and
        // what the removal reports agree with the screen.
        items.back().bytes = sizeOn(*node, m_lensSizeBasis.get());
    }
    std::sort(items.begin(), items.end(), [](const StorageItem& a, const StorageItem& b) {
        return localizedStandardCompare(a.url, b.url) < 0;
    });
    return items;
}

std::string StorageModel::currentLensFolder(const SpaceLensSnapshot& shown) const
{
    return m_lensPath.get().value_or(shown.root);
}

void StorageModel::openLensFolder(const std::string& path)
{
    const auto& shown = shownLens();
    if (!shown || path == currentLensFolder(*shown))
        return;
    // Only a real folder opens: not a file, a package or an online-only folder.
    const SpaceLensNode* node = shown->node(path);
    if (!node || !node->isDirectory() || node->has(SpaceLensNode::Package)
        || node->has(SpaceLensNode::InspectionOnly))
        return;
    auto back = m_lensBackStack.get();
    // The folder being left is recorded before m_lensPath changes, and a fresh move empties the
    // forward stack. From root "/", opening "/Users" and then "/Users/x" leaves the back stack as
    // "/", "/Users".
    back.push_back(currentLensFolder(*shown));
    m_lensBackStack.set(std::move(back));
    m_lensForwardStack.set({});
    m_lensPath.set(path == shown->root ? std::nullopt : std::optional<std::string>(path));
}

void StorageModel::lensGoBack()
{
    stepLensHistory(m_lensBackStack, m_lensForwardStack);
}

void StorageModel::lensGoForward()
{
    stepLensHistory(m_lensForwardStack, m_lensBackStack);
}

// Moves to the last usable folder of one stack, keeping the shown one on the
// other; entries the shown scan no longer holds, or that name the shown folder,
// are dropped on the way. Both stacks tell their observers of every step.
void StorageModel::stepLensHistory(Observed<std::vector<std::string>>& from, Observed<std::vector<std::string>>& to)
{
    const auto& shown = shownLens();
    if (!shown)
        return;
    const std::string current = currentLensFolder(*shown);
    auto source = from.get();
    auto other = to.get();
    std::optional<std::string> target;
    // The newest entry is at the end. Going back from "/Users/x" with "/", "/Users" stacked takes
    // "/Users", leaves "/" behind and puts "/Users/x" on the forward stack.
    while (!source.empty()) {
        std::string entry = std::move(source.back());
        source.pop_back();
        if (shown->node(entry) && entry != current) {
            target = std::move(entry);
            break;
        }
    }
    // If no entry was usable, the view stays where it is and the other stack gains nothing, but
    // the source stack ends up empty.
    if (target) {
        other.push_back(current);
        m_lensPath.set(*target == shown->root ? std::nullopt : target);
    }
    if (!from.set(std::move(source)))
        from.changed().send();
    if (!to.set(std::move(other)))
        to.changed().send();
}

void StorageModel::resetLensView()
{
    m_lensPath.set(std::nullopt);
    m_lensFocused.set(std::nullopt);
    clearLensSelection();
    m_lensTrayExpanded.set(false);
    m_lensBackStack.set({});
    m_lensForwardStack.set({});
}

void StorageModel::pruneLensHistory()
{
    const auto& lens = m_lens.get();
    auto keep = [&](std::vector<std::string> stack) {
        // Tested against m_lens, whereas navigation uses shownLens(). Without a lens both stacks
        // are emptied; the folder being viewed is not changed here.
        std::erase_if(stack, [&](const std::string& p) { return !lens || !lens->node(p); });
        return stack;
    };
    m_lensBackStack.set(keep(m_lensBackStack.get()));
    m_lensForwardStack.set(keep(m_lensForwardStack.get()));
}

// ---- Removal ----

} // namespace tarnel
