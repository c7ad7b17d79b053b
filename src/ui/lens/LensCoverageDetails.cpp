/*
 * Lays out, top to bottom, what a scan left unmeasured and why the disk's figures differ from its
 * files. The constructor reads the snapshot once and builds everything from it, so a new snapshot
 * needs a new block. Only the set of opened group titles carries over: the groups read it when
 * built and write to it when clicked. The sections depend on the kind of scan: a cloud account
 * ends after its quota note, a scan without disk figures ends after the coverage groups, and a
 * disk goes on to purgeable space, snapshots and unassigned bytes.
 */
#include "ui/lens/LensCoverageDetails.h"

#include "storage/LensDiskReader.h"
#include "storage/SpaceLensNode.h"
#include "storage/SpaceLensSnapshot.h"
#include "storage/StorageModel.h"
#include "storage/StorageModelTypes.h"
#include "ui/kit/DateTexts.h"
#include "ui/kit/KitLabel.h"
#include "ui/kit/Palette.h"
#include "ui/lens/LensDisclosure.h"
#include "ui/lens/LensPanelText.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QFrame>
#include <QPushButton>

namespace tarnel {

namespace {

struct LensCoverageKind {
    LensScanCoverage::Kind kind;
    const char* title;
    const char* symbol;
    const char* explanation;
};

// The table's order is the order on screen. Each title is also the key under which the group's
// open state is remembered, so titles must differ from one another, and a changed title starts out
// closed.
const LensCoverageKind LensCoverageKinds[] = {
    { LensScanCoverage::Kind::permission, "Permission gaps", "lock",
        "File permissions kept Tarnel out of these locations. Their unread contents have no measured size in this scan." },
    { LensScanCoverage::Kind::readFailure, "Other read failures", "exclamationmark.folder",
        "These locations or allocation details could not be read. This can include files that changed during scanning; "
        "it is separate from confirmed permission errors." },
    { LensScanCoverage::Kind::cloudOnly, "Cloud-only items", "icloud",
        "These items are not fully downloaded. Tarnel did not download or measure their contents; their cloud file "
        "lengths do not explain local disk usage." },
    { LensScanCoverage::Kind::cloudUnavailable, "Other cloud items omitted", "icloud",
        "These cloud items were not marked current. They may have a downloaded version awaiting sync, or their download "
        "status may be unknown. Their local contents were omitted from this scan." },
    { LensScanCoverage::Kind::excluded, "Excluded locations", "eye.slash",
        "Your exclusions omitted these locations. Their contents are outside the measured total." },
};

QFrame* lensCoverageDivider()
{
    auto line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Gives null both for a missing group and for one without paths, so callers need one test. The
// pointer leads into the snapshot and is good only as long as that is.
const std::vector<std::string>* lensCoveragePaths(const SpaceLensSnapshot& shown, LensScanCoverage::Kind kind)
{
    auto it = shown.coverage.groups.find(kind);
    return it == shown.coverage.groups.end() || it->second.paths.empty() ? nullptr : &it->second.paths;
}

// A group whose open state is kept under `key` while the block is rebuilt.
QWidget* lensRememberedDisclosure(const QString& title, const QString& key, QWidget* body, std::set<QString>& expanded)
{
    auto disclosure = new LensDisclosure(title, 11, body, expanded.count(key) > 0);
    // The set is captured by reference and must outlive the widget; the key is captured by value
    // because the caller's string may be gone by the time of a click.
    disclosure->toggled = [&expanded, key](bool open) {
        if (open)
            expanded.insert(key);
        else
            expanded.erase(key);
    };
    return disclosure;
}

} // namespace

// Compares before subtracting because the values are unsigned. Available 120 and free 100 give 20;
// available 90 and free 100 give 0 instead of wrapping round to a huge number. A scan without disk
// figures gives 0 too.
uint64_t lensPurgeableBytes(const SpaceLensSnapshot& shown)
{
    if (!shown.diskUsage || shown.diskUsage->available <= shown.diskUsage->free)
        return 0;
    return shown.diskUsage->available - shown.diskUsage->free;
}

LensCoverageDetails::LensCoverageDetails(const SpaceLensSnapshot& shown, const StorageModel& model,
    std::set<QString>& expanded, QWidget* parent)
    : QWidget(parent)
{
    auto layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(12);
    const auto secondary = Palette::secondaryText();
    // diskCheckedAt is optional and is dereferenced below, so it has to be tested here along with
    // the revision.
    if (shown.capacityRevision >= 1 && shown.diskCheckedAt) {
        const auto shortForm = [](double seconds) {
            // The model's times are seconds since the epoch with a fraction, and Qt wants whole
            // milliseconds: 1700000000.5 becomes 1700000000500.
            return shortDateTimeText(QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000)));
        };
        layout->addWidget(lensPanelText(QStringLiteral("Disk space checked %1. File coverage and snapshot evidence are "
                                                       "from the scan at %2. Scan again to update that evidence.")
                                            .arg(shortForm(*shown.diskCheckedAt), shortForm(shown.date)),
            11, secondary));
    }
    // An empty group is passed over, except the permission group: its absence gets a line of its
    // own, so that silence is not read as proof of full access.
    for (const auto& kind : LensCoverageKinds) {
        const auto* paths = lensCoveragePaths(shown, kind.kind);
        if (paths)
            layout->addWidget(group(QString::fromUtf8(kind.title), *paths, QString::fromUtf8(kind.explanation), expanded));
        else if (kind.kind == LensScanCoverage::Kind::permission)
            layout->addWidget(lensSymbolText("lock",
                QStringLiteral("No permission errors were reported. This does not guarantee every location was readable."),
                11, secondary));
    }
    if (!shown.includesHidden)
        layout->addWidget(lensSymbolText("eye.slash",
            QStringLiteral("Hidden items were omitted. Include hidden items and rescan for broader coverage."), 11,
            secondary));
    // A cloud scan ends here even if it has disk figures, since the sections below speak of a
    // local disk.
    if (shown.cloud) {
        layout->addWidget(lensCoverageDivider());
        layout->addWidget(lensSymbolText("cloud",
            QString::fromStdString(cloudServiceName(shown.cloud->service)) + QStringLiteral(" quota"), 11, std::nullopt,
            QFont::DemiBold));
        layout->addWidget(lensPanelText(QStringLiteral("Capacity is the account's storage quota. Not accounted for is "
                                                       "quota used by things this listing doesn't include: the service's "
                                                       "own trash, other services sharing the quota (for Google, Gmail "
                                                       "and Photos), and items shared into the account."),
            11, secondary));
        return;
    }
    // Everything below dereferences or describes the disk figures, so this test must stay ahead of
    // it.
    if (!shown.diskUsage)
        return;
    layout->addWidget(lensCoverageDivider());
    layout->addWidget(purgeableRow(shown, model));
    layout->addWidget(lensCoverageDivider());
    layout->addWidget(lensSymbolText("clock.arrow.circlepath", QStringLiteral("Local snapshots"), 11, std::nullopt,
        QFont::DemiBold));
    layout->addWidget(lensPanelText(
        QStringLiteral("Snapshot evidence is from the file scan; Refresh space does not check snapshots again."), 11,
        Palette::tertiaryText()));
    for (const auto& volume : shown.snapshotVolumes)
        layout->addWidget(snapshotVolumeRow(volume));
    // An empty list means nothing was recorded, which is told apart from a recorded volume whose
    // status says there are no snapshots.
    if (shown.snapshotVolumes.empty())
        layout->addWidget(
            lensPanelText(QStringLiteral("Snapshot information was not captured. Rescan to check this disk."), 11, secondary));
    layout->addWidget(lensCoverageDivider());
    layout->addWidget(lensSymbolText("externaldrive", QStringLiteral("Filesystem overhead & unresolved space"), 11,
        std::nullopt, QFont::DemiBold));
    layout->addWidget(lensPanelText(QStringLiteral("Filesystem metadata, reserved blocks and shared-volume accounting can "
                                                   "use space outside the file map. Linux does not expose a separate "
                                                   "overhead total here."),
        11, secondary));
    const SpaceLensNode* root = shown.node(shown.root);
    // If the root node cannot be found, the measured size counts as 0 rather than stopping the
    // block from being built.
    const LensDiskBreakdown breakdown { *shown.diskUsage, root ? root->allocatedBytes : 0 };
    layout->addWidget(lensPanelText(lensBytes(breakdown.unaccounted())
            + QStringLiteral(" remains unassigned. Permission gaps, exclusions, snapshots, and overhead are possible "
                             "contributors; these observations do not divide that amount into measured categories or "
                             "make it a cleanup target."),
        11, secondary));
}

// Builds the body first, then hands it to a disclosure that starts open if its title is in
// `expanded`. The count goes into the heading only, not into the key, so a group stays open when a
// rescan finds a different number of paths.
QWidget* LensCoverageDetails::group(const QString& title, const std::vector<std::string>& paths,
    const QString& explanation, std::set<QString>& expanded)
{
    auto body = new QWidget;
    auto layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 5, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(lensPanelText(explanation, 11, Palette::secondaryText()));
    // At most five paths are listed. With 7 paths the heading ends in ": 7", five rows follow, and
    // a last line says "Showing 5 example locations."; with exactly 5 that line is left out.
    const size_t shownCount = std::min<size_t>(paths.size(), 5);
    for (size_t i = 0; i < shownCount; ++i)
        layout->addWidget(lensSelectableText(QString::fromStdString(paths[i]), 11, Palette::secondaryText()));
    if (paths.size() > 5)
        layout->addWidget(lensPanelText(QStringLiteral("Showing %1 example locations.").arg(shownCount), 11,
            Palette::tertiaryText()));
    return lensRememberedDisclosure(title + QStringLiteral(": ") + QString::number(paths.size()), title, body, expanded);
}

// Besides the amount, this row carries the model's administrator texts as they are at the time of
// building. They are not updated later: a change in the model shows once the block is built again.
QWidget* LensCoverageDetails::purgeableRow(const SpaceLensSnapshot& shown, const StorageModel& model)
{
    auto row = new QWidget;
    auto layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    const uint64_t purgeable = lensPurgeableBytes(shown);
    layout->addWidget(lensSymbolText("arrow.3.trianglepath", QStringLiteral("Purgeable space \u00b7 ") + lensBytes(purgeable),
        11, std::nullopt, QFont::DemiBold));
    layout->addWidget(lensPanelText(purgeable == 0
            ? QStringLiteral("Linux keeps no purgeable space: what is available on this disk is free now.")
            : QStringLiteral("The system's estimate of space it can reclaim on demand. It already counts as available; "
                             "freeing it makes it free now."),
        11, Palette::secondaryText()));
    // The running text and the message are tested separately, so both, one or neither can appear.
    if (const auto running = model.lensAdminRunning())
        layout->addWidget(lensPanelText(QString::fromStdString(*running), 11, Palette::secondaryText()));
    if (model.lensAdminMessage())
        layout->addWidget(lensPanelText(QString::fromStdString(*model.lensAdminMessage()), 11, Palette::fair()));
    return row;
}

// No file system here keeps local snapshots of its own for the system to list: each volume
// says what was found out.
QWidget* LensCoverageDetails::snapshotVolumeRow(const LensSnapshotVolume& volume)
{
    return lensPanelText(QString::fromStdString(volume.title + ": " + volume.statusText()), 11, Palette::secondaryText());
}

} // namespace tarnel
