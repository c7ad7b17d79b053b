/*
 * Registers gallery pictures of the disk screens: the full frame on each section, the file and
 * cleanup lists alone, and the scan status in its various states. Made-up files and folders are
 * handed to the model as finished scans, and a view is then built on that model inside a holder
 * that owns both. The cleanup picture has a second function that works on the finished widget,
 * since its tree is filled in later. The status picture uses no model and passes its facts
 * straight to the widgets.
 */
#include "GallerySheet.h"

#include "platform/desktop/ReduceMotion.h"

#include "storage/StorageModel.h"
#include "ui/lens/SpaceLensView.h"
#include "ui/storage/CleanupStorageView.h"
#include "ui/storage/DiskView.h"
#include "ui/storage/FilesStorageView.h"
#include "ui/storage/ScanProgressBar.h"
#include "ui/storage/StorageOutline.h"
#include "ui/storage/StorageScanStatus.h"
#include "ui/storage/StorageSummary.h"

#include "ui/storage/StorageScreenFixture.h"

#include <QBoxLayout>
#include <QElapsedTimer>
#include <QLabel>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// File dates are counted back in seconds from this fixed value, not from the clock, so the dates
// in the data stay the same from run to run.
const int64_t StorageGalleryNow = 1'765'700'000;

// The result depends only on count, and a shorter list is the start of a longer one. Callers can
// therefore build a list again to find a path.
std::vector<StorageItem> storageGalleryFiles(int count)
{
    const char* names[] = { "Holiday 2025 \u2014 the very long edited director's cut with all the extras.mkv",
        "ubuntu-24.04.1-desktop-amd64.iso", "tarnel_0.9.2_amd64.deb", "node-v22.11.0-linux-x64.tar.xz",
        "Screen recording 2026-11-30 at 14.02.11.webm", "backup-photos-2024.tar.zst", "steam_latest.deb",
        "VirtualBox-7.1-7.1.4_165100_fedora40-1.x86_64.rpm" };
    std::vector<StorageItem> files;
    for (int i = 0; i < count; ++i) {
        const std::string folder = i % 3 == 0 ? "/home/ada/Downloads" : "/home/ada/Downloads/Old installers/2024";
        // The limit of 8 must match the length of the names array, or the index would run past its
        // end. Later files are numbered, starting with archive-1008.zip.
        const std::string name = i < 8 ? names[i] : "archive-" + std::to_string(1000 + i) + ".zip";
        // Sizes fall steadily and each file is nine days older than the one before. File 0 has
        // 4,700,000,000 bytes, while file 10 has that divided by 4.5, about 1,044,444,444, and is
        // dated 90 days back.
        files.push_back(test::storageFile(folder + "/" + name, uint64_t(4'700'000'000.0 / (1 + i * 0.35)),
            StorageGalleryNow - int64_t(i) * 9 * 86'400));
    }
    return files;
}

// Mixes ordinary caches with the special cases: an owned folder, a blocked one, an incomplete one,
// two log folders and two installer files.
std::vector<StorageItem> storageGalleryCleanup()
{
    // A deep tree, so the outline has levels to open. The folder entries are given 0 bytes and the
    // files carry the size: 912,000,000 + 8,200,000 = 920,200,000.
    StorageItem browser = test::storageFolder("/home/ada/.cache/mozilla", StorageKind::cache,
        { { "firefox/", 0 }, { "firefox/ada.default-release/", 0 }, { "firefox/ada.default-release/cache2/", 0 },
            { "firefox/ada.default-release/cache2/entries", 912'000'000 },
            { "firefox/ada.default-release/startupCache/", 0 },
            { "firefox/ada.default-release/startupCache/scriptCache.bin", 8'200'000 }, { "current@", 0 } });
    browser.ownerAppPath = "/usr/share/applications/firefox.desktop";
    StorageItem pip = test::storageFolder("/home/ada/.cache/pip", StorageKind::cache, { { "http/", 0 }, { "http/x", 412'000'000 } });
    StorageItem thumbs = test::storageFolder("/home/ada/.cache/thumbnails", StorageKind::cache,
        { { "large/", 0 }, { "large/a.png", 96'000'000 } });
    StorageItem unknown = test::storageFolder("/home/ada/.cache/a-cache-folder-whose-owner-nobody-knows-for-sure",
        StorageKind::cache, { { "blob", 55'000'000 } });
    // The reason is the text shown for an item that can't be cleaned up.
    unknown.blockedReason = "App ownership isn't confirmed. Inspect this item in Files.";
    StorageItem partial = test::storageFolder("/home/ada/.cache/locked-by-root", StorageKind::cache, { { "x", 3'000'000 } });
    partial.complete = false;
    StorageItem logs = test::storageFolder("/home/ada/.local/state/code/logs", StorageKind::logs,
        { { "20261201/", 0 }, { "20261201/main.log", 31'000'000 } });
    StorageItem logs2 = test::storageFolder("/home/ada/.local/state/wireplumber/log", StorageKind::logs, { { "wp.log", 2'400'000 } });
    StorageItem deb = test::storageFile("/home/ada/Downloads/tarnel_0.9.2_amd64.deb", 18'400'000);
    StorageItem rpm = test::storageFile("/home/ada/Downloads/VirtualBox-7.1-7.1.4_165100_fedora40-1.x86_64.rpm", 171'000'000);
    // The vector takes copies, so a change to one of the named items after this line would have no
    // effect.
    std::vector<StorageItem> items { browser, pip, thumbs, unknown, partial, logs, logs2, rpm, deb };
    // Gives every item the same age of one day, replacing whatever date the helpers set.
    for (auto& item : items)
        item.modified = StorageGalleryNow - 86'400;
    return items;
}

// Owns the model the screens read for as long as the sheet lives.
class StorageSheetHolder : public QWidget {
public:
    explicit StorageSheetHolder(int width, int height)
    {
        setFixedSize(width, height);
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
    }
    // Fill the model before building the widget that goes in here, so the view finds the results
    // when it is created.
    void place(QWidget* widget) { m_layout->addWidget(widget); }

    test::StorageScreenModel model;

private:
    QVBoxLayout* m_layout;
};

QWidget* storageLensScreen(StorageModel& storage, QWidget* parent)
{
    SpaceLensView::Environment env;
    env.storage = &storage;
    env.home = "/home/ada";
    env.downloads = "/home/ada/Downloads";
    // Still pictures: the map stands at rest, whatever this desktop wants.
    static ReduceMotion still { QDBusConnection(QStringLiteral("no-bus")) };
    still.setReduceMotion(true);
    // The environment keeps a plain pointer, so the object is static and outlives every view. All
    // lens screens share it.
    env.reduceMotion = &still;
    return new SpaceLensView(env, parent);
}

// Files and cleanup results are both loaded whatever the section, so the frame has the same data
// behind each of its pages.
QWidget* storageFrameSheet(DiskSection section)
{
    auto holder = new StorageSheetHolder(1180, 980);
    holder->model.finishFiles(storageGalleryFiles(14));
    holder->model.finishCleanup(storageGalleryCleanup());
    // The section is chosen before the view exists, so the frame opens on it directly.
    holder->model.storage->setSection(section);
    DiskView::Screens screens;
    // The lens function may run after this one has returned, so it captures the model's address by
    // value. The holder keeps the model alive.
    StorageModel* storage = holder->model.storage.get();
    // A centred label fills the activity page, so the frame can be drawn without any live disk
    // readings.
    screens.activity = [](QWidget* parent) {
        auto label = new QLabel(QStringLiteral("The disk's activity page"), parent);
        label->setAlignment(Qt::AlignCenter);
        return label;
    };
    screens.spaceLens = [storage](QWidget* parent) { return storageLensScreen(*storage, parent); };
    holder->place(new DiskView(*storage, std::move(screens)));
    return holder;
}

GallerySheetRegistration storageFrameActivity({ "storage-frame-activity", [](Appearance) { return storageFrameSheet(DiskSection::activity); } });
GallerySheetRegistration storageFrameApps({ "storage-frame-applications", [](Appearance) { return storageFrameSheet(DiskSection::applications); } });
GallerySheetRegistration storageFrameFiles({ "storage-frame-files", [](Appearance) { return storageFrameSheet(DiskSection::files); } });
GallerySheetRegistration storageFrameCleanup({ "storage-frame-cleanup", [](Appearance) { return storageFrameSheet(DiskSection::cleanup); } });
GallerySheetRegistration storageFrameLens({ "storage-frame-lens", [](Appearance) { return storageFrameSheet(DiskSection::spaceLens); } });

GallerySheetRegistration storageFilesPaged({ "storage-files-paged", [](Appearance) {
    auto holder = new StorageSheetHolder(1100, 1500);
    // With 230 files the list is long enough to need paging, and the read error gives the view an
    // issue to report.
    holder->model.finishFiles(storageGalleryFiles(230), 0, { "Couldn't read /home/ada/Downloads/private: Permission denied" });
    auto view = new FilesStorageView(*holder->model.storage);
    // Removes the size limit so that no file is hidden. The smallest of the 230 is 4,700,000,000 /
    // 81.15, about 57.9 MB.
    view->setMinimumMB(0);
    // File 1 from a fresh list of two has the same path as file 1 of the 230, so the tick lands on
    // the ubuntu image in Old installers/2024.
    view->setTicked(storageGalleryFiles(2)[1].url, true);
    holder->place(view);
    return holder;
} });

GallerySheetRegistration storageFilesInstallers({ "storage-files-installers", [](Appearance) {
    auto holder = new StorageSheetHolder(1100, 1000);
    // The names include two .deb packages and one .rpm among videos and archives, so the filter
    // has rows to keep and rows to drop.
    holder->model.finishFiles(storageGalleryFiles(30), 0);
    auto view = new FilesStorageView(*holder->model.storage);
    view->setMinimumMB(0);
    view->setInstallersOnly(true);
    holder->place(view);
    return holder;
} });

GallerySheetRegistration storageFilesEmpty({ "storage-files-empty", [](Appearance) {
    auto holder = new StorageSheetHolder(1100, 900);
    // The model has been given no finished scan, so the view shows what a user sees before the
    // first one.
    holder->place(new FilesStorageView(*holder->model.storage));
    return holder;
} });

GallerySheetRegistration storageCleanup({ "storage-cleanup",
    [](Appearance) {
        auto holder = new StorageSheetHolder(1100, 1500);
        holder->model.finishCleanup(storageGalleryCleanup(), { "Couldn't safely read /home/ada/.local/state/odd" });
        auto view = new CleanupStorageView(*holder->model.storage);
        // One ticked row and one closed group put both states in the same picture.
        view->setTicked("/home/ada/.cache/pip", true);
        view->toggleCollapsed(StorageKind::logs);
        holder->place(view);
        return holder;
    },
    [](QWidget* sheet) {
        // Runs on the sheet that the first function returned and finds the view by its type.
        auto view = sheet->findChild<CleanupStorageView*>();
        view->outline()->setExpanded("/home/ada/.cache/mozilla", true);
        QElapsedTimer timer;
        timer.start();
        // Opening the folder starts building its tree, and the rows below don't exist until that
        // ends. The wait gives up after five seconds, so a stuck build can't hang the gallery.
        while (view->outline()->treeBuilding() && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The size is read again on each pass because activating a row can add rows. The comma in
        // the prefix keeps out rows whose name merely begins with firefox.
        for (int i = 0; i < int(view->outline()->rows().size()); ++i) {
            if (view->outline()->rowText(i).startsWith(QStringLiteral("firefox,")))
                view->outline()->activate(i);
        }
        // A few more rounds let queued updates settle before the picture is taken.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    } });

GallerySheetRegistration storageScanStates({ "storage-scan-status", [](Appearance) {
    auto page = new QWidget;
    auto column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    // Facts are taken by value, so the caller can go on to derive the next state from the same
    // object.
    auto add = [&](const QString& title, ScanStatusFacts facts) {
        column->addWidget(caption(title));
        auto status = new StorageScanStatus(nullptr);
        // Motion is switched off before the facts arrive, so that no animation is caught halfway.
        status->setReduceMotion(true);
        status->showFacts(facts);
        column->addWidget(status);
    };
    // Has no fraction, no count and no remaining time, which is how a scan looks before it can
    // estimate anything.
    ScanStatusFacts starting;
    starting.scanning = DiskSection::files;
    starting.name = "Starting";
    add(QStringLiteral("No expected count"), starting);
    // The states build on each other by copying. A value set here, such as the 123,456 visited or
    // the 200 remaining, carries over to the stalled and finishing ones.
    ScanStatusFacts reading = starting;
    reading.scanning = DiskSection::cleanup;
    reading.name = "Reading /home/ada/Projects/website/node_modules/@babel/plugin-transform-modules-commonjs/lib/very/deep/folder";
    reading.visited = 123'456;
    reading.fraction = 0.42;
    reading.remaining = 200;
    add(QStringLiteral("Reading"), reading);
    ScanStatusFacts stalled = reading;
    stalled.waitingForSystem = true;
    add(QStringLiteral("Stalled"), stalled);
    ScanStatusFacts finishing = reading;
    finishing.name = "Measuring items";
    finishing.fraction = 0.99;
    add(QStringLiteral("Finishing"), finishing);
    // Starts from fresh facts, so no section is being scanned and no progress is left over.
    ScanStatusFacts cancelled;
    cancelled.finishing = true;
    cancelled.name = "Reading /mnt/nas/media";
    cancelled.message = "Scan cancelled. Previous results are unchanged.";
    add(QStringLiteral("Cancelled read"), cancelled);
    // With only the message set, the widget has no scan to show beside it.
    ScanStatusFacts message;
    message.message = "Moved 3 items to the Trash (1.25 GB). You can restore them from the Trash.";
    add(QStringLiteral("Message only"), message);
    column->addStretch(1);
    return sized(page, 900, 1250);
} });

} // namespace
