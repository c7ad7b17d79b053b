#include "storage/LensTree.h"

#include "platform/HugePages.h"
#include "storage/LensTreeOrder.h"

#include <algorithm>
#include <cstring>

namespace tarnel {

void LensTree::setNode(PathId id, const SpaceLensNode& node)
{
    while ((size_t(id) >> ChunkBits) >= m_chunks.size())
        m_chunks.emplace_back(ChunkSize);
    // Presence grows a chunk at a time: every slot of a chunk may take a node.
    if (id >= m_present.size())
        m_present.resize(std::max(m_chunks.size() * ChunkSize, m_paths.size()), false);
    if (!m_present[id]) {
        m_present[id] = true;
        ++m_count;
    }
    slot(id) = node;
}

PathId LensTree::setNode(std::string_view path, const SpaceLensNode& node)
{
    const PathId id = m_paths.intern(path);
    setNode(id, node);
    return id;
}

void LensTree::addChunk(std::vector<SpaceLensNode>&& chunk)
{
    if (chunk.size() == ChunkSize)
        m_chunks.push_back(std::move(chunk));
}

bool LensTree::eraseNode(PathId id)
{
    if (!hasNode(id))
        return false;
    m_present[id] = false;
    slot(id) = SpaceLensNode {};
    --m_count;
    return true;
}

const std::vector<PathId>* LensTree::children(PathId id) const
{
    auto it = m_children.find(id);
    return it == m_children.end() ? nullptr : &it->second;
}

std::vector<PathId>* LensTree::children(PathId id)
{
    auto it = m_children.find(id);
    return it == m_children.end() ? nullptr : &it->second;
}

std::vector<PathId> LensTree::childPaths(PathId id) const
{
    const auto* list = children(id);
    return list ? *list : std::vector<PathId> {};
}

void LensTree::reserve(size_t count)
{
    m_paths.reserve(count);
    m_chunks.reserve((count + 2) / ChunkSize + 1);
    m_present.reserve(count + 2);
}

void LensTree::clear()
{
    *this = LensTree {};
}

size_t LensTree::memoryBytes() const
{
    size_t bytes = m_paths.memoryBytes() + m_chunks.size() * ChunkSize * sizeof(SpaceLensNode) + m_present.capacity() / 8;
    for (const auto& [id, list] : m_children)
        bytes += list.capacity() * sizeof(PathId) + sizeof(PathId) + sizeof(list) + 16;
    return bytes;
}

namespace {

// Compares name (+ "/" when block) with another such key, byte by byte.
int compareKey(std::string_view a, bool aBlock, std::string_view b, bool bBlock)
{
    const size_t n = std::min(a.size(), b.size());
    if (n > 0) {
        const int c = std::memcmp(a.data(), b.data(), n);
        if (c != 0)
            return c;
    }
    if (a.size() == b.size())
        return int(aBlock) - int(bBlock);
    if (a.size() < b.size()) {
        if (!aBlock)
            return -1;
        return int('/') - int(static_cast<unsigned char>(b[n]));
    }
    if (!bBlock)
        return 1;
    return int(static_cast<unsigned char>(a[n])) - int('/');
}

// Appends every node at or below base to out in ascending text order. children(folder)
// gives a folder's children as a (first, count) pair in any order; a walk's come in
// name order, which most folders then need only checked.
template<typename Children>
void appendInTextOrder(const LensTree& tree, PathId base, const Children& children, std::vector<PathId>& out)
{
    struct Item {
        PathId id;
        bool block;
    };
    struct Frame {
        std::vector<Item> items;
        size_t next = 0;
    };
    const PathPool& paths = tree.paths();
    std::vector<Frame> stack;
    auto pushFolder = [&](PathId folder) {
        const auto [kids, count] = children(folder);
        if (count == 0)
            return;
        Frame frame;
        frame.items.reserve(count * 2);
        for (size_t k = 0; k < count; ++k) {
            frame.items.push_back({ kids[k], false });
            if (children(kids[k]).second != 0)
                frame.items.push_back({ kids[k], true });
        }
        const auto before = [&](const Item& x, const Item& y) {
            return compareKey(paths.name(x.id), x.block, paths.name(y.id), y.block) < 0;
        };
        if (!std::is_sorted(frame.items.begin(), frame.items.end(), before))
            std::sort(frame.items.begin(), frame.items.end(), before);
        stack.push_back(std::move(frame));
    };
    if (tree.hasNode(base))
        out.push_back(base);
    pushFolder(base);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.items.size()) {
            stack.pop_back();
            continue;
        }
        const Item item = top.items[top.next++];
        if (!item.block) {
            if (tree.hasNode(item.id))
                out.push_back(item.id);
        } else {
            pushFolder(item.id);
        }
    }
}

} // namespace

std::vector<PathId> LensTree::sortedNodePaths() const
{
    const size_t n = m_paths.size();
    // Children of every interned path, as one array indexed by offsets. The tables
    // are as long as the tree and written whole, each faulted in a block at a time.
    std::vector<uint32_t> offsets = platform::filledTable<uint32_t>(n + 1, 0);
    for (PathId id = 2; id < n; ++id)
        ++offsets[m_paths.parent(id) + 1];
    for (size_t i = 1; i <= n; ++i)
        offsets[i] += offsets[i - 1];
    std::vector<PathId> kids = platform::filledTable<PathId>(offsets[n], 0);
    {
        std::vector<uint32_t> fill;
        platform::reserveFilled(fill, n);
        fill.assign(offsets.begin(), offsets.end() - 1);
        for (PathId id = 2; id < n; ++id)
            kids[fill[m_paths.parent(id)]++] = id;
    }
    const auto children = [&](PathId folder) {
        return std::pair<const PathId*, size_t>(kids.data() + offsets[folder], offsets[folder + 1] - offsets[folder]);
    };
    std::vector<PathId> out;
    platform::reserveFilled(out, m_count);
    auto run = [&](PathId base) { appendInTextOrder(*this, base, children, out); };

    // Relative paths (only a damaged result file has them) are merged in by text.
    std::vector<PathId> relative;
    std::swap(out, relative);
    run(PathPool::RelativeBase);
    std::swap(out, relative);
    run(PathPool::Root);
    if (!relative.empty()) {
        std::vector<PathId> merged;
        merged.reserve(out.size() + relative.size());
        std::merge(out.begin(), out.end(), relative.begin(), relative.end(), std::back_inserter(merged),
            [&](PathId a, PathId b) { return m_paths.path(a) < m_paths.path(b); });
        out.swap(merged);
    }
    return out;
}

std::vector<PathId> sortedNodePathsFromChildLists(const LensTree& tree, PathId base)
{
    // Only folders have child lists, and a tree has far fewer of them than files.
    const auto children = [&](PathId folder) {
        const SpaceLensNode* node = tree.node(folder);
        const std::vector<PathId>* list = node && !node->isDirectory() ? nullptr : tree.children(folder);
        return list ? std::pair<const PathId*, size_t>(list->data(), list->size())
                    : std::pair<const PathId*, size_t>(nullptr, 0);
    };
    std::vector<PathId> out;
    platform::reserveFilled(out, tree.nodeCount());
    appendInTextOrder(tree, base, children, out);
    return out;
}

} // namespace tarnel
