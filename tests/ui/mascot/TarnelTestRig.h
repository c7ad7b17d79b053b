#pragma once

#include "ui/mascot/TarnelRigClips.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarnel::test {

// A rig of blank 8-pixel frames with the given clips and frame counts, written into `dir`.
std::unique_ptr<TarnelRigClips> makeTestRig(const QTemporaryDir& dir, const std::vector<std::pair<std::string, int>>& clips,
    double walkCycle = 40, double climbCycle = 30);

// Every clip the mascot asks for, with a few frames each.
std::vector<std::pair<std::string, int>> fullTestClips();

} // namespace tarnel::test
