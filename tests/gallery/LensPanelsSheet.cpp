/*
 * Renders the space lens's side panels for four situations: a whole disk, a folder, a cloud
 * account and estimates that exceed the reported use. Each builder makes a holder, creates panels
 * over the holder's storage model, feeds them a sample snapshot and adds them as captioned cards.
 * fitWidth() comes last, because the height it sets depends on the cards already added.
 */
#include "GallerySheet.h"

#include "storage/StorageModel.h"
#include "ui/kit/Card.h"
#include "ui/lens/LensAccessGaps.h"
#include "ui/lens/LensCoverageDetails.h"
#include "ui/lens/LensMapLegend.h"
#include "ui/lens/LensSpacePanel.h"
#include "ui/lens/LensTestSnapshot.h"

#include <QBoxLayout>
#include <QLabel>

#include <memory>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// The space lens's panels beside one another, over a storage model the sheet owns.
class LensPanelsHolder : public QWidget {
public:
    LensPanelsHolder()
    {
        StorageModel::Options options;
        options.home = "/home/ada";
        // Made in the constructor so that a builder can pass *storage to its panels right after
        // creating the holder. The empty services leave the model without any supplied by the
        // gallery.
        storage = std::make_unique<StorageModel>(options, StorageModel::Services {});
        auto layout = new QVBoxLayout(this);
        layout->setContentsMargins(20, 20, 20, 20);
        layout->setSpacing(14);
        content = layout;
    }
    void add(const QString& title, QWidget* widget)
    {
        content->addWidget(caption(title));
        content->addWidget(new Card(14, std::nullopt, widget));
    }
    // As tall as the wrapped texts need at this width, as in the screen's scrolling page.
    void fitWidth(int width)
    {
        // The holder has not been shown yet, so its style and fonts are applied now; otherwise the
        // height could be measured with the wrong ones.
        ensurePolished();
        // Wrapped text gets taller as the width shrinks, so the height is asked for at exactly
        // this width. The result includes the layout's margins.
        setFixedSize(width, layout()->totalHeightForWidth(width));
    }
    std::unique_ptr<StorageModel> storage;
    QVBoxLayout* content = nullptr;
};

// A disk of 512 GB scanned at its root: unreadable folders, a shared pool, files
// moved to Trash, a space check after the scan and no local snapshots.
SpaceLensSnapshot lensPanelsDisk()
{
    auto s = test::lensTestHome("/home/ada");
    // Dereferenced without a test, so lensTestHome() has to supply disk usage for this path.
    s.diskUsage->volumeUsed = 300'000'000'000;
    s.diskUsage->sharedPool = true;
    // Seven different paths, numbered 4000 to 4006, make a list of permission gaps and not one
    // repeated entry.
    for (int i = 0; i < 7; ++i)
        s.coverage.record(LensScanCoverage::Kind::permission,
            "/home/ada/.local/share/containers/storage/overlay/" + std::to_string(4000 + i) + "/diff/private");
    s.coverage.record(LensScanCoverage::Kind::readFailure, "/home/ada/.cache/mozilla/lock");
    s.coverage.record(LensScanCoverage::Kind::excluded, "/home/ada/Projects/website/node_modules");
    s.accountingStale = true;
    s.trashedBytes = 2'300'000'000;
    s.capacityRevision = 1;
    // Must be later than s.date for the check to count as made after the scan.
    s.diskCheckedAt = s.date + 5400;
    s.reportedUseChanged = true;
    s.allocationFallbackCount = 12;
    s.snapshotVolumes = { { "/", "Computer", LensSnapshotVolume::NotAPFS {} } };
    return s;
}

GallerySheetRegistration diskPanels({ "lens-panels-disk", [](Appearance) {
    auto holder = new LensPanelsHolder;
    const SpaceLensSnapshot shown = lensPanelsDisk();
    auto gaps = new LensAccessGaps(*holder->storage);
    gaps->show(shown);
    holder->add(QStringLiteral("Access gaps"), gaps);
    auto panel = new LensSpacePanel(*holder->storage);
    // Opens the section so that its explanations are part of the picture.
    panel->setAccountingExpanded(true);
    panel->show(shown);
    holder->add(QStringLiteral("Space accounting, \u201cWhy space differs\u201d open"), panel);
    auto legend = new LensMapLegend;
    legend->show(shown, LensSizeBasis::allocated);
    holder->add(QStringLiteral("Map legend (shared pool, unaccounted space)"), legend);
    holder->fitWidth(820);
    return holder;
} });

GallerySheetRegistration otherPanels({ "lens-panels-folder-cloud", [](Appearance) {
    auto holder = new LensPanelsHolder;
    auto folder = test::lensTestHome("/home/ada/Projects");
    // A folder scan has no disk totals, so the panel has to manage without them.
    folder.diskUsage.reset();
    folder.includesHidden = true;
    auto folderPanel = new LensSpacePanel(*holder->storage);
    folderPanel->setAccountingExpanded(true);
    folderPanel->show(folder);
    holder->add(QStringLiteral("A folder scan, coverage open"), folderPanel);
    auto cloud = test::lensTestHome("/cloud/dropbox");
    cloud.cloud = CloudSource { "dropbox", "dbid:1", "ada.lovelace@example.com" };
    // The quota takes the place of a disk's size: 1.2 TB of 2 TB, which is 60 %.
    cloud.diskUsage = LensDiskUsage { 2'000'000'000'000, 1'200'000'000'000, 1'200'000'000'000, std::nullopt, false };
    for (int i = 0; i < 3; ++i)
        cloud.coverage.record(LensScanCoverage::Kind::cloudOnly, "/cloud/dropbox/Shared/Item " + std::to_string(i));
    auto cloudPanel = new LensSpacePanel(*holder->storage);
    cloudPanel->show(cloud);
    holder->add(QStringLiteral("A cloud account (quota)"), cloudPanel);
    auto over = test::lensTestHome("/");
    over.diskUsage = LensDiskUsage { 200'000'000'000, 150'000'000'000, 150'000'000'000, std::nullopt, false };
    auto legend = new LensMapLegend;
    legend->show(over, LensSizeBasis::allocated);
    holder->add(QStringLiteral("Legend: estimates above reported use"), legend);
    auto logical = new LensMapLegend;
    // The same snapshot as the legend before it, so the two differ by the size basis alone.
    logical->show(over, LensSizeBasis::logical);
    holder->add(QStringLiteral("Legend: file sizes"), logical);
    holder->add(QStringLiteral("Allocation caption"), new LensAllocationCaption);
    // Narrower than the 820 of the disk sheet, so the texts wrap sooner.
    holder->fitWidth(620);
    return holder;
} });

} // namespace
