#pragma once

#include "storage/LensTree.h"

#include <vector>

namespace tarnel {

// The nodes at and below base in ascending text order, as sortedNodePaths gives them,
// found through the folders' child lists alone. For a tree whose every node below base
// stands in its folder's child list, as a walk's does: it spares the table of every
// path's children that sortedNodePaths builds from the parents.
std::vector<PathId> sortedNodePathsFromChildLists(const LensTree& tree, PathId base);

} // namespace tarnel
