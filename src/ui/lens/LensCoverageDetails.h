#pragma once

#include "storage/LensDiskFacts.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <set>
#include <string>

namespace tarnel {

class StorageModel;
struct SpaceLensSnapshot;

// The kind of a local snapshot, by its name.
QString lensSnapshotKind(const std::string& name);

// The three confirmations that guard the administrator's snapshot and purgeable-space actions.
enum class LensAdminAction { freePurgeable, deleteSnapshot, deleteAllSnapshots };
struct LensAdminConfirmation {
    QString message;
    QString informative;
    QString confirm;
};
LensAdminConfirmation lensAdminConfirmation(LensAdminAction action);
// A modal warning with the confirming button first; true when confirmed.
bool confirmLensAdmin(QWidget* parent, LensAdminAction action);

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

    // The administrator's actions; the model on Linux has none to run.
    std::function<void()> freePurgeableSpace;
    std::function<void(const std::string& name)> deleteSnapshot;
    std::function<void()> deleteAllSnapshots;

private:
    QWidget* group(const QString& title, const std::vector<std::string>& paths, const QString& explanation,
        std::set<QString>& expanded);
    QWidget* purgeableRow(const SpaceLensSnapshot& shown, const StorageModel& model);
    QWidget* snapshotVolumeRow(const LensSnapshotVolume& volume, const StorageModel& model, std::set<QString>& expanded);
};

} // namespace tarnel
