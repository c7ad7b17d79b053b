#include "storage/LensSunburst.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
    const auto* list = tree.children(tree.find(folder));
    if (!list || budget < 1)
        return {};
    std::vector<LensRingNode> candidates;
    double total = 0;
    for (PathId id : *list) {
        const SpaceLensNode* n = tree.node(id);
        if (!n || n->has(SpaceLensNode::InspectionOnly) || sizeOn(*n, basis) == 0)
            continue;
        candidates.push_back({ tree.path(id), n });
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
        for (const auto& c : candidates) {
            if (shownPaths.count(c.path))
                continue;
            g.members.push_back(c.path);
            g.memberSet.insert(c.path);
            g.bytes += sizeOn(*c.node, basis);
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

std::optional<LensSunburstSegment> segmentForPath(const std::string& path,
    const std::vector<LensSunburstSegment>& segments, const LensSegmentIndex& index)
{
    std::string current = path;
    while (true) {
        if (auto it = index.byPath.find(current); it != index.byPath.end() && it->second < segments.size())
            return segments[it->second];
        if (current == "/")
            return std::nullopt;
        const size_t slash = current.rfind('/');
        if (slash == std::string::npos)
            return std::nullopt;
        const std::string parent = slash == 0 ? std::string("/") : current.substr(0, slash);
        if (auto it = index.groupByParent.find(parent);
            it != index.groupByParent.end() && it->second < segments.size()
            && segments[it->second].memberSet.count(current))
            return segments[it->second];
        if (parent == current)
            return std::nullopt;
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

std::optional<std::string> steppedPath(const std::vector<std::string>& paths, const std::optional<std::string>& current,
    int step)
{
    if (paths.empty())
        return std::nullopt;
    if (current) {
        auto it = std::find(paths.begin(), paths.end(), *current);
        if (it != paths.end()) {
            const long long i = (it - paths.begin()) + (long long)step;
            return paths[size_t(std::clamp<long long>(i, 0, (long long)paths.size() - 1))];
        }
    }
    return step >= 1 ? paths.front() : paths.back();
}

} // namespace tarnel
