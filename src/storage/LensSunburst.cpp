#include "storage/LensSunburst.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

namespace tarnel {
namespace {

constexpr double Top = -std::numbers::pi / 2;
constexpr double FullTurnEnd = 3 * std::numbers::pi / 2;
constexpr int RingCap = 48;

std::string lastComponent(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

LensMemberPaths::LensMemberPaths(std::initializer_list<std::string> paths)
{
    for (const std::string& path : paths)
        push_back(path);
}

void LensMemberPaths::push_back(std::string path)
{
    if (!m_list) {
        m_list = std::make_shared<List>();
    } else if (m_list.use_count() > 1) {
        auto copy = std::make_shared<List>();
        copy->paths = m_list->paths;
        m_list = std::move(copy);
    }
    m_list->lookup.reset();
    m_list->paths.push_back(std::move(path));
}

void LensMemberPaths::reserve(std::size_t count)
{
    if (!m_list)
        m_list = std::make_shared<List>();
    if (m_list.use_count() == 1) {
        m_list->lookup.reset();
        m_list->paths.reserve(count);
    }
}

std::size_t LensMemberPaths::count(std::string_view path) const
{
    if (!m_list)
        return 0;
    std::lock_guard lock(m_list->lookupMutex);
    if (!m_list->lookup) {
        m_list->lookup = std::make_unique<std::unordered_set<std::string_view>>();
        m_list->lookup->reserve(m_list->paths.size());
        for (const std::string& member : m_list->paths)
            m_list->lookup->insert(member);
    }
    return m_list->lookup->count(path);
}

const std::vector<std::string>& LensMemberPaths::paths() const
{
    static const std::vector<std::string> none;
    return m_list ? m_list->paths : none;
}

bool LensMemberPaths::operator==(const LensMemberPaths& other) const
{
    return m_list == other.m_list || paths() == other.paths();
}

bool isRingCandidate(const SpaceLensNode& node, LensSizeBasis basis)
{
    return !node.has(SpaceLensNode::InspectionOnly) && sizeOn(node, basis) > 0;
}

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

bool isOrderedBefore(const LensRingNode& a, const LensRingNode& b, LensSizeBasis basis)
{
    const uint64_t sa = sizeOn(*a.node, basis), sb = sizeOn(*b.node, basis);
    if (sa != sb)
        return sa > sb;
    return a.path < b.path;
}

std::vector<LensRingNode> largestLensNodes(const std::vector<LensRingNode>& nodes, int k, LensSizeBasis basis)
{
    auto before = [basis](const LensRingNode& a, const LensRingNode& b) { return isOrderedBefore(a, b, basis); };
    if (k < 1)
        return {};
    if (size_t(k) >= nodes.size()) {
        std::vector<LensRingNode> all = nodes;
        std::sort(all.begin(), all.end(), before);
        return all;
    }
    std::vector<LensRingNode> result;
    result.reserve(size_t(k) + 1);
    for (const auto& n : nodes) {
        if (result.size() == size_t(k) && !before(n, result.back()))
            continue;
        auto at = std::partition_point(result.begin(), result.end(), [&](const LensRingNode& r) { return before(r, n); });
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
    double total = 0;
    for (PathId id : *list) {
        const SpaceLensNode* n = tree.node(id);
        if (!n || !isRingCandidate(*n, basis))
            continue;
        candidates.push_back({ tree.childPath(folderId, folderPath, id), n });
        total += double(sizeOn(*n, basis));
    }
    if (candidates.empty() || total <= 0)
        return {};
    const int cap = std::min(budget, RingCap);
    const int k = int(candidates.size()) <= cap ? int(candidates.size()) : cap - 1;
    std::vector<LensRingNode> shown = largestLensNodes(candidates, k, basis);
    const double span = end - start;
    if (candidates.size() > 1) {
        auto cut = std::find_if(shown.begin(), shown.end(),
            [&](const LensRingNode& n) { return span * double(sizeOn(*n.node, basis)) / total < minimumAngle; });
        shown.erase(cut, shown.end());
    }
    std::vector<LensSunburstSegment> out;
    double cursor = start;
    std::set<std::string> shownPaths;
    for (const auto& n : shown) {
        LensSunburstSegment s;
        s.id = n.path;
        s.parent = folder;
        s.path = n.path;
        s.branch = branch.value_or(n.path);
        s.bytes = sizeOn(*n.node, basis);
        s.depth = depth;
        s.start = cursor;
        s.end = cursor + span * double(s.bytes) / total;
        s.terminal = !n.node->isDirectory() || n.node->has(SpaceLensNode::Package)
            || n.node->has(SpaceLensNode::InspectionOnly) || depth >= maximumDepth;
        s.kind = LensSunburstSegment::Kind::item;
        cursor = s.end;
        shownPaths.insert(n.path);
        out.push_back(std::move(s));
    }
    if (shown.size() < candidates.size()) {
        LensSunburstSegment g;
        g.id = "sunburst-small:" + folder;
        g.parent = folder;
        g.branch = branch.value_or(folder);
        g.members.reserve(candidates.size() - shown.size());
        for (auto& c : candidates) {
            if (shownPaths.count(c.path))
                continue;
            g.bytes += sizeOn(*c.node, basis);
            g.members.push_back(std::move(c.path));
        }
        g.depth = depth;
        g.start = cursor;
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
        allowance = limit + 1;
    }
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].terminal || !list[i].path)
            continue;
        const LensSunburstSegment s = list[i];
        auto ring = sunburstRing(*s.path, s.depth + 1, s.branch, allowance - int(list.size()), snapshot, basis,
            maximumDepth, s.start, s.end, minimumAngle);
        if (ring.empty())
            list[i].terminal = true;
        else
            list.insert(list.end(), std::make_move_iterator(ring.begin()), std::make_move_iterator(ring.end()));
    }
    return list;
}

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
        const long long i = (long long)*current + (long long)step;
        return std::size_t(std::clamp<long long>(i, 0, (long long)count - 1));
    }
    return step >= 1 ? std::size_t(0) : count - 1;
}

} // namespace tarnel
