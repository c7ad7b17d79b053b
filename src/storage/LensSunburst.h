#pragma once

#include "storage/SpaceLensSnapshot.h"

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The sunburst layout of a snapshot: rings of segments around a centre folder,
// each angle proportional to its size, small children gathered into one group,
// the whole bounded by a segment budget. Pure functions of their inputs.
namespace tarnel {

// The paths a group of smaller items holds: children of one folder, kept as the folder's
// path and each child's name (most names fit in a string without an allocation). A folder
// of 100,000 small files makes a group as large, and segments are copied on their way to the
// screen: copies share one list, and the lookup by path is made on the first question.
class LensMemberPaths {
public:
    LensMemberPaths() = default;
    LensMemberPaths(std::initializer_list<std::string> paths);

    void push_back(std::string_view path);
    // A child `name` of the folder at `folderPath` (as the tree spells it).
    void addChild(std::string_view folderPath, std::string_view name);
    void reserve(std::size_t count);
    std::size_t size() const { return m_list ? m_list->names.size() + m_list->others.size() : 0; }
    bool empty() const { return size() == 0; }
    // Whether `path` is one of them (0 or 1, as a set answers).
    std::size_t count(std::string_view path) const;
    bool operator==(const LensMemberPaths& other) const;

private:
    struct List {
        std::optional<std::string> prefix; // the folder's path and its separator
        std::vector<std::string> names;     // children of that folder
        std::vector<std::string> others;    // whole paths elsewhere
        std::mutex lookupMutex;
        std::unique_ptr<std::unordered_set<std::string_view>> lookup; // into `names`
    };
    List& own();
    std::shared_ptr<List> m_list;
};

struct LensSunburstSegment {
    enum class Kind { item, smallerItems, unaccounted };

    std::string id;
    std::string parent;
    std::optional<std::string> path;
    LensMemberPaths members;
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

// One child of a ring: its name (in the tree's pool), node and size on the basis.
struct LensRingNode {
    PathId id = 0;
    std::string_view name;
    const SpaceLensNode* node = nullptr;
    uint64_t size = 0;
};

// Larger size first, equal sizes by ascending name.
bool isOrderedBefore(const LensRingNode& a, const LensRingNode& b);
// The first k of nodes in that order, without sorting them all.
std::vector<LensRingNode> largestLensNodes(const std::vector<LensRingNode>& nodes, int k);

std::vector<LensSunburstSegment> sunburstRing(const std::string& folder, int depth,
    const std::optional<std::string>& branch, int budget, const SpaceLensSnapshot& snapshot, LensSizeBasis basis,
    int maximumDepth, double start, double end, double minimumAngle);

std::vector<LensSunburstSegment> sunburstSegments(const SpaceLensSnapshot& snapshot, const std::string& centre,
    int maximumDepth, int limit, LensSizeBasis basis, double minimumAngle);

// Whether a ring draws this child at all (on its own or in its folder's group of smaller items).
bool isRingCandidate(const SpaceLensNode& node, LensSizeBasis basis);

// The segment that draws `path` (its own, an ancestor's, or the group holding it), or none.
// Points into `segments`.
const LensSunburstSegment* segmentForPath(const std::string& path,
    const std::vector<LensSunburstSegment>& segments, const LensSegmentIndex& index);

std::string sunburstTitle(const LensSunburstSegment& segment, const SpaceLensSnapshot* snapshot);

std::vector<LensCapacityArc> capacityArcs(const SpaceLensSnapshot& snapshot, const std::string& centre);

// The row a step of the keyboard reaches among `count` rows from the current one, clamped to
// the ends; without a current row, the first (a step down) or the last.
std::optional<std::size_t> steppedIndex(std::size_t count, std::optional<std::size_t> current, int step);

} // namespace tarnel
