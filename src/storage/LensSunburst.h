#pragma once

#include "storage/SpaceLensSnapshot.h"

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// The sunburst layout of a snapshot: rings of segments around a centre folder,
// each angle proportional to its size, small children gathered into one group,
// the whole bounded by a segment budget. Pure functions of their inputs.
namespace tarnel {

struct LensSunburstSegment {
    enum class Kind { item, smallerItems, unaccounted };

    std::string id;
    std::string parent;
    std::optional<std::string> path;
    std::vector<std::string> members;
    std::set<std::string> memberSet;
    std::string branch;
    uint64_t bytes = 0;
    int depth = 0;
    double start = 0;
    double end = 0;
    bool terminal = false;
    Kind kind = Kind::item;
    bool operator==(const LensSunburstSegment&) const = default;
};

struct LensCapacityArc {
    enum class Kind { used, otherVolumes, free };
    Kind kind = Kind::used;
    uint64_t bytes = 0;
    double start = 0;
    double end = 0;
    bool operator==(const LensCapacityArc&) const = default;
};

struct LensSegmentIndex {
    std::unordered_map<std::string, size_t> byPath;
    std::unordered_map<std::string, size_t> groupByParent;

    LensSegmentIndex() = default;
    explicit LensSegmentIndex(const std::vector<LensSunburstSegment>& segments);
};

// One child of a ring: its path and node.
struct LensRingNode {
    std::string path;
    const SpaceLensNode* node = nullptr;
};

// Larger size first, equal sizes by ascending path.
bool isOrderedBefore(const LensRingNode& a, const LensRingNode& b, LensSizeBasis basis);
// The first k of nodes in that order, without sorting them all.
std::vector<LensRingNode> largestLensNodes(const std::vector<LensRingNode>& nodes, int k, LensSizeBasis basis);

std::vector<LensSunburstSegment> sunburstRing(const std::string& folder, int depth,
    const std::optional<std::string>& branch, int budget, const SpaceLensSnapshot& snapshot, LensSizeBasis basis,
    int maximumDepth, double start, double end, double minimumAngle);

std::vector<LensSunburstSegment> sunburstSegments(const SpaceLensSnapshot& snapshot, const std::string& centre,
    int maximumDepth, int limit, LensSizeBasis basis, double minimumAngle);

std::optional<LensSunburstSegment> segmentForPath(const std::string& path,
    const std::vector<LensSunburstSegment>& segments, const LensSegmentIndex& index);

std::string sunburstTitle(const LensSunburstSegment& segment, const SpaceLensSnapshot* snapshot);

std::vector<LensCapacityArc> capacityArcs(const SpaceLensSnapshot& snapshot, const std::string& centre);

std::optional<std::string> steppedPath(const std::vector<std::string>& paths, const std::optional<std::string>& current,
    int step);

} // namespace tarnel
