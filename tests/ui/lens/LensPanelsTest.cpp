/*
 * Tests the panels around the Lens map by the texts and buttons a user would see. Most tests build
 * a snapshot with known figures, hand it to a panel, and search the panel's visible children with
 * lensShows and lensButton. Sizes are chosen so that each note follows from simple sums of used,
 * free and available space. One test mounts a real ext4 image to compare the readers with the
 * panels, and the last one checks that rows pass on exact path bytes.
 */
#include "model/Format.h"
#include "platform/desktop/ReduceMotion.h"
#include "readers/DiskReader.h"
#include "storage/LensDiskReader.h"
#include "support/TempDir.h"
#include "storage/StorageModel.h"
#include "ui/lens/LensAccessGaps.h"
#include "ui/lens/LensCoverageDetails.h"
#include "ui/lens/LensFitRow.h"
#include "ui/lens/LensListing.h"
#include "ui/lens/LensLocationList.h"
#include "ui/lens/LensLocations.h"
#include "ui/lens/LensMapLegend.h"
#include "ui/lens/LensSpacePanel.h"
#include "ui/lens/LensTestSnapshot.h"
#include "ui/lens/SpaceLensView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QProcess>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace tarnel;

namespace {

// Every text a user can see in the widget: labels and buttons shown on screen.
QStringList lensShownTexts(QWidget* root)
{
    // isVisibleTo looks only at widgets below root, so a panel that was never shown can be
    // searched as well.
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root))
            continue;
        if (auto label = qobject_cast<QLabel*>(w))
            out << label->text();
        else if (auto button = qobject_cast<QAbstractButton*>(w))
            out << button->text();
    }
    return out;
}

// Finds text inside a longer line, so a test can look for just the figure it cares about.
bool lensShows(QWidget* root, const QString& text)
{
    for (const auto& t : lensShownTexts(root))
        if (t.contains(text))
            return true;
    return false;
}

// Unlike lensShows this needs the whole text, with && where the button shows a single &. Returns
// null when no visible button matches.
QAbstractButton* lensButton(QWidget* root, const QString& text)
{
    for (auto* b : root->findChildren<QAbstractButton*>())
        if (b->text() == text && b->isVisibleTo(root))
            return b;
    return nullptr;
}

// Owns a storage model without any services. The panels are built on a reference to it, so it is
// declared before them and destroyed after them.
struct LensModel {
    std::unique_ptr<StorageModel> storage;
    LensModel()
    {
        StorageModel::Options options;
        options.home = "/home/ada";
        storage = std::make_unique<StorageModel>(options, StorageModel::Services {});
    }
};

// A disk of 100 GB with 40 GB free; the scan measured `measured` bytes in one file.
SpaceLensSnapshot lensDisk(uint64_t measured, uint64_t available = 40'000'000'000)
{
    auto s = test::lensTestSnapshot("/home/ada", { { "big.bin", measured } });
    // 100 GB in total less 40 GB free makes 60 GB used, the figure the measured size is held
    // against. By default the available space equals the free space, which leaves nothing
    // reclaimable or reserved.
    s.diskUsage = LensDiskUsage { 100'000'000'000, 40'000'000'000, available, std::nullopt, false };
    return s;
}

} // namespace

TEST(LensMapLegend, ChipsCaptionsAndNotes)
{
    struct Case {
        const char* name;
        uint64_t measured;
        uint64_t available;
        std::optional<uint64_t> volumeUsed;
        LensSizeBasis basis;
        bool otherChip, unaccountedButton, reclaimable;
        const char* caption;
    };
    const char* used = "Main rings: used space on this disk.";
    // The disk has 60 GB in use in every row. Measured 60 leaves nothing over, 20 leaves 40 GB
    // unaccounted for, and 70 exceeds the use. File lengths are not set against the use, so 20
    // leaves no gap there. In the shared pool the volume itself uses 20 GB, all of it measured,
    // and the other 40 GB belong to other volumes.
    const Case cases[] = {
        { "measured equals reported use", 60'000'000'000, 40'000'000'000, std::nullopt, LensSizeBasis::allocated, false,
            false, false, used },
        { "space not accounted for", 20'000'000'000, 40'000'000'000, std::nullopt, LensSizeBasis::allocated, false, true,
            false, used },
        { "estimates above reported use", 70'000'000'000, 40'000'000'000, std::nullopt, LensSizeBasis::allocated, false,
            false, false, "Main rings: allocated estimates exceed reported use." },
        { "file lengths", 20'000'000'000, 40'000'000'000, std::nullopt, LensSizeBasis::logical, false, false, false,
            "Main rings: file lengths." },
        { "available above free", 60'000'000'000, 45'000'000'000, std::nullopt, LensSizeBasis::allocated, false, false,
            true, used },
        { "shared pool", 20'000'000'000, 40'000'000'000, 20'000'000'000, LensSizeBasis::allocated, true, false, false,
            used },
    };
    for (const auto& c : cases) {
        auto shown = lensDisk(c.measured, c.available);
        shown.diskUsage->volumeUsed = c.volumeUsed;
        // Both fields change together, so a row needs to state only the volume's own use.
        shown.diskUsage->sharedPool = c.volumeUsed.has_value();
        // A new legend for each row, so nothing can be left over from the row before.
        LensMapLegend legend;
        legend.show(shown, c.basis);
        EXPECT_EQ(lensShows(&legend, QStringLiteral("Other volumes \u00b7 40.00 GB")), c.otherChip) << c.name;
        EXPECT_EQ(legend.unaccountedButton()->isVisibleTo(&legend), c.unaccountedButton) << c.name;
        EXPECT_EQ(lensShows(&legend, QStringLiteral("Available includes reclaimable")), c.reclaimable) << c.name;
        EXPECT_TRUE(lensShows(&legend, QString::fromUtf8(c.caption))) << c.name;
        // Free space stays at 40 GB even in the row where 45 GB are available.
        EXPECT_TRUE(lensShows(&legend, QStringLiteral("Free \u00b7 40.00 GB"))) << c.name;
    }
    auto shown = lensDisk(20'000'000'000);
    LensMapLegend legend;
    legend.show(shown, LensSizeBasis::allocated);
    // 60 GB used less 20 GB measured.
    EXPECT_EQ(legend.unaccountedButton()->text(), QStringLiteral("Not accounted for \u00b7 40.00 GB"));
    int pressed = 0;
    legend.explainUnaccounted = [&] { ++pressed; };
    legend.unaccountedButton()->click();
    EXPECT_EQ(pressed, 1);
    EXPECT_FALSE(lensShows(&legend, QStringLiteral("needs refreshing")));
    // Only this flag changes before the same legend is shown again, so the note must come from it.
    shown.diskUsageNeedsRefresh = true;
    legend.show(shown, LensSizeBasis::allocated);
    EXPECT_TRUE(lensShows(&legend, QStringLiteral("Disk space needs refreshing after moving files to Trash.")));
}

TEST(LensMapLegend, AllocationCaptionOnlyForDataWithoutAllocation)
{
    auto shown = test::lensTestSnapshot("/r", { { "sparse/", 0 }, { "sparse/a", 0 } });
    EXPECT_FALSE(LensMapLegend::allocationCaptionShown(shown, "/r", LensSizeBasis::allocated, true)) << "no data";
    // Bytes on the folder itself are enough to bring up the caption. The two calls after the next
    // one each change a single argument, the basis or the last flag, and either change hides it
    // again.
    shown.node("/r")->bytes = 4096;
    EXPECT_TRUE(LensMapLegend::allocationCaptionShown(shown, "/r", LensSizeBasis::allocated, true));
    EXPECT_FALSE(LensMapLegend::allocationCaptionShown(shown, "/r", LensSizeBasis::logical, true));
    EXPECT_FALSE(LensMapLegend::allocationCaptionShown(shown, "/r", LensSizeBasis::allocated, false));
}

TEST(LensSpacePanel, DiskFiguresNotesAndHints)
{
    LensModel m;
    LensSpacePanel panel(*m.storage);
    // Measured 70 GB against 60 GB in use gives the excess of 10 GB, and 45 GB available over 40
    // GB free gives the 5 GB that may be reclaimed.
    auto shown = lensDisk(70'000'000'000, 45'000'000'000);
    shown.coverage.record(LensScanCoverage::Kind::permission, "/home/ada/private");
    // Operator [] creates the group without recording anything in it, so the panel meets a kind of
    // gap that has no entries.
    shown.coverage.groups[LensScanCoverage::Kind::cloudOnly];
    shown.accountingStale = true;
    shown.allocationFallbackCount = 3;
    panel.show(shown);
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("Disk space")));
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("Disk / pool used")));
    // Measured above the reported use: nothing unaccounted, the overcount explained.
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("exceed reported volume use by 10.00 GB")));
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("about 5.00 GB of potentially reclaimable space")));
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("1 permission gap")));
    EXPECT_FALSE(lensShows(&panel, QStringLiteral("cloud-only"))) << "an empty group says nothing";
    EXPECT_TRUE(lensButton(&panel, QStringLiteral("Include hidden items && rescan")));
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("Files moved to Trash. Trash still uses storage;")));
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("3 files use filesystem block counts")));
    EXPECT_TRUE(lensButton(&panel, QStringLiteral("Why space differs")));
    EXPECT_TRUE(lensButton(&panel, QStringLiteral("\u21bb Refresh space")));
    // The snapshot went only to the panel. The model was never given it with setLens, so it has no
    // finished scan to refresh.
    EXPECT_FALSE(lensButton(&panel, QStringLiteral("\u21bb Refresh space"))->isEnabled()) << "no finished scan";
    EXPECT_TRUE(lensShows(&panel, LensSpacePanel::checkedText(shown)));
    // Skips the first 16 characters, the wording in front, to compare only the dates.
    EXPECT_EQ(LensSpacePanel::checkedText(shown).mid(16), LensSpacePanel::scannedText(shown).mid(16))
        << "never checked: the scan's date";
    EXPECT_FALSE(lensShows(&panel, QStringLiteral("Disk space was checked after the file scan.")));

    shown.capacityRevision = 1;
    // A check later than the scan makes the two dates differ, which the last check of this test
    // relies on.
    shown.diskCheckedAt = shown.date + 3600;
    shown.reportedUseChanged = true;
    shown.trashedBytes = 2'000'000'000;
    shown.includesHidden = true;
    panel.show(shown);
    // Lets the event loop take a turn after the second show(), before the checks for texts that
    // must have come or gone.
    QCoreApplication::processEvents();
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("Disk space was checked after the file scan.")));
    EXPECT_TRUE(lensButton(&panel, QStringLiteral("Scan to update files")));
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("About 2.00 GB moved to Trash still counts")));
    // The scan now includes hidden items, so there is nothing left to offer.
    EXPECT_FALSE(lensButton(&panel, QStringLiteral("Include hidden items && rescan")));
    EXPECT_NE(LensSpacePanel::checkedText(shown).mid(16), LensSpacePanel::scannedText(shown).mid(16));
}

TEST(LensSpacePanel, TitlesForFolderAndCloudScans)
{
    LensModel m;
    auto folder = lensDisk(1000);
    // Without disk figures the snapshot counts as a plain folder, whatever its root.
    folder.diskUsage.reset();
    EXPECT_EQ(LensSpacePanel::title(folder), QStringLiteral("Folder sizes"));
    LensSpacePanel panel(*m.storage);
    panel.show(folder);
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("Allocated estimate")));
    EXPECT_TRUE(lensButton(&panel, QStringLiteral("Scan coverage")));
    EXPECT_FALSE(lensButton(&panel, QStringLiteral("\u21bb Refresh space")));
    auto cloud = lensDisk(1000);
    // The disk figures are still set here, so this also shows that the cloud source takes
    // precedence over them.
    cloud.cloud = CloudSource { "googleDrive", "g1", "ada@example.com" };
    EXPECT_EQ(LensSpacePanel::title(cloud), QStringLiteral("Cloud storage"));
    panel.show(cloud);
    QCoreApplication::processEvents();
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("Quota used")));
    EXPECT_FALSE(lensShows(&panel, QStringLiteral("Hard links")));
    // Refreshing applies to disk figures, which neither the folder scan nor the cloud scan shows.
    EXPECT_FALSE(lensButton(&panel, QStringLiteral("\u21bb Refresh space")));
}

TEST(LensCoverageDetails, GroupsExamplesAndTheDiskBlock)
{
    LensModel m;
    std::set<QString> expanded;
    auto shown = lensDisk(20'000'000'000);
    {
        LensCoverageDetails none(shown, *m.storage, expanded);
        EXPECT_TRUE(lensShows(&none, QStringLiteral("No permission errors were reported.")));
        // Available less free space is 40 - 40 GB here.
        EXPECT_TRUE(lensShows(&none, QStringLiteral("Purgeable space \u00b7 0 bytes")));
        EXPECT_FALSE(lensButton(&none, QStringLiteral("Free Purgeable Space\u2026"))) << "nothing to free on Linux";
        EXPECT_TRUE(lensShows(&none, QStringLiteral("Snapshot information was not captured.")));
        EXPECT_TRUE(lensShows(&none, QStringLiteral("40.00 GB remains unassigned.")));
        EXPECT_TRUE(lensShows(&none, QStringLiteral("Hidden items were omitted.")));
    }
    // Six failures, one more than the five examples a group lists: gone-0 to gone-4 appear, while
    // gone-5 is only counted.
    for (int i = 0; i < 6; ++i)
        shown.coverage.record(LensScanCoverage::Kind::readFailure, "/home/ada/gone-" + std::to_string(i));
    // Exactly five, so all are listed and this group needs no line about examples. That is why the
    // line is expected just once below.
    for (int i = 0; i < 5; ++i)
        shown.coverage.record(LensScanCoverage::Kind::excluded, "/home/ada/skip-" + std::to_string(i));
    shown.snapshotVolumes = { { "/", "Computer", LensSnapshotVolume::NotAPFS {} } };
    shown.includesHidden = true;
    // Groups are remembered by their title without the count, so "Other read failures" unfolds the
    // one whose button reads "Other read failures: 6".
    expanded = { QStringLiteral("Other read failures"), QStringLiteral("Excluded locations") };
    LensCoverageDetails details(shown, *m.storage, expanded);
    EXPECT_TRUE(lensButton(&details, QStringLiteral("Other read failures: 6")));
    EXPECT_TRUE(lensShows(&details, QStringLiteral("/home/ada/gone-4")));
    EXPECT_FALSE(lensShows(&details, QStringLiteral("/home/ada/gone-5")));
    EXPECT_EQ(lensShownTexts(&details).count(QStringLiteral("Showing 5 example locations.")), 1) << "only past five";
    EXPECT_TRUE(lensShows(&details, QStringLiteral("/home/ada/skip-4")));
    EXPECT_TRUE(lensShows(&details, QStringLiteral("Computer: Snapshots do not apply to this filesystem")));
    EXPECT_FALSE(lensShows(&details, QStringLiteral("Hidden items were omitted.")));
    EXPECT_FALSE(lensShows(&details, QStringLiteral("not captured")));

    // A copy with the same gaps and disk figures, so the missing disk block can only be due to the
    // cloud source.
    auto cloud = shown;
    cloud.cloud = CloudSource { "googleDrive", "g1", "ada@example.com" };
    LensCoverageDetails quota(cloud, *m.storage, expanded);
    EXPECT_TRUE(lensShows(&quota, QStringLiteral("Google Drive quota")));
    EXPECT_FALSE(lensShows(&quota, QStringLiteral("Purgeable space"))) << "a cloud scan has no disk block";
}

TEST(LensCoverageDetails, PurgeableSpaceIsAvailableAboveFree)
{
    EXPECT_EQ(lensPurgeableBytes(lensDisk(1, 40'000'000'000)), 0u);
    // 41 GB available less 40 GB free.
    EXPECT_EQ(lensPurgeableBytes(lensDisk(1, 41'000'000'000)), 1'000'000'000u);
}

TEST(LensAccessGaps, RestrictedFoldersAndTitle)
{
    auto shown = test::lensTestSnapshot("/r", { { "a/", 0 }, { "a/b/", 0 }, { "c/", 0 }, { "f.txt", 10 } });
    // The nested folder /r/a/b is recorded before its parent, so picking the outermost folders
    // cannot depend on the order. A file and a path unknown to the scan are mixed in and must not
    // count.
    for (const char* p : { "/r/c", "/r/a/b", "/r/a", "/r/f.txt", "/r/not-in-scan" })
        shown.coverage.record(LensScanCoverage::Kind::permission, p);
    // The default locale holds for the whole process. It is fixed here because the separator in
    // "1,234" depends on it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(LensAccessGaps::titleText(1), QStringLiteral("Some locations need access \u00b7 1 gap"));
    EXPECT_EQ(LensAccessGaps::titleText(1234), QStringLiteral("Some locations need access \u00b7 1,234 gaps"));

    LensModel m;
    LensAccessGaps gaps(*m.storage);
    gaps.show(shown);
    EXPECT_FALSE(gaps.isHidden());
    EXPECT_TRUE(lensShows(&gaps, QStringLiteral("while scanning /r.")));
    EXPECT_FALSE(gaps.quickRescanButton()->isEnabled()) << "no finished scan holds these folders";

    // With the scan finished and the program's executable known, the quick rescan counts
    // the outermost restricted folders only: /r/a holds /r/a/b, and a file is no folder.
    StorageModel::Options options;
    options.home = "/home/ada";
    options.adminScanExecutable = "/usr/bin/tarnel";
    StorageModel finished(options, StorageModel::Services {});
    // Gives the model the scan, which the first model never had; the panel's button depends on it.
    finished.setLens(shown);
    LensAccessGaps withScan(finished);
    withScan.show(shown);
    EXPECT_TRUE(withScan.quickRescanButton()->isEnabled());
    // Of the five recorded paths only /r/c and /r/a remain, hence 2.
    EXPECT_EQ(withScan.quickRescanButton()->toolTip(),
        QStringLiteral("Rescans only the 2 restricted folders as root. An administrator password is required."));
    shown.coverage.groups.clear();
    // With no gap left, the panel that was visible before hides itself.
    gaps.show(shown);
    EXPECT_TRUE(gaps.isHidden());
}

TEST(LensFitRow, StacksWhenTheRowDoesNotFit)
{
    LensFitRow row(12, 8);
    auto a = new QPushButton(QStringLiteral("A fairly long first button"));
    auto b = new QPushButton(QStringLiteral("And a second one"));
    row.addWidget(a);
    row.addWidget(b);
    // The least width that holds both buttons and the gap of 12 between them. The test stays 20
    // pixels to either side of it, so a rounding difference does not decide the outcome.
    const int needed = a->sizeHint().width() + b->sizeHint().width() + 12;
    row.resize(needed + 20, 80);
    row.show();
    // The row is arranged as events are handled, so the geometry is read only after that.
    QCoreApplication::processEvents();
    EXPECT_TRUE(row.isRow());
    EXPECT_EQ(a->geometry().top(), b->geometry().top());
    row.resize(needed - 20, 120);
    QCoreApplication::processEvents();
    EXPECT_FALSE(row.isRow());
    // Stacked: the first button ends above the second, and both start at the same left edge.
    EXPECT_LT(a->geometry().bottom(), b->geometry().top());
    EXPECT_EQ(a->geometry().left(), b->geometry().left());
}

TEST(SpaceLensLocationBar, ActionsMoveUnderTheMenuWhenNarrow)
{
    LensModel m;
    // A connection by a name that was never opened is not connected, so the desktop's own setting
    // cannot reach the test. The object is declared before the view, which keeps using it through
    // the pointer in env.
    ReduceMotion motion { QDBusConnection(QStringLiteral("no-bus")) };
    // With motion reduced, the checks need not wait for animations to end.
    motion.setReduceMotion(true);
    SpaceLensView::Environment env;
    env.storage = m.storage.get();
    env.home = "/home/ada";
    env.downloads = "/home/ada/Downloads";
    env.reduceMotion = &motion;
    SpaceLensView view(env);
    // A long location: its menu and the actions fit side by side only in a wide window.
    m.storage->setLensRoot("/home/ada/Projects/customer-archive-2025-and-older");
    m.storage->setLens(test::lensTestHome("/home/ada"));
    m.storage->setLensShowingLocations(false);
    view.resize(1200, 900);
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.locationRow()->isRow());
    EXPECT_TRUE(view.legend()->isVisibleTo(&view));
    view.resize(700, 900);
    QCoreApplication::processEvents();
    // A second turn, for whatever the first one posted while it handled the resize.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.locationRow()->isRow());
    view.enterFolder("/home/ada/Projects");
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.legend()->isVisibleTo(&view)) << "the legend belongs to the scan's root";
}

// Used space has one definition, total less free blocks, on the list of disks and in the scan
// of one; the blocks ext4 keeps for root are neither used nor available, and the scan says so.
TEST(LensSpacePanel, UsedSpaceOfALoopMountedExt4AgreesWithTheDiskList)
{
    test::TempDir dir;
    const std::string image = (dir.path() / "disk.img").string();
    const std::string mountPoint = (dir.path() / "mnt").string();
    std::filesystem::create_directories(mountPoint);
    std::ofstream(image).close();
    // Grows the empty file to 64 MB without writing data, which is enough for a small file system.
    std::filesystem::resize_file(std::filesystem::path(image), 64 * 1024 * 1024);
    // -F lets mkfs work on a regular file, and -m 5 keeps 5% of the blocks for root, the gap
    // between free and available space that this test needs.
    if (QProcess::execute(QStringLiteral("mkfs.ext4"), { QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-m"),
            QStringLiteral("5"), QString::fromStdString(image) }) != 0)
        GTEST_SKIP() << "mkfs.ext4 could not make a file system here";
    // Mounting needs rights that an ordinary run lacks, so a failure skips the test and does not
    // count against the code.
    if (QProcess::execute(QStringLiteral("mount"),
            { QStringLiteral("-o"), QStringLiteral("loop"), QString::fromStdString(image), QString::fromStdString(mountPoint) })
        != 0)
        GTEST_SKIP() << "no loop device can be had here (mount -o loop failed; it needs root and a free loop device)";
    // Unmounts on every way out, a failed assertion included. It is declared after dir and so
    // destroyed first, which frees the folder before TempDir goes. -d releases the loop device as
    // well.
    struct Unmount {
        std::string path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), { QStringLiteral("-d"), QString::fromStdString(path) }); }
    } unmount { mountPoint };
    {
        // The inner block closes the file before sync() runs. ext4 may put off allocating blocks,
        // and the figures read below should already include them.
        std::ofstream out(mountPoint + "/data.bin", std::ios::binary);
        out << std::string(3 * 1024 * 1024, 'd');
    }
    ::sync();

    std::optional<VolumeInfo> listed;
    for (const auto& volume : DiskReader().readVolumes())
        if (volume.path == mountPoint)
            listed = volume;
    ASSERT_TRUE(listed) << "the disk list shows the mounted disk";
    const LensDiskUsage usage = LensDiskReader().checkDiskUnchanged(mountPoint).usage;
    // The premise of the test: if free equalled available, total less free could not be told from
    // total less available.
    ASSERT_GT(listed->free, listed->available) << "ext4 keeps 5% for root";
    EXPECT_EQ(uint64_t(listed->total), usage.total);
    EXPECT_EQ(uint64_t(listed->total - listed->free), usage.total - usage.free);

    // The list of disks and the panel of a scan of it print the same figure.
    LensModel m;
    LensLocationList list(*m.storage, { "/home/ada", "/home/ada/Downloads" });
    list.setVolumes(resolveVolumes({ *listed }));
    list.show();
    QCoreApplication::processEvents();
    // Used space includes what the file system takes for itself, so it is more than the 3 MB
    // written above.
    const QString used = QString::fromStdString(bytesText(double(usage.total - usage.free), true));
    EXPECT_TRUE(lensShows(&list, used + QStringLiteral(" used of "))) << lensShownTexts(&list).join(u'|').toStdString();
    // The snapshot measures only the file, so the used figure the panel prints has to come from
    // the disk usage set below.
    auto shown = test::lensTestSnapshot(mountPoint, { { "data.bin", 3 * 1024 * 1024 } });
    shown.diskUsage = usage;
    LensSpacePanel panel(*m.storage);
    panel.show(shown);
    EXPECT_TRUE(lensShows(&panel, used)) << lensShownTexts(&panel).join(u'|').toStdString();
    // Free less available space, the blocks kept for root.
    EXPECT_TRUE(lensShows(&panel, QStringLiteral("Reserved by the file system: ")
                                      + QString::fromStdString(bytesText(double(usage.free - usage.available), true))));
}

// A name that is not UTF-8 and its look-alike beside it (both show as "a\uFFFD"):
// clicking, opening or right-clicking a row hands on that row's own path, so
// "Select for Removal" never picks the other file.
TEST(LensListingPanel, RowsHandOnTheirOwnPathBytes)
{
    // The first name ends in a byte that is never valid UTF-8, the second in the proper encoding
    // of U+FFFD, and the third has a two-byte sequence cut short. Turned into text and back, the
    // first would become the second.
    const std::vector<std::string> paths = { "/home/ada/a\xff", "/home/ada/a\xef\xbf\xbd", "/home/ada/b\xc3\x28" };
    LensListingPanel panel;
    std::vector<LensListingRow> rows;
    for (const auto& path : paths) {
        LensListingRow row;
        row.path = path;
        row.name = path.substr(path.rfind('/') + 1);
        row.bytes = 1000;
        rows.push_back(row);
    }
    panel.model().setRows(rows);
    panel.resize(400, 500);
    panel.show();
    // Lays out the list, so that visualRect gives each row a real place.
    QApplication::processEvents();

    std::vector<std::string> clicked, opened, menus;
    panel.clicked = [&](const std::string& p) { clicked.push_back(p); };
    panel.doubleClicked = [&](const std::string& p) { opened.push_back(p); };
    panel.contextMenu = [&](const std::string& p, QPoint) { menus.push_back(p); };
    QListView* view = panel.view();
    for (int i = 0; i < int(paths.size()); ++i) {
        const QModelIndex index = panel.model().index(i);
        // Emits the view's own signals in place of mouse events, which leaves the panel to find
        // the path that belongs to the index.
        emit view->clicked(index);
        emit view->doubleClicked(index);
        // This signal carries only a position, so the panel has to find the row under it; the
        // centre of the row's rectangle leaves no doubt which one is meant.
        emit view->customContextMenuRequested(view->visualRect(index).center());
    }
    // Compares the strings byte by byte and in order, so handing on a look-alike's path would
    // fail.
    EXPECT_EQ(clicked, paths);
    EXPECT_EQ(opened, paths);
    EXPECT_EQ(menus, paths);
}
