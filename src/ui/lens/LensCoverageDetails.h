#pragma once

#include "storage/LensDiskFacts.h"

#include <QString>
#include <QWidget>

#include <set>
#include <string>

namespace tarnel {

class StorageModel;
struct SpaceLensSnapshot;

// Purgeable space on the disk under the scan: available above free, which Linux never reports.
uint64_t lensPurgeableBytes(const SpaceLensSnapshot& shown);

// What the shown scan left unmeasured and why its measured files and the disk's figures
// differ: the coverage groups, hidden items, a cloud account's quota, and for a disk the
// purgeable space, its local snapshots and the part of its use no file explains.
class LensCoverageDetails : public QWidget {
    Q_OBJECT
public:
    // `expanded` holds the titles of the groups the user opened; it outlives this block.
    LensCoverageDetails(const SpaceLensSnapshot& shown, const StorageModel& model, std::set<QString>& expanded,
        QWidget* parent = nullptr);

private:
    QWidget* group(const QString& title, const std::vector<std::string>& paths, const QString& explanation,
        std::set<QString>& expanded);
    QWidget* purgeableRow(const SpaceLensSnapshot& shown, const StorageModel& model);
    QWidget* snapshotVolumeRow(const LensSnapshotVolume& volume);
};

} // namespace tarnel
