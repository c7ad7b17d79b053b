#include "storage/PathPool.h"

#include "platform/HugePages.h"

#include <algorithm>
#include <functional>

namespace tarnel {
namespace {

// The name tables are reserved for a whole walk up front and filled as it goes:
// past their first megabytes (which every small tree stays within) they are backed
// by huge pages, so a big walk faults its names in a block at a time.
template<typename T>
void adviseBeyondStart(const std::vector<T>& table)
{
    constexpr size_t Start = size_t(4) << 20;
    const size_t bytes = table.capacity() * sizeof(T);
    if (bytes > Start)
        platform::adviseHugePages(reinterpret_cast<const char*>(table.data()) + Start, bytes - Start);
}

} // namespace

PathPool::PathPool()
{
    m_entries.push_back({ NoPath, 0, 0 }); // "/"
    m_entries.push_back({ NoPath, 0, 0 }); // base of relative paths
    m_slots.assign(64, NoPath);
}

std::string_view PathPool::name(PathId id) const
{
    const Entry& e = m_entries[id];
    return std::string_view(m_arena.data() + e.nameOffset, e.nameLength);
}

size_t PathPool::hashOf(PathId parent, std::string_view childName) const
{
    return std::hash<std::string_view> {}(childName) ^ (size_t(parent) * 0x9E3779B97F4A7C15ull);
}

void PathPool::insertRange(size_t from, size_t to)
{
    // The slots are far bigger than the caches and every insert lands at random:
    // a batch's slots are hashed and fetched ahead, so their misses overlap.
    constexpr size_t Batch = 16;
    const size_t mask = m_slots.size() - 1;
    size_t start[Batch];
    for (size_t id = from; id < to; id += Batch) {
        const size_t n = std::min(Batch, to - id);
        for (size_t k = 0; k < n; ++k) {
            const PathId child = PathId(id + k);
            start[k] = hashOf(m_entries[child].parent, name(child)) & mask;
            __builtin_prefetch(&m_slots[start[k]], 1);
        }
        for (size_t k = 0; k < n; ++k) {
            size_t h = start[k];
            while (m_slots[h] != NoPath)
                h = (h + 1) & mask;
            m_slots[h] = PathId(id + k);
        }
    }
}

void PathPool::rebuildIndex(size_t slotCount)
{
    // Every slot is written at once: a big index is faulted in a block at a time.
    m_slots = {};
    m_slots = platform::filledTable(slotCount, NoPath);
    insertRange(2, m_entries.size());
    m_indexed = m_entries.size();
}

void PathPool::ensureIndexed()
{
    if (m_indexed == m_entries.size())
        return;
    // The index stays at most half full; a bigger one is rebuilt in one sweep.
    size_t slots = m_slots.size();
    while (slots < (m_entries.size() + 1) * 2)
        slots *= 2;
    if (slots != m_slots.size()) {
        rebuildIndex(slots);
        return;
    }
    insertRange(m_indexed, m_entries.size());
    m_indexed = m_entries.size();
}

void PathPool::reserve(size_t count)
{
    reserveNames(count);
    ensureIndexed();
    size_t slots = m_slots.size();
    while (slots < (count + 2) * 2)
        slots *= 2;
    if (slots != m_slots.size())
        rebuildIndex(slots);
}

void PathPool::reserveNames(size_t count)
{
    const size_t entries = m_entries.capacity(), arena = m_arena.capacity();
    m_entries.reserve(count + 2);
    m_arena.reserve(count * 12);
    if (m_entries.capacity() != entries)
        adviseBeyondStart(m_entries);
    if (m_arena.capacity() != arena)
        adviseBeyondStart(m_arena);
}

size_t PathPool::memoryBytes() const
{
    return m_entries.capacity() * sizeof(Entry) + m_arena.capacity() + m_slots.capacity() * sizeof(PathId);
}

PathId PathPool::findChild(PathId parent, std::string_view childName) const
{
    const size_t mask = m_slots.size() - 1;
    size_t h = hashOf(parent, childName) & mask;
    while (m_slots[h] != NoPath) {
        PathId id = m_slots[h];
        if (m_entries[id].parent == parent && name(id) == childName)
            return id;
        h = (h + 1) & mask;
    }
    // Names appended since the last indexing are looked at one by one, so a
    // lookup is right even before ensureIndexed().
    for (size_t id = m_indexed; id < m_entries.size(); ++id) {
        if (m_entries[id].parent == parent && name(PathId(id)) == childName)
            return PathId(id);
    }
    return NoPath;
}

PathId PathPool::internChild(PathId parent, std::string_view childName)
{
    ensureIndexed();
    if (PathId found = findChild(parent, childName); found != NoPath)
        return found;
    const PathId id = appendUnindexed(parent, childName);
    ensureIndexed();
    return id;
}

PathId PathPool::appendUnindexed(PathId parent, std::string_view childName)
{
    const PathId id = static_cast<PathId>(m_entries.size());
    m_entries.push_back({ parent, static_cast<uint32_t>(childName.size()), m_arena.size() });
    m_arena.insert(m_arena.end(), childName.begin(), childName.end());
    return id;
}

namespace {

// Walks the components of a path; "/" alone is the root, a text without a leading
// "/" hangs below the relative base.
template<typename Step>
PathId walk(std::string_view path, Step step)
{
    PathId current = PathPool::RelativeBase;
    std::string_view rest = path;
    if (!path.empty() && path[0] == '/') {
        current = PathPool::Root;
        rest = path.substr(1);
        if (rest.empty())
            return current;
    } else if (path.empty()) {
        return current;
    }
    size_t i = 0;
    while (true) {
        const size_t j = rest.find('/', i);
        const std::string_view part = rest.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        current = step(current, part);
        if (current == NoPath || j == std::string_view::npos)
            return current;
        i = j + 1;
    }
}

} // namespace

PathId PathPool::intern(std::string_view path)
{
    return walk(path, [this](PathId p, std::string_view n) { return internChild(p, n); });
}

PathId PathPool::find(std::string_view path) const
{
    return walk(path, [this](PathId p, std::string_view n) { return findChild(p, n); });
}

void PathPool::appendPath(PathId id, std::string& out) const
{
    if (id == Root) {
        out += '/';
        return;
    }
    thread_local std::vector<PathId> chain;
    chain.clear();
    PathId p = id;
    while (p != Root && p != RelativeBase) {
        chain.push_back(p);
        p = m_entries[p].parent;
    }
    const bool absolute = p == Root;
    for (size_t k = chain.size(); k-- > 0;) {
        if (absolute || k + 1 != chain.size())
            out += '/';
        out += name(chain[k]);
    }
}

std::string PathPool::path(PathId id) const
{
    std::string out;
    appendPath(id, out);
    return out;
}

std::string PathPool::childPath(std::string_view parentPath, std::string_view childName)
{
    std::string out;
    out.reserve(parentPath.size() + childName.size() + 1);
    out += parentPath;
    if (parentPath != "/")
        out += '/';
    out += childName;
    return out;
}

} // namespace tarnel
