#include "storage/LensTree.h"

#include "platform/HugePages.h"
#include "storage/LensTreeOrder.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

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

// Below this many nodes one thread puts a tree in order sooner than several start.
constexpr size_t ParallelOrderNodes = 50000;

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

struct OrderItem {
    PathId id;
    bool block; // the nodes below id, rather than id itself
};

// A folder's children as the items of its part of the text order: each child, and for
// each child that has children of its own a block of them, which sorts as its name with
// "/" after it.
template<typename Children>
std::vector<OrderItem> folderItems(const PathPool& paths, PathId folder, const Children& children)
{
    std::vector<OrderItem> items;
    const auto [kids, count] = children(folder);
    if (count == 0)
        return items;
    items.reserve(count * 2);
    for (size_t k = 0; k < count; ++k) {
        items.push_back({ kids[k], false });
        if (children(kids[k]).second != 0)
            items.push_back({ kids[k], true });
    }
    const auto before = [&](const OrderItem& x, const OrderItem& y) {
        return compareKey(paths.name(x.id), x.block, paths.name(y.id), y.block) < 0;
    };
    if (!std::is_sorted(items.begin(), items.end(), before))
        std::sort(items.begin(), items.end(), before);
    return items;
}

// Appends every node below base to out in ascending text order. children(folder)
// gives a folder's children as a (first, count) pair in any order; a walk's come in
// name order, which most folders then need only checked.
template<typename Children>
void appendBelowInTextOrder(const LensTree& tree, PathId base, const Children& children, std::vector<PathId>& out)
{
    struct Frame {
        std::vector<OrderItem> items;
        size_t next = 0;
    };
    const PathPool& paths = tree.paths();
    std::vector<Frame> stack;
    auto pushFolder = [&](PathId folder) {
        Frame frame { folderItems(paths, folder, children) };
        if (!frame.items.empty())
            stack.push_back(std::move(frame));
    };
    pushFolder(base);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.items.size()) {
            stack.pop_back();
            continue;
        }
        const OrderItem item = top.items[top.next++];
        if (!item.block) {
            if (tree.hasNode(item.id))
                out.push_back(item.id);
        } else {
            pushFolder(item.id);
        }
    }
}

// Appends every node at or below base to out in ascending text order.
template<typename Children>
void appendInTextOrder(const LensTree& tree, PathId base, const Children& children, std::vector<PathId>& out)
{
    if (tree.hasNode(base))
        out.push_back(base);
    appendBelowInTextOrder(tree, base, children, out);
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
    if (tree.hasNode(base))
        out.push_back(base);
    // The blocks below base's folders share nothing: a large walk's million names are put
    // in order a folder at a time on a few threads, and the parts joined in base's order.
    const std::vector<OrderItem> items = folderItems(tree.paths(), base, children);
    std::vector<size_t> blocks;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].block)
            blocks.push_back(i);
    const size_t threads = std::min<size_t>({ blocks.size(), 4, std::max(1u, std::thread::hardware_concurrency()) });
    if (threads < 2 || tree.nodeCount() < ParallelOrderNodes) {
        appendBelowInTextOrder(tree, base, children, out);
        return out;
    }
    std::vector<std::vector<PathId>> parts(blocks.size());
    std::atomic<size_t> next { 0 };
    const auto work = [&] {
        for (size_t b = next++; b < blocks.size(); b = next++)
            appendBelowInTextOrder(tree, items[blocks[b]].id, children, parts[b]);
    };
    {
        std::vector<std::jthread> helpers;
        for (size_t t = 1; t < threads; ++t) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break; // the threads that started, and this one, do the rest
            }
        }
        work();
    }
    size_t b = 0;
    for (const OrderItem& item : items) {
        if (!item.block) {
            if (tree.hasNode(item.id))
                out.push_back(item.id);
            continue;
        }
        out.insert(out.end(), parts[b].begin(), parts[b].end());
        std::vector<PathId>().swap(parts[b++]);
    }
    return out;
}

} // namespace tarnel
