#include "GallerySheet.h"

#include "platform/desktop/ReduceMotion.h"
#include "storage/StorageModel.h"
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
