#pragma once

#include "storage/PathPool.h"
#include "storage/SpaceLensNode.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnel {

// The node table and child lists of a snapshot over interned paths. A path may be
// interned without a node (a child list or coverage entry that names it); only
// paths with a node count as nodes.
class LensTree {
public:
    PathPool& paths() { return m_paths; }
    const PathPool& paths() const { return m_paths; }
    PathId find(std::string_view path) const { return m_paths.find(path); }
    PathId intern(std::string_view path) { return m_paths.intern(path); }
    std::string path(PathId id) const { return m_paths.path(id); }
    // The path of a child of `parent` from the parent's own (as path() gives it), without
    // walking up the tree: listing a folder of many children builds each from the same one.
    std::string childPath(PathId parent, std::string_view parentPath, PathId child) const
    {
        if (parent == PathPool::RelativeBase)
            return std::string(m_paths.name(child));
        return PathPool::childPath(parentPath, m_paths.name(child));
    }

    bool hasNode(PathId id) const { return id < m_present.size() && m_present[id]; }
    const SpaceLensNode* node(PathId id) const { return hasNode(id) ? &slot(id) : nullptr; }
    SpaceLensNode* node(PathId id) { return hasNode(id) ? &slot(id) : nullptr; }
    const SpaceLensNode* node(std::string_view path) const { return node(find(path)); }
    SpaceLensNode* node(std::string_view path) { return node(find(path)); }
    void setNode(PathId id, const SpaceLensNode& node);
    PathId setNode(std::string_view path, const SpaceLensNode& node);
    bool eraseNode(PathId id);
    size_t nodeCount() const { return m_count; }
    bool empty() const { return m_count == 0; }

    template<typename F>
    void forEachNode(F&& f)
    {
        for (PathId id = 0; id < m_present.size(); ++id)
            if (m_present[id])
                f(id, slot(id));
    }
    template<typename F>
    void forEachNode(F&& f) const
    {
        for (PathId id = 0; id < m_present.size(); ++id)
            if (m_present[id])
                f(id, slot(id));
    }

    // Every node after everything below it: a path is always interned after its
    // parent, so descending ids give a bottom-up order with sequential access,
    // which the bottom-up sums use instead of walking the sorted list backwards.
    template<typename F>
    void forEachNodeChildrenFirst(F&& f)
    {
        for (size_t id = m_present.size(); id-- > 0;)
            if (m_present[id])
                f(PathId(id), slot(PathId(id)));
    }

    const std::vector<PathId>* children(PathId id) const;
    std::vector<PathId>* children(PathId id);
    std::vector<PathId>& childrenFor(PathId id) { return m_children[id]; }
    void eraseChildren(PathId id) { m_children.erase(id); }
    const std::unordered_map<PathId, std::vector<PathId>>& childLists() const { return m_children; }
    std::vector<PathId> childPaths(PathId id) const;

    void reserve(size_t count);
    // Node slots left before the next chunk is needed, and a chunk made ready
    // elsewhere: a writer that takes turns under a lock fills a chunk's pages
    // outside it and hands the chunk in, so the lock is never held for that.
    size_t spareSlots() const { return m_chunks.size() * ChunkSize - std::min(m_chunks.size() * ChunkSize, m_paths.size()); }
    static std::vector<SpaceLensNode> makeChunk() { return std::vector<SpaceLensNode>(ChunkSize); }
    void addChunk(std::vector<SpaceLensNode>&& chunk);
    void clear();
    size_t memoryBytes() const;

    // Every path with a node, in ascending text order (byte order), without
    // building the texts: a folder's name sorts as itself and its contents as
    // the name followed by "/".
    std::vector<PathId> sortedNodePaths() const;

    // Nodes by PathId in fixed chunks: growing never copies the nodes already
    // stored nor needs one huge block, and leaves at most a chunk per writer unused.
    static constexpr size_t ChunkBits = 12;
    static constexpr size_t ChunkSize = size_t(1) << ChunkBits;

private:
    PathPool m_paths;
    SpaceLensNode& slot(PathId id) { return m_chunks[id >> ChunkBits][id & (ChunkSize - 1)]; }
    const SpaceLensNode& slot(PathId id) const { return m_chunks[id >> ChunkBits][id & (ChunkSize - 1)]; }
    std::vector<std::vector<SpaceLensNode>> m_chunks;
    std::vector<bool> m_present;
    size_t m_count = 0;
    std::unordered_map<PathId, std::vector<PathId>> m_children;
};

} // namespace tarnel
