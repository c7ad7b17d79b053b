#include "GallerySheet.h"

#include "platform/desktop/ReduceMotion.h"
#include "storage/StorageModel.h"
#include "storage/SyncServiceTable.h"
#include "ui/lens/LensTestSnapshot.h"
#include "ui/lens/SpaceLensView.h"
#include "ui/lens/SunburstView.h"

#include <QBoxLayout>

#include <memory>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// Owns the storage model the screen reads, for as long as the sheet lives.
class LensSheetHolder : public QWidget {
public:
    explicit LensSheetHolder(bool showScan, int width)
    {
        StorageModel::Options options;
        options.home = "/home/ada";
        storage = std::make_unique<StorageModel>(options, StorageModel::Services {});
        SpaceLensView::Environment env;
        env.storage = storage.get();
        env.home = "/home/ada";
        env.downloads = "/home/ada/Downloads";
        motion.setReduceMotion(true);
        env.reduceMotion = &motion;
        view = new SpaceLensView(env, this);
        auto layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        VolumeInfo root { "/", "/", 512'000'000'000, 180'000'000'000, true };
        VolumeInfo external { "Backup & Photos — WD Elements 4 TB external drive", "/media/ada/backup",
            4'000'000'000'000, 3'900'000'000'000, false };
        VolumeInfo odd { "", "/mnt/scratch", 0, 0, false };
        view->setVolumesForTesting({ { root, "/" }, { external, "/media/ada/backup" }, { odd, "/mnt/scratch" } });
        if (showScan) {
            storage->setLensRoot("/home/ada");
            storage->setLens(test::lensTestHome("/home/ada"));
            storage->setLensShowingLocations(false);
        }
        setFixedSize(width, 1150);
    }
    std::unique_ptr<StorageModel> storage;
    ReduceMotion motion { QDBusConnection(QStringLiteral("no-bus")) };
    SpaceLensView* view = nullptr;
};

GallerySheetRegistration locations({ "lens-locations", [](Appearance) {
    return new LensSheetHolder(false, 900);
} });

GallerySheetRegistration mapRoot({ "lens-map-root", [](Appearance) {
    return new LensSheetHolder(true, 1180);
} });

GallerySheetRegistration mapBelow({ "lens-map-below",
    [](Appearance) {
        auto holder = new LensSheetHolder(true, 1180);
        holder->view->enterFolder("/home/ada/Projects");
        return holder;
    },
    [](QWidget* sheet) {
        auto holder = static_cast<LensSheetHolder*>(sheet);
        holder->view->setHovered(std::string("/home/ada/Projects/tarnel/build"));
        holder->storage->selectLensPath({ "/home/ada/Projects/website/node_modules" });
    } });

GallerySheetRegistration narrow({ "lens-map-narrow",
    [](Appearance) {
        auto holder = new LensSheetHolder(true, 700);
        holder->setFixedSize(700, 1500);
        return holder;
    },
    [](QWidget* sheet) {
        auto holder = static_cast<LensSheetHolder*>(sheet);
        holder->view->inspectItem("/home/ada/Videos/Holiday 2025 — the very long edited director's cut.mkv");
    } });

} // namespace

namespace {

// A window too narrow for the location bar's row: the actions sit under the menu.
GallerySheetRegistration narrowBar({ "lens-map-narrow-bar", [](Appearance) {
    auto holder = new LensSheetHolder(true, 560);
    holder->setFixedSize(560, 1400);
    return holder;
} });

} // namespace

namespace {

// Names as hostile folders carry them: a right-to-left override, a line break,
// an ampersand and markup. Each shows as written, with a visible mark for controls.
GallerySheetRegistration hostileNames({ "lens-map-hostile-names",
    [](Appearance) {
        auto holder = new LensSheetHolder(false, 1180);
        const std::string root = "/home/ada";
        const std::string reversed = "invoice\u202Etxt.exe";
        holder->storage->setLensRoot(root);
        holder->storage->setLens(test::lensTestSnapshot(root,
            { { reversed + "/", 0 }, { reversed + "/payload.bin", 9'000'000'000 },
                { "notes\nsecret.txt", 4'000'000'000 }, { "Tom & Jerry/", 0 },
                { "Tom & Jerry/<b>bold.mkv", 6'000'000'000 }, { "Music/", 0 },
                { "Music/Albums.flac", 5'600'000'000 } },
            false));
        holder->storage->setLensShowingLocations(false);
        return holder;
    },
    [](QWidget* sheet) {
        auto holder = static_cast<LensSheetHolder*>(sheet);
        holder->view->inspectItem("/home/ada/notes\nsecret.txt");
    } });

} // namespace

namespace {

// A home whose scan the user has worked on: a folder refused, a Dropbox folder, items
// deleted and folders changed since, five items collected for removal.
SpaceLensSnapshot lensWorkedHome()
{
    auto home = test::lensTestSnapshot("/home/ada",
        { { "Videos/", 0 }, { "Videos/Holiday 2025.mkv", 48'000'000'000 }, { "Videos/Talks/", 0 },
            { "Videos/Talks/keynote.mp4", 9'500'000'000 }, { "Music/", 0 }, { "Music/Albums.flac", 5'600'000'000 },
            { ".cache/", 0 }, { ".cache/pip/", 0 }, { ".cache/pip/wheels.bin", 7'400'000'000 }, { "Projects/", 0 },
            { "Projects/tarnel/", 0 }, { "Projects/tarnel/build/", 0 },
            { "Projects/tarnel/build/ccache.bin", 8'200'000'000 }, { "Downloads/", 0 },
            { "Downloads/debian-12.iso", 4'000'000'000 }, { "Downloads/notes.txt", 12'000 },
            { "old-backup.tar", 6'300'000'000 }, { "Private/", 0 }, { "report.pdf", 80'000'000 } });
    home.includesHidden = true;
    home.coverage.record(LensScanCoverage::Kind::permission, "/home/ada/Private");
    for (const char* path : { "/home/ada/Music", "/home/ada/Music/Albums.flac" })
        if (SpaceLensNode* node = home.tree.node(path))
            node->syncIndex = internSyncService("Dropbox");
    return home;
}

LensSheetHolder* workedHome(int width, int height)
{
    auto holder = new LensSheetHolder(false, width);
    holder->setFixedSize(width, height);
    holder->storage->setLensRoot("/home/ada");
    holder->storage->setLens(lensWorkedHome());
    holder->storage->setLensShowingLocations(false);
    return holder;
}

void markChanges(StorageModel& storage)
{
    StorageStamp fresh;
    fresh.mode = S_IFREG | 0644;
    fresh.inode = 4242;
    storage.applyLensChanges({ { "/home/ada/old-backup.tar", std::nullopt },
        { "/home/ada/Documents/new-draft.odt", fresh }, { "/home/ada/.cache/pip/new-wheel.bin", fresh } });
}

// The map with the banner of what changed since the scan and the Rescan Folder button.
GallerySheetRegistration banner({ "lens-map-banner", [](Appearance) {
    auto holder = workedHome(1180, 1150);
    markChanges(*holder->storage);
    return holder;
} });

// The listing of the home with a row in every state: deleted since the scan, restricted,
// in a cloud folder, selected, and folders with their chevron.
GallerySheetRegistration listingStates({ "lens-listing-states",
    [](Appearance) {
        auto holder = workedHome(1180, 1150);
        markChanges(*holder->storage);
        holder->storage->selectLensPath({ "/home/ada/report.pdf" });
        return holder;
    },
    [](QWidget* sheet) {
        // The smallest rows, down to the restricted folder, are the ones in view.
        static_cast<LensSheetHolder*>(sheet)->storage->setLensFocused(std::string("/home/ada/Private"));
    } });

// The tray open with five collected items, one of them in a cloud folder.
GallerySheetRegistration trayExpanded({ "lens-tray-expanded",
    [](Appearance) {
        auto holder = workedHome(1180, 1400);
        holder->storage->selectLensPath({ "/home/ada/Videos/Talks", "/home/ada/Downloads/debian-12.iso",
            "/home/ada/.cache/pip", "/home/ada/Music/Albums.flac", "/home/ada/Projects/tarnel/build/ccache.bin" });
        holder->storage->setLensTrayExpanded(true);
        return holder;
    } });

// The inspector of a file, with its Preview button.
GallerySheetRegistration inspectorFile({ "lens-inspector-file",
    [](Appearance) { return workedHome(1180, 1150); },
    [](QWidget* sheet) {
        auto holder = static_cast<LensSheetHolder*>(sheet);
        holder->view->enterFolder("/home/ada/Downloads");
        holder->view->inspectItem("/home/ada/Downloads/debian-12.iso");
    } });

} // namespace

namespace {

// The screen's room in a maximised window at 1920×1080 and at 1366×768 (under the window's
// bars), with two access gaps, the changes banner, a note and the space accounting up: the
// whole map shows in the first screen.
LensSheetHolder* maximised(int width, int height)
{
    auto holder = new LensSheetHolder(false, width);
    holder->setFixedSize(width, height);
    auto home = lensWorkedHome();
    home.coverage.record(LensScanCoverage::Kind::permission, "/home/ada/Projects/tarnel/build");
    home.issues = { "Couldn't read /home/ada/.cache/mozilla: Permission denied" };
    holder->storage->setLensRoot("/home/ada");
    holder->storage->setLens(std::move(home));
    holder->storage->setLensShowingLocations(false);
    markChanges(*holder->storage);
    return holder;
}

GallerySheetRegistration maximisedLarge({ "lens-map-maximised-1920", [](Appearance) { return maximised(1920, 870); } });
GallerySheetRegistration maximisedSmall({ "lens-map-maximised-1366", [](Appearance) { return maximised(1366, 555); } });
// A smaller window: the panels go under the map, and the gaps are named beside it.
GallerySheetRegistration windowed({ "lens-map-windowed", [](Appearance) { return maximised(1180, 555); } });

} // namespace
