/*
 * Registers four gallery pictures of application storage for a made-up home folder: the
 * applications screen scanned and unscanned, and the inspector section before and after measuring.
 * One fixed list of three apps feeds them all, so paths used for selection match the paths in the
 * model. The model gets in-memory services instead of a real scanner, and its main-thread work is
 * queued on qApp. The constructors that show results therefore pump the event loop until those
 * arrive, and only then fix the widget's size.
 */
#include "GallerySheet.h"

#include "storage/StorageModel.h"
#include "ui/storage/AppStorageInspectorSection.h"
#include "ui/storage/ApplicationsStorageView.h"

#include <QApplication>
#include <QBoxLayout>

#include <memory>

using namespace tarnel;
using namespace tarnel::gallery;

namespace {

// Builds one item by hand, without looking at the disk. Pass false for complete to show an item
// whose size could only partly be read.
StorageItem appsGalleryItem(std::string path, StorageKind kind, uint64_t bytes, bool complete = true)
{
    StorageItem item;
    item.url = std::move(path);
    item.kind = kind;
    item.bytes = bytes;
    item.complete = complete;
    // Only the application itself is stamped as a regular executable file (0100755). Every other
    // kind becomes a directory (040755), so a preferences item here is always a folder.
    item.stamp.mode = kind == StorageKind::application ? 0100755 : 040755;
    return item;
}

// The app's own file becomes the first item and the related ones follow in the order given. They
// are taken by value so that they can be moved into the app.
InstalledApplication appsGalleryApp(const std::string& file, const std::string& name, const std::string& version,
    uint64_t bytes, std::optional<int64_t> lastOpened, std::vector<StorageItem> related)
{
    InstalledApplication app;
    app.url = file;
    app.name = name;
    app.version = version;
    app.lastOpened = lastOpened;
    app.items.push_back(appsGalleryItem(file, StorageKind::application, bytes));
    for (auto& item : related) {
        // The owner path repeats the app's url, which ties a folder elsewhere in the home to this
        // app.
        item.ownerAppPath = file;
        app.items.push_back(std::move(item));
    }
    return app;
}

std::vector<InstalledApplication> appsGalleryApps()
{
    const int64_t now = int64_t(secondsSince1970(currentDate()));
    // Opened three days ago, with one folder that is incomplete and an issue that explains why.
    // Its four items add up to 1,732,048,000 bytes: 182,000,000 + 48,000 + 1,240,000,000 +
    // 310,000,000.
    auto editor = appsGalleryApp("/home/ada/Applications/PhotoEditor-3.2.1-x86_64.AppImage", "Photo Editor", "3.2.1",
        182'000'000, now - 86400 * 3,
        { appsGalleryItem("/home/ada/.config/photoeditor", StorageKind::preferences, 48'000),
            appsGalleryItem("/home/ada/.cache/photoeditor", StorageKind::cache, 1'240'000'000),
            appsGalleryItem("/home/ada/.local/share/photoeditor", StorageKind::support, 310'000'000, false) });
    editor.issues = { "Couldn't read /home/ada/.local/share/photoeditor/locked. Check its permissions." };
    // Covers a name too long for its column, a missing last-opened date and a protected app.
    auto packaged = appsGalleryApp("/usr/share/applications/org.example.Office.desktop",
        "Office Suite with an exceptionally long name that has to be cut somewhere", "24.2.7-1~deb12u1", 612'000'000,
        std::nullopt, { appsGalleryItem("/home/ada/.config/office-suite", StorageKind::preferences, 2'300'000) });
    packaged.protectedReason = "Installed by the package manager (office-suite)";
    // The app's own item is 0 bytes and its version is empty, so all 890,000,000 bytes come from
    // the container folder.
    auto flatpak = appsGalleryApp("/var/lib/flatpak/exports/share/applications/org.example.Chat.desktop", "Chat", "",
        0, now - 86400 * 400, { appsGalleryItem("/home/ada/.var/app/org.example.Chat", StorageKind::container, 890'000'000) });
    flatpak.protectedReason = "Installed with Flatpak";
    return { editor, packaged, flatpak };
}

std::unique_ptr<StorageModel> appsGalleryStorage(bool scanned)
{
    StorageModel::Options options;
    options.home = "/home/ada";
    StorageModel::Services services;
    services.runningApplicationName = [](const std::set<std::string>&) { return std::optional<std::string>(); };
    services.toMain = [](std::function<void()> work) { QMetaObject::invokeMethod(qApp, std::move(work), Qt::QueuedConnection); };
    // Detached work runs at once on the calling thread. Only what goes through toMain is left for
    // the event loop.
    services.runDetached = [](std::function<void()> work) { work(); };
    auto apps = appsGalleryApps();
    // The list is captured by value because the model keeps the scanner after this function has
    // returned.
    services.applicationsScanner = [apps](const std::vector<KnownStorageApp>&, const std::set<std::string>&,
                                       const StorageModel::Progress&, std::stop_token) {
        StorageScanResult result;
        result.apps = apps;
        result.leftovers = { appsGalleryItem("/home/ada/.config/old-synth", StorageKind::preferences, 12'000),
            appsGalleryItem("/home/ada/.cache/old-synth", StorageKind::cache, 77'000'000) };
        return result;
    };
    auto storage = std::make_unique<StorageModel>(options, services);
    if (scanned) {
        storage->scanApplications();
        // Waits for both a scan date and an idle model. The 200 passes of at most 10 ms bound the
        // wait to about two seconds of event handling, after which the model is returned in
        // whatever state it has reached.
        for (int i = 0; i < 200 && (!storage->appScanDate() || !storage->isIdle()); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return storage;
}

class AppsScreenHolder : public QWidget {
public:
    AppsScreenHolder(bool scanned, bool open)
        : storage(appsGalleryStorage(scanned))
    {
        auto layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto view = new ApplicationsStorageView(*storage);
        layout->addWidget(view);
        if (open) {
            // Building the list again gives the same urls, so these keys match the rows the scan
            // produced.
            const auto apps = appsGalleryApps();
            view->setSelected({ apps[0].url, "/home/ada/.cache/photoeditor" });
            view->setExpanded(apps[0].url, true);
        }
        setFixedSize(1100, open ? 1250 : 900);
    }
    std::unique_ptr<StorageModel> storage;
};

// Namespace-scope objects are constructed before main can create the QApplication that widgets
// need, so the widget is made inside the function handed over here.
GallerySheetRegistration appsScreen({ "storage-applications", [](Appearance) { return new AppsScreenHolder(true, true); } });
GallerySheetRegistration appsEmpty({ "storage-applications-unscanned", [](Appearance) { return new AppsScreenHolder(false, false); } });

class InspectorHolder : public QWidget {
public:
    explicit InspectorHolder(bool measured)
        : storage(appsGalleryStorage(false))
    {
        auto layout = new QVBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        const auto app = appsGalleryApps()[0];
        // The model is never scanned here. The section gets its app from this function, which
        // ignores both arguments and returns the captured copy.
        auto section = new AppStorageInspectorSection(*storage, app.url, nullptr,
            [app](const std::string&, const std::function<bool()>&) { return app; });
        layout->addWidget(section);
        layout->addStretch(1);
        if (measured) {
            section->pressButton();
            // The selection below names an item of the measured app, so it has to wait until the
            // section has one.
            for (int i = 0; i < 200 && !section->app(); ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            section->setSelected({ "/home/ada/.cache/photoeditor" });
        }
        setFixedSize(640, measured ? 760 : 160);
    }
    std::unique_ptr<StorageModel> storage;
};

GallerySheetRegistration inspectorCard({ "storage-inspector-card", [](Appearance) { return new InspectorHolder(true); } });
GallerySheetRegistration inspectorPrompt({ "storage-inspector-prompt", [](Appearance) { return new InspectorHolder(false); } });

} // namespace
