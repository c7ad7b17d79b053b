#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnel {

using PathId = uint32_t;
constexpr PathId NoPath = UINT32_MAX;

// Interned paths: each path is stored once as (parent, name) with the name's bytes
// in one arena, so ten million paths cost about 30 bytes each instead of a full
// string apiece. Text is raw bytes and comes back exactly as it went in ("/a//b/"
// included). Id 0 is "/", id 1 the base of paths that do not begin with "/".
// Not thread-safe: the owner guards it.
class PathPool {
public:
    static constexpr PathId Root = 0;
    static constexpr PathId RelativeBase = 1;

    PathPool();

    PathId intern(std::string_view path);
    PathId find(std::string_view path) const;
    PathId internChild(PathId parent, std::string_view name);
    PathId findChild(PathId parent, std::string_view name) const;
    // For a caller that knows the child is not interned yet (a folder listed for
    // the first time): the name is stored but not yet entered in the lookup
    // index, so a caller under a lock does the least work there. Lookups see it
    // after ensureIndexed(), which every interning call runs first.
    PathId appendUnindexed(PathId parent, std::string_view name);
    void ensureIndexed();
    bool indexed() const { return m_indexed == m_entries.size(); }

    PathId parent(PathId id) const { return m_entries[id].parent; }
    std::string_view name(PathId id) const;
    std::string path(PathId id) const;
    void appendPath(PathId id, std::string& out) const;
    // The child's full path from its parent's path, without walking the chain.
    static std::string childPath(std::string_view parentPath, std::string_view name);

    size_t size() const { return m_entries.size(); }
    void reserve(size_t count);
    // Room for count names without building the index: address space only until
    // used, and growing then copies nothing.
    void reserveNames(size_t count);
    size_t memoryBytes() const;

private:
    struct Entry {
        PathId parent;
        uint32_t nameLength;
        uint64_t nameOffset;
    };

    size_t hashOf(PathId parent, std::string_view name) const;
    void insertRange(size_t from, size_t to);
    void rebuildIndex(size_t slotCount);

    std::vector<Entry> m_entries;
    std::vector<char> m_arena;
    std::vector<PathId> m_slots; // open addressing, NoPath = empty
    size_t m_indexed = 2;        // entries below this are in m_slots
};

} // namespace tarnel
