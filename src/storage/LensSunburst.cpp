/*
 * Lays a snapshot's folder out as sunburst segments, ring by ring. sunburstSegments asks
 * sunburstRing for the centre's children, then walks its own growing list and appends a further
 * ring for each segment that can open. Angles are radians, and a ring divides the span of the
 * segment it grows from. Children too many or too narrow to show end up in one group, whose paths
 * LensMemberPaths holds in a list shared between copies. segmentForPath goes the other way, from a
 * path to its segment, through an index of positions that holds just for the list it was built
 * from.
 */
#include "storage/LensSunburst.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace tarnel {
namespace {

// The circle starts a quarter turn before angle 0 and ends one turn later: -π/2 + 2π = 3π/2.
constexpr double Top = -std::numbers::pi / 2;
constexpr double FullTurnEnd = 3 * std::numbers::pi / 2;
// Bounds what one sunburstRing call returns, its group included, however large the budget.
constexpr int RingCap = 48;

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The result can be joined straight to a name: "/a" gives "/a/", while "/" stays as it is rather
// than becoming "//".
std::string childPrefix(std::string_view folderPath)
{
    if (folderPath.empty())
        return std::string(); // the relative base: children's paths are their names
    std::string prefix(folderPath);
    if (prefix != "/")
        prefix += '/';
    return prefix;
}

} // namespace

LensMemberPaths::LensMemberPaths(std::initializer_list<std::string> paths)
{
    for (const std::string& path : paths)
        push_back(path);
}

// Each change goes through here: it makes the list on first use and detaches it from other copies,
// so a change to one group doesn't show in another.
LensMemberPaths::List& LensMemberPaths::own()
{
    if (!m_list) {
        m_list = std::make_shared<List>();
    } else if (m_list.use_count() > 1) {
        // Copied field by field, since a mutex can't be copied. The lookup is left behind because
        // its views point into the old list's names.
        auto copy = std::make_shared<List>();
        copy->prefix = m_list->prefix;
        copy->names = m_list->names;
        copy->others = m_list->others;
        m_list = std::move(copy);
    }
    // Adding to `names` may move its strings, which would leave the lookup's views dangling; the
    // next count() builds it again.
    m_list->lookup.reset();
    return *m_list;
}

void LensMemberPaths::push_back(std::string_view path)
{
    const size_t slash = path.rfind('/');
    // Without a name after the last slash there is nothing to split, so the path is kept whole.
    // Otherwise "/a/b" splits into "/a" and "b", and "/a" into "/" and "a".
    if (slash == std::string_view::npos || slash + 1 == path.size()) {
        own().others.emplace_back(path);
        return;
    }
    addChild(slash == 0 ? std::string_view("/") : path.substr(0, slash), path.substr(slash + 1));
}

void LensMemberPaths::addChild(std::string_view folderPath, std::string_view name)
{
    List& list = own();
    std::string prefix = childPrefix(folderPath);
    // The first child fixes the prefix for the list's life. After "/a/" is set, a child "x" of
    // "/b" goes to `others` as "/b/x".
    if (!list.prefix)
        list.prefix = prefix;
    if (*list.prefix == prefix)
        list.names.emplace_back(name);
    else
        list.others.push_back(prefix + std::string(name));
}

void LensMemberPaths::reserve(std::size_t count)
{
    own().names.reserve(count);
}

std::size_t LensMemberPaths::count(std::string_view path) const
{
    if (!m_list)
        return 0;
    const List& list = *m_list;
    // A linear search, cheap for the groups sunburstRing builds: their members share one folder,
    // so `others` stays empty.
    if (std::find(list.others.begin(), list.others.end(), path) != list.others.end())
        return 1;
    if (!list.prefix || !path.starts_with(*list.prefix))
        return 0;
    const std::string_view name = path.substr(list.prefix->size());
    // Direct children alone are members: with prefix "/a/", the path "/a/b/c" leaves "b/c" and is
    // refused.
    if (name.empty() || name.find('/') != std::string_view::npos)
        return 0;
    // Copies on several threads may share this list, so both building the lookup and reading it
    // happen under the lock.
    std::lock_guard lock(m_list->lookupMutex);
    if (!m_list->lookup) {
        m_list->lookup = std::make_unique<std::unordered_set<std::string_view>>();
        m_list->lookup->reserve(list.names.size());
        for (const std::string& member : list.names)
            m_list->lookup->insert(member);
    }
    return m_list->lookup->count(name);
}

bool LensMemberPaths::operator==(const LensMemberPaths& other) const
{
    if (m_list == other.m_list)
        return true;
    if (size() != other.size())
        return false;
    // One side may have no list at all while the other has an empty one, as after reserve();
    // returning here keeps the null one from being dereferenced.
    if (size() == 0)
        return true;
    // Compares the lists as stored, so the same paths added in another order are not equal.
    return m_list->prefix == other.m_list->prefix && m_list->names == other.m_list->names
        && m_list->others == other.m_list->others;
}

bool isRingCandidate(const SpaceLensNode& node, LensSizeBasis basis)
{
    return !node.has(SpaceLensNode::InspectionOnly) && sizeOn(node, basis) > 0;
}

// Groups have no path of their own and are found by their parent folder. The unaccounted segment
// is entered in neither map.
LensSegmentIndex::LensSegmentIndex(const std::vector<LensSunburstSegment>& segments)
{
    for (size_t i = 0; i < segments.size(); ++i) {
        const auto& s = segments[i];
        if (s.path)
            byPath[*s.path] = i;
        else if (s.kind == LensSunburstSegment::Kind::smallerItems)
            groupByParent[s.parent] = i;
    }
}

bool isOrderedBefore(const LensRingNode& a, const LensRingNode& b)
{
    if (a.size != b.size)
        return a.size > b.size;
    return a.name < b.name;
}

std::vector<LensRingNode> largestLensNodes(const std::vector<LensRingNode>& nodes, int k)
{
    if (k < 1)
        return {};
    if (size_t(k) >= nodes.size()) {
        std::vector<LensRingNode> all = nodes;
        std::sort(all.begin(), all.end(), isOrderedBefore);
        return all;
    }
    // Keeps the best k so far in order. With k = 2 and sizes 5, 9, 7 it holds 5, then 9 5, then 9
    // 7 5, and drops the 5.
    std::vector<LensRingNode> result;
    result.reserve(size_t(k) + 1);
    for (const auto& n : nodes) {
        // Once k are held, a node that doesn't come before the last of them can't be among the
        // first k.
        if (result.size() == size_t(k) && !isOrderedBefore(n, result.back()))
            continue;
        auto at = std::partition_point(
            result.begin(), result.end(), [&](const LensRingNode& r) { return isOrderedBefore(r, n); });
        result.insert(at, n);
        if (result.size() > size_t(k))
            result.pop_back();
    }
    return result;
}

std::vector<LensSunburstSegment> sunburstRing(const std::string& folder, int depth,
    const std::optional<std::string>& branch, int budget, const SpaceLensSnapshot& snapshot, LensSizeBasis basis,
    int maximumDepth, double start, double end, double minimumAngle)
{
    const LensTree& tree = snapshot.tree;
    const PathId folderId = tree.find(folder);
    const auto* list = tree.children(folderId);
    if (!list || budget < 1)
        return {};
    const std::string folderPath = tree.path(folderId);
    std::vector<LensRingNode> candidates;
    candidates.reserve(list->size());
    // Shares are taken of the candidates' sum, not of the folder's own size, so the ring fills its
    // whole span.
    double total = 0;
    for (PathId id : *list) {
        const SpaceLensNode* n = tree.node(id);
        if (!n || !isRingCandidate(*n, basis))
            continue;
        candidates.push_back({ id, tree.paths().name(id), n, sizeOn(*n, basis) });
        total += double(candidates.back().size);
    }
    if (candidates.empty() || total <= 0)
        return {};
    const int cap = std::min(budget, RingCap);
    // When not all fit, one place is kept for the group: 60 candidates with a budget of 100 give a
    // cap of 48, so at most 47 are shown and at least 13 grouped.
    const int k = int(candidates.size()) <= cap ? int(candidates.size()) : cap - 1;
    std::vector<LensRingNode> shown = largestLensNodes(candidates, k);
    const double span = end - start;
    // A sole child takes the whole span and is shown however narrow that is. Otherwise sizes
    // descend, so everything after the first too narrow one is too narrow as well.
    if (candidates.size() > 1) {
        auto cut = std::find_if(shown.begin(), shown.end(),
            [&](const LensRingNode& n) { return span * double(n.size) / total < minimumAngle; });
        shown.erase(cut, shown.end());
    }
    std::vector<LensSunburstSegment> out;
    double cursor = start;
    std::set<PathId> shownIds;
    for (const auto& n : shown) {
        const std::string path = tree.childPath(folderId, folderPath, n.id);
        LensSunburstSegment s;
        s.id = path;
        s.parent = folder;
        s.path = path;
        // In the first ring each item starts a branch under its own path; the rings outside it
        // inherit that branch.
        s.branch = branch.value_or(path);
        s.bytes = n.size;
        s.depth = depth;
        s.start = cursor;
        s.end = cursor + span * double(s.bytes) / total;
        s.terminal = !n.node->isDirectory() || n.node->has(SpaceLensNode::Package)
            || n.node->has(SpaceLensNode::InspectionOnly) || depth >= maximumDepth;
        s.kind = LensSunburstSegment::Kind::item;
        cursor = s.end;
        shownIds.insert(n.id);
        out.push_back(std::move(s));
    }
    if (shown.size() < candidates.size()) {
        LensSunburstSegment g;
        g.id = "sunburst-small:" + folder;
        g.parent = folder;
        g.branch = branch.value_or(folder);
        g.members.reserve(candidates.size() - shown.size());
        for (const auto& c : candidates) {
            if (shownIds.count(c.id))
                continue;
            g.bytes += c.size;
            g.members.addChild(folderPath, c.name);
        }
        g.depth = depth;
        g.start = cursor;
        // The group takes all that is left up to `end` itself, so rounding in the cursor leaves no
        // gap.
        g.end = end;
        g.terminal = true;
        g.kind = LensSunburstSegment::Kind::smallerItems;
        out.push_back(std::move(g));
    }
    return out;
}

std::vector<LensSunburstSegment> sunburstSegments(const SpaceLensSnapshot& snapshot, const std::string& centre,
    int maximumDepth, int limit, LensSizeBasis basis, double minimumAngle)
{
    if (maximumDepth < 1 || limit < 1 || snapshot.tree.empty())
        return {};
    const SpaceLensNode* centreNode = snapshot.tree.node(centre);
    if (!centreNode || centreNode->has(SpaceLensNode::Package) || centreNode->has(SpaceLensNode::InspectionOnly))
        return {};
    double firstEnd = FullTurnEnd;
    uint64_t unaccounted = 0;
    if (centre == snapshot.root && basis == LensSizeBasis::allocated && snapshot.diskUsage) {
        const uint64_t a = centreNode->allocatedBytes;
        unaccounted = LensDiskBreakdown { *snapshot.diskUsage, a }.unaccounted();
        // Taking the larger figure keeps the scanned part within one turn. With 60 allocated and
        // 80 reported in use, the first ring gets 3/4 of the circle; with nothing on either side,
        // the zero check avoids 0/0.
        const uint64_t m = std::max(a, snapshot.diskUsage->reportedUse());
        firstEnd = m == 0 ? Top : Top + 2 * std::numbers::pi * double(a) / double(m);
    }
    std::vector<LensSunburstSegment> list =
        sunburstRing(centre, 1, std::nullopt, limit, snapshot, basis, maximumDepth, Top, firstEnd, minimumAngle);
    int allowance = limit;
    if (unaccounted > 0) {
        LensSunburstSegment u;
        u.id = "sunburst-unaccounted:" + centre;
        u.branch = u.id;
        u.parent = centre;
        u.bytes = unaccounted;
        u.depth = 1;
        u.start = firstEnd;
        u.end = FullTurnEnd;
        u.terminal = true;
        u.kind = LensSunburstSegment::Kind::unaccounted;
        list.push_back(std::move(u));
        // The unaccounted segment is already in the list, so the allowance grows by one to keep it
        // from using up a folder's place.
        allowance = limit + 1;
    }
    // Goes by index because the list grows, and may reallocate, inside the loop. New rings join at
    // the end, so inner rings are served from the budget before outer ones.
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].terminal || !list[i].path)
            continue;
        const LensSunburstSegment s = list[i];
        auto ring = sunburstRing(*s.path, s.depth + 1, s.branch, allowance - int(list.size()), snapshot, basis,
            maximumDepth, s.start, s.end, minimumAngle);
        // Either nothing below can be drawn or the budget is spent; in both cases the segment is
        // marked as not opening further.
        if (ring.empty())
            list[i].terminal = true;
        else
            list.insert(list.end(), std::make_move_iterator(ring.begin()), std::make_move_iterator(ring.end()));
    }
    return list;
}

// Climbs until something drawn is found: for "/a/b/c" it tries that path, the group of "/a/b" if
// it holds it, then "/a/b", the group of "/a", and so on.
const LensSunburstSegment* segmentForPath(const std::string& path,
    const std::vector<LensSunburstSegment>& segments, const LensSegmentIndex& index)
{
    std::string current = path;
    while (true) {
        if (auto it = index.byPath.find(current); it != index.byPath.end() && it->second < segments.size())
            return &segments[it->second];
        if (current == "/")
            return nullptr;
        const size_t slash = current.rfind('/');
        if (slash == std::string::npos)
            return nullptr;
        const std::string parent = slash == 0 ? std::string("/") : current.substr(0, slash);
        if (auto it = index.groupByParent.find(parent);
            it != index.groupByParent.end() && it->second < segments.size()
            && segments[it->second].members.count(current))
            return &segments[it->second];
        if (parent == current)
            return nullptr;
        current = parent;
    }
}

std::string sunburstTitle(const LensSunburstSegment& segment, const SpaceLensSnapshot* snapshot)
{
    if (segment.kind == LensSunburstSegment::Kind::unaccounted)
        return "Not accounted for";
    if (segment.path && (!snapshot || snapshot->tree.node(*segment.path)))
        return lastComponent(*segment.path);
    return std::to_string(segment.members.size()) + " smaller items";
}

std::vector<LensCapacityArc> capacityArcs(const SpaceLensSnapshot& snapshot, const std::string& centre)
{
    if (centre != snapshot.root || !snapshot.diskUsage || snapshot.diskUsage->total == 0)
        return {};
    const LensDiskUsage& u = *snapshot.diskUsage;
    // Both subtractions are guarded because the values are unsigned and would wrap. With total
    // 100, free 30 and volumeUsed 50 in a shared pool, the arcs are 50 used, 20 other volumes and
    // 30 free.
    const uint64_t used = u.total > u.free ? u.total - u.free : 0;
    const uint64_t other = u.sharedPool && u.volumeUsed && used > *u.volumeUsed ? used - *u.volumeUsed : 0;
    std::vector<LensCapacityArc> arcs;
    double cursor = Top;
    auto add = [&](LensCapacityArc::Kind kind, uint64_t bytes) {
        if (bytes == 0)
            return;
        const double end = cursor + 2 * std::numbers::pi * double(bytes) / double(u.total);
        arcs.push_back({ kind, bytes, cursor, end });
        cursor = end;
    };
    add(LensCapacityArc::Kind::used, used - other);
    add(LensCapacityArc::Kind::otherVolumes, other);
    add(LensCapacityArc::Kind::free, u.free);
    return arcs;
}

std::optional<std::size_t> steppedIndex(std::size_t count, std::optional<std::size_t> current, int step)
{
    if (count == 0)
        return std::nullopt;
    if (current && *current < count) {
        // Signed arithmetic lets a step back from row 0 reach -1 and clamp to 0 instead of
        // wrapping. A current row at or past `count` is treated as none.
        const long long i = (long long)*current + (long long)step;
        return std::size_t(std::clamp<long long>(i, 0, (long long)count - 1));
    }
    return step >= 1 ? std::size_t(0) : count - 1;
}

} // namespace tarnel
